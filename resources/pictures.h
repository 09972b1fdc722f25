#pragma once
#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn in code so that they scale cleanly and need no image files.
namespace pictures {

QPixmap officeWorker(const QSize& size);  // clip-art: a clerk reading a sheaf of papers
QPixmap programPicture();                 // 241 x 265: the program's own picture
QIcon arrowIntoSheet();                   // incoming: a red arrow pointing into a sheet
QIcon arrowOutOfSheet();                  // outgoing: a red arrow pointing out of a sheet
QIcon indexCards();
QIcon grid();
QIcon linedSheet();
QIcon redTick();
QIcon questionBraces();
QIcon booksOnShelf();
QIcon printer();
QIcon wasteBin();

} // namespace pictures
