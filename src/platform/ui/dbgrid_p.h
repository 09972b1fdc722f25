#pragma once
// What the grid's own source files share; no part of the grid's interface.
#include "dbgrid.h"

#include "db/field.h"

#include <QWidget>

namespace ui {

namespace grid_detail {

constexpr int kIndicatorWidth = 12;
constexpr int kTextMargin = 2;

inline int rowHeightOf(const QWidget* w) { return w->fontMetrics().height() + 4; }

// A number column takes the characters of a number; a column of codes (whole numbers) digits
// alone.
inline bool takesSigns(const db::Field* f) { return f->dataType() == db::FieldType::Float; }

// The record indicator column at the left, and the blank corner above it.
class FixedPane : public QWidget {
public:
    FixedPane(DBGrid* g, bool indicator) : QWidget(g), m_grid(g), m_indicator(indicator) {}

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    DBGrid* m_grid;
    bool m_indicator;
};

} // namespace grid_detail

} // namespace ui
