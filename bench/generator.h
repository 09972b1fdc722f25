#pragma once
#include <QString>

namespace bench {

// Fills the freshly created database in dir with `cards` incoming cards and reference books
// of a few hundred rows each, in one transaction. Lengths follow what a real register holds:
// short numbers, titles and summaries of a few dozen to a few hundred Russian characters,
// about a tenth of the cards on control.
void fillDatabase(const QString& dir, int cards);

// The codes the cards refer to run from 1 to this; every reference book holds all of them.
constexpr int kReferenceRows = 300;

} // namespace bench
