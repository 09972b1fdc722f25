#pragma once
// Lays a report out into pages. Band heights are fixed, so the number of pages follows from
// the number of rows, and any page can be laid out on its own from the rows it holds.
#include "page.h"
#include "reportdef.h"
#include "source.h"

#include <QFont>

namespace report {

// The font an item's font is drawn with (Arial is drawn with Liberation Sans, same widths).
QFont qFont(const Font& f);
// Text metrics in millimetres, device independent.
struct TextMetrics {
    double width, ascent, height;
};
TextMetrics measure(const Font& f, const QString& text);
// Wraps a text at a width (mm); returns the lines with their tops (mm from the text's top),
// and their widths into `widths` when given.
QVector<QPair<QString, double>> wrap(const Font& f, const QString& text, double width, double* lineHeight = nullptr,
                                     QVector<double>* widths = nullptr);

class Layout {
public:
    Layout(ReportDef def, ReportData data);

    const ReportDef& definition() const { return m_def; }
    // The row count is read when first asked for: page 1 is laid out without it.
    int pageCount();
    qint64 rowCount();
    bool countKnown() const { return m_rows >= 0 || !m_detail || !m_data.rows; }
    int rowsOnFirstPage() const { return m_first; }
    int rowsOnOtherPages() const { return m_other; }
    qint64 firstRowOf(int page) const;
    int rowsOn(int page);
    Page page(int index);  // 0-based

private:
    void placeBand(Page& p, const Band& b, double top, const db::Row* row, bool emptyRow);
    void setRowCount(qint64 n);
    QString textOf(const Item& it, const db::Row* row, bool emptyRow);

    ReportDef m_def;
    ReportData m_data;
    const Band *m_title, *m_header, *m_detail;
    qint64 m_rows = -1;  // not read yet
    int m_first = 0, m_other = 1, m_pages = 1;
    QHash<const Item*, int> m_bindings;
    QHash<const Item*, QVector<int>> m_barBindings;  // the parts' fields, then the scale's
    QString m_moment;
    int m_pageIndex = 0;  // of the page being laid out
};

} // namespace report
