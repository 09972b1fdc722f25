#pragma once
// The bar chart beside the table: one horizontal bar per executor, its parts on time, late,
// overdue and not yet due laid end to end, all bars on one scale (the largest number due).
#include "figures.h"

#include <QWidget>
#include <optional>

namespace control {

class DisciplineChart : public QWidget {
    Q_OBJECT
public:
    explicit DisciplineChart(QWidget* parent = nullptr);
    void setFigures(const Discipline& d);
    const Discipline& figures() const { return m_d; }

    // Where a part of a line's bar is drawn; empty when the part is nought.
    QRect partRect(int line, Part part) const;
    struct Hit {
        int line;
        Part part;
    };
    std::optional<Hit> partAt(const QPoint& p) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {220, 80}; }

signals:
    void partClicked(int line, control::Part part);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    QRect barArea(int line) const;
    int nameWidth() const;
    Discipline m_d;
};

} // namespace control
