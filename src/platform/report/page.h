#pragma once
// Laid-out pages: drawing primitives in millimetres from the paper's top-left corner.
#include "reportdef.h"

#include <QDataStream>
#include <QString>
#include <QVector>
#include <functional>

namespace report {

struct Primitive {
    enum Kind : quint8 { Text, Line, Rect, Fill } kind = Text;
    QString item;    // the item it comes from
    QRectF rect;     // text: left, top of the ascent, width and height of the text; line: from (left, top) to (right, top)
    double ascent = 0;  // text: from the top to the baseline
    QString text;
    Font font;
    bool opaque = false;  // text paints a white background first; a rectangle a white fill
    int penWidth = 1;
    bool dotted = false;
    quint32 fill = 0;  // a filled box: its colour, 0xRRGGBB
};

struct Page {
    double width = 210, height = 297;  // mm
    QVector<Primitive> primitives;
    // texts of the primitives that come from one item, in order
    QStringList texts(const QString& item) const;
    const Primitive* find(const QString& item, int nth = 0) const;
};

QDataStream& operator<<(QDataStream& s, const Page& p);
QDataStream& operator>>(QDataStream& s, Page& p);

// The program's own page file: every page of a report as laid out.
// Pages are handed over one at a time, so a long report is never held whole.
void savePages(const QString& path, int count, const std::function<Page(int)>& pageAt);  // throws db::DbError
QVector<Page> loadPages(const QString& path);                     // throws db::DbError

} // namespace report
