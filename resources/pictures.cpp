#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace pictures {

namespace {

// A 16 x 16 icon drawn by `draw`; the disabled twin is the greyed copy Qt derives from it.
template <typename F>
QIcon icon16(F draw)
{
    QIcon out;
    for (int scale : {1, 2}) {
        QPixmap pm(16 * scale, 16 * scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        draw(p);
        p.end();
        out.addPixmap(pm);
    }
    return out;
}

void sheet(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.drawPath(path);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    for (qreal y = r.top() + 4; y < r.bottom() - 1; y += 2.5)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

void arrow(QPainter& p, QPointF from, QPointF to)
{
    p.setPen(QPen(QColor(220, 0, 0), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::hypot((to - from).x(), (to - from).y());
    const QPointF n(-d.y(), d.x());
    QPolygonF head{to + d * 1.5, to - d * 3 + n * 3, to - d * 3 - n * 3};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 0, 0));
    p.drawPolygon(head);
}

} // namespace

QIcon arrowIntoSheet()
{
    return icon16([](QPainter& p) {
        sheet(p, QRectF(6.5, 1.5, 8, 13));
        arrow(p, QPointF(0.5, 8), QPointF(9, 8));
    });
}

QIcon arrowOutOfSheet()
{
    return icon16([](QPainter& p) {
        sheet(p, QRectF(1.5, 1.5, 8, 13));
        arrow(p, QPointF(5, 8), QPointF(13.5, 8));
    });
}

QIcon indexCards()
{
    return icon16([](QPainter& p) {
        p.setPen(QPen(QColor(90, 60, 20), 1));
        p.setBrush(QColor(230, 200, 140));
        p.drawRect(QRectF(1.5, 7.5, 13, 7));
        p.setBrush(Qt::white);
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(3.5 + i, 2.5 + i * 1.5, 9, 6));
    });
}

QIcon grid()
{
    return icon16([](QPainter& p) {
        p.setPen(QPen(QColor(0, 0, 128), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.fillRect(QRectF(2, 3, 12, 3), QColor(170, 190, 230));
        for (qreal y : {6.5, 9.5})
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
        for (qreal x : {5.5, 10.5})
            p.drawLine(QPointF(x, 2.5), QPointF(x, 13.5));
    });
}

QIcon linedSheet()
{
    return icon16([](QPainter& p) { sheet(p, QRectF(3.5, 1.5, 9, 13)); });
}

QIcon redTick()
{
    return icon16([](QPainter& p) {
        p.setPen(QPen(QColor(220, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{QPointF(2, 8), QPointF(6, 12.5), QPointF(14, 3)});
    });
}

QIcon questionBraces()
{
    // drawn as strokes, so the icon needs no font
    return icon16([](QPainter& p) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 128), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (int side : {-1, 1}) {
            const qreal x = 8 + side * 6;
            QPainterPath brace;
            brace.moveTo(x - side * 1.5, 2.5);
            brace.quadTo(x, 2.5, x, 5);
            brace.lineTo(x, 6.5);
            brace.quadTo(x, 8, x + side * 1.5, 8);
            brace.quadTo(x, 8, x, 9.5);
            brace.lineTo(x, 11);
            brace.quadTo(x, 13.5, x - side * 1.5, 13.5);
            p.drawPath(brace);
        }
        p.setPen(QPen(QColor(220, 0, 0), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath q;
        q.moveTo(5.8, 5.2);
        q.cubicTo(5.8, 2.2, 10.4, 2.2, 10.4, 5.0);
        q.cubicTo(10.4, 7.0, 8.0, 7.2, 8.0, 9.4);
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 0, 0));
        p.drawEllipse(QPointF(8.0, 12.3), 1.1, 1.1);
    });
}

QIcon booksOnShelf()
{
    return icon16([](QPainter& p) {
        const QColor colours[] = {QColor(160, 30, 30), QColor(30, 90, 160), QColor(40, 130, 50), QColor(180, 140, 30)};
        for (int i = 0; i < 4; ++i) {
            p.setPen(QPen(Qt::black, 0.8));
            p.setBrush(colours[i]);
            p.drawRect(QRectF(2 + i * 3, 3 + (i % 2), 2.6, 10 - (i % 2)));
        }
        p.setPen(QPen(QColor(100, 60, 20), 1.5));
        p.drawLine(QPointF(0.5, 13.5), QPointF(15.5, 13.5));
    });
}

QIcon printer()
{
    return icon16([](QPainter& p) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.setBrush(QColor(180, 180, 180));
        p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        p.setPen(QColor(0, 160, 0));
        p.drawPoint(QPointF(12.5, 8.5));
    });
}

QIcon wasteBin()
{
    return icon16([](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(200, 200, 210));
        p.drawPolygon(QPolygonF{QPointF(3.5, 4.5), QPointF(12.5, 4.5), QPointF(11.5, 14.5), QPointF(4.5, 14.5)});
        p.drawRect(QRectF(2.5, 2.5, 11, 2));
        p.drawRect(QRectF(6.5, 1, 3, 1.5));
        for (qreal x : {6.0, 8.0, 10.0})
            p.drawLine(QPointF(x, 6.5), QPointF(x, 13));
    });
}

QPixmap officeWorker(const QSize& size)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / 121.0, size.height() / 145.0);
    const QPen outline(QColor(40, 40, 40), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(outline);
    // chair
    p.setBrush(QColor(120, 80, 50));
    p.drawRoundedRect(QRectF(22, 70, 12, 52), 3, 3);
    p.drawRect(QRectF(26, 108, 50, 7));
    p.drawLine(QPointF(32, 115), QPointF(30, 140));
    p.drawLine(QPointF(70, 115), QPointF(74, 140));
    // legs and shoes
    p.setBrush(QColor(50, 60, 90));
    QPainterPath legs;
    legs.moveTo(36, 104);
    legs.lineTo(78, 100);
    legs.lineTo(84, 134);
    legs.lineTo(74, 135);
    legs.lineTo(70, 112);
    legs.lineTo(38, 114);
    legs.closeSubpath();
    p.drawPath(legs);
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(QRectF(72, 132, 18, 6), 3, 3);
    // body in a jacket
    p.setBrush(QColor(70, 90, 140));
    QPainterPath body;
    body.moveTo(34, 60);
    body.cubicTo(36, 46, 60, 44, 64, 58);
    body.lineTo(70, 104);
    body.lineTo(36, 108);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF{QPointF(46, 50), QPointF(52, 50), QPointF(49, 62)});
    // head
    p.setBrush(QColor(245, 205, 170));
    p.drawEllipse(QRectF(38, 22, 24, 28));
    p.setBrush(QColor(90, 60, 30));
    QPainterPath hair;
    hair.moveTo(38, 34);
    hair.cubicTo(36, 16, 64, 14, 62, 32);
    hair.cubicTo(56, 26, 46, 26, 38, 34);
    p.drawPath(hair);
    // spectacles looking down at the papers
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(50, 35, 7, 5));
    p.drawEllipse(QRectF(43, 35, 6, 5));
    // the sheaf of papers held in both hands
    p.save();
    p.translate(78, 62);
    p.rotate(-18);
    for (int i = 3; i >= 0; --i) {
        p.setBrush(i == 0 ? QColor(255, 255, 255) : QColor(235, 235, 225));
        p.drawRect(QRectF(-14 + i * 2, -20 + i * 1.5, 30, 40));
    }
    p.setPen(QPen(QColor(110, 110, 110), 1));
    for (int y = -14; y < 16; y += 4)
        p.drawLine(QPointF(-10, y), QPointF(12, y));
    p.restore();
    // arms holding the papers
    p.setPen(outline);
    p.setBrush(QColor(70, 90, 140));
    QPainterPath arm;
    arm.moveTo(58, 60);
    arm.cubicTo(64, 76, 70, 80, 80, 76);
    arm.lineTo(82, 84);
    arm.cubicTo(68, 90, 58, 84, 52, 66);
    arm.closeSubpath();
    p.drawPath(arm);
    p.setBrush(QColor(245, 205, 170));
    p.drawEllipse(QRectF(78, 74, 8, 8));
    p.end();
    return pm;
}

QPixmap programPicture()
{
    QPixmap pm(241, 265);
    pm.fill(QColor(236, 240, 248));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(QRect(20, 16, 121 * 5 / 3, 145 * 5 / 3), officeWorker(QSize(121 * 5 / 3, 145 * 5 / 3)));
    p.setPen(QPen(QColor(0, 0, 128), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4, 4, 233, 257), 12, 12);
    p.end();
    return pm;
}

} // namespace pictures
