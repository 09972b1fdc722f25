#include "chart.h"

#include "disciplinereport.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace control {

namespace {
constexpr int kLegend = 22, kRow = 20, kBar = 13, kMargin = 6;
QString legendWords(Part p)
{
    switch (p) {
    case Part::OnTime: return QStringLiteral("в срок");
    case Part::Late: return QStringLiteral("с опозданием");
    case Part::Overdue: return QStringLiteral("просрочено");
    case Part::Open: return QStringLiteral("срок не наступил");
    case Part::Due: break;
    }
    return {};
}
} // namespace

DisciplineChart::DisciplineChart(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Диаграмма исполнения по исполнителям"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void DisciplineChart::setFigures(const Discipline& d)
{
    m_d = d;
    QStringList words;
    for (const ExecutorLine& l : m_d.lines)
        words << QStringLiteral("%1: в срок %2, с опозданием %3, просрочено %4, срок не наступил %5")
                     .arg(l.executor)
                     .arg(l.onTime)
                     .arg(l.late)
                     .arg(l.overdue)
                     .arg(l.open);
    setAccessibleDescription(words.isEmpty() ? QStringLiteral("нет документов со сроком в периоде") : words.join(QStringLiteral("; ")));
    updateGeometry();
    update();
}

QSize DisciplineChart::sizeHint() const { return {360, kLegend + kMargin * 2 + kRow * int(std::max<qsizetype>(3, m_d.lines.size()))}; }

int DisciplineChart::nameWidth() const { return std::min(width() / 3, 130); }

QRect DisciplineChart::barArea(int line) const
{
    const int left = kMargin + nameWidth() + kMargin;
    return QRect(left, kMargin + kLegend + line * kRow + (kRow - kBar) / 2, std::max(10, width() - left - kMargin), kBar);
}

QRect DisciplineChart::partRect(int line, Part part) const
{
    if (line < 0 || line >= m_d.lines.size())
        return {};
    const qint64 scale = m_d.largest();
    if (scale <= 0)
        return {};
    const ExecutorLine& l = m_d.lines[line];
    const QRect area = barArea(line);
    // each part from the running sum's place, so that the parts meet without gaps or overlap
    qint64 before = 0;
    for (const BarPart& bp : kBarParts) {
        const qint64 v = l.value(bp.part);
        const int x0 = area.left() + int(area.width() * before / scale);
        const int x1 = area.left() + int(area.width() * (before + v) / scale);
        if (bp.part == part)
            return v > 0 ? QRect(x0, area.top(), std::max(1, x1 - x0), area.height()) : QRect();
        before += v;
    }
    return {};
}

std::optional<DisciplineChart::Hit> DisciplineChart::partAt(const QPoint& p) const
{
    for (int i = 0; i < m_d.lines.size(); ++i)
        for (const BarPart& bp : kBarParts)
            if (partRect(i, bp.part).contains(p))
                return Hit{i, bp.part};
    return std::nullopt;
}

void DisciplineChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    p.setPen(palette().color(QPalette::Text));
    // the legend
    int x = kMargin;
    const QFontMetrics fm(font());
    for (const BarPart& bp : kBarParts) {
        const QRect box(x, kMargin + 4, 12, 12);
        p.fillRect(box, QColor::fromRgb(QRgb(bp.colour)));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        const QString w = legendWords(bp.part);
        p.drawText(QPoint(box.right() + 4, box.bottom() - 1), w);
        x = box.right() + 4 + fm.horizontalAdvance(w) + 12;
    }
    if (m_d.lines.isEmpty()) {
        p.drawText(rect().adjusted(kMargin, kMargin + kLegend, -kMargin, -kMargin), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Нет документов со сроком в периоде"));
        return;
    }
    for (int i = 0; i < m_d.lines.size(); ++i) {
        const QRect area = barArea(i);
        const QRect name(kMargin, area.top() - 3, nameWidth(), area.height() + 6);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(name, Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(m_d.lines[i].executor, Qt::ElideRight, name.width()));
        for (const BarPart& bp : kBarParts) {
            const QRect r = partRect(i, bp.part);
            if (r.isEmpty())
                continue;
            p.fillRect(r, QColor::fromRgb(QRgb(bp.colour)));
            p.setPen(QColor(60, 60, 60));
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
}

void DisciplineChart::mouseMoveEvent(QMouseEvent* e)
{
    const auto hit = partAt(e->position().toPoint());
    setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (hit) {
        const ExecutorLine& l = m_d.lines[hit->line];
        QToolTip::showText(e->globalPosition().toPoint(),
                           QStringLiteral("%1: %2 — %3").arg(l.executor, partTitle(hit->part).toLower()).arg(l.value(hit->part)), this);
    }
}

void DisciplineChart::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (const auto hit = partAt(e->position().toPoint()))
        emit partClicked(hit->line, hit->part);
}

} // namespace control
