/*
 * Draws 16 by 16 pixel icons with QPainter. Each picture is a function that twoStates runs twice
 * through paint, once in colour and once greyed, so both states share the same shapes and differ
 * only in the colours chosen from the flag.
 */
#include "ui/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ui {

namespace {

using Draw = std::function<void(QPainter&, bool enabled)>;

QColor tone(bool enabled, QColor color) {
    return enabled ? color : QColor(128, 128, 128);
}

QPixmap paint(const Draw& draw, bool enabled) {
    QPixmap pixmap(16, 16);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, enabled);
    return pixmap;
}

QIcon twoStates(const Draw& draw) {
    QIcon icon;
    icon.addPixmap(paint(draw, true), QIcon::Normal);
    icon.addPixmap(paint(draw, false), QIcon::Disabled);
    return icon;
}

void arrow(QPainter& p, QPointF from, QPointF to, QColor color) {
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    // The unit direction; the floor of 1 avoids dividing by zero when both ends coincide. From (8,
    // 10) to (14.5, 10), d is (1, 0) and n is (0, 1), so the head's strokes end at (11, 13) and
    // (11, 7).
    const QPointF d = (to - from) / std::max(1.0, std::hypot((to - from).x(), (to - from).y()));
    const QPointF n(-d.y(), d.x());
    p.drawLine(to, to - 3.5 * d + 3 * n);
    p.drawLine(to, to - 3.5 * d - 3 * n);
}

}  // namespace

QIcon exportPicture() {
    return twoStates([](QPainter& p, bool on) {
        p.setPen(QPen(tone(on, QColor(40, 40, 40)), 1));
        // The disabled paper has its own light grey, since tone() would give it the same grey as
        // its lines and hide them.
        p.setBrush(on ? QColor(Qt::white) : QColor(220, 220, 220));
        // With a pen 1 wide, coordinates ending in .5 put the edge on whole pixels, which keeps it
        // sharp under antialiasing.
        p.drawRect(QRectF(1.5, 1.5, 9, 13));
        p.setPen(QPen(tone(on, QColor(0, 0, 160)), 1));
        // Four lines, at 4.5, 7, 9.5 and 12.
        for (double y = 4.5; y < 13; y += 2.5) p.drawLine(QPointF(3.5, y), QPointF(8.5, y));
        arrow(p, QPointF(8, 10), QPointF(14.5, 10), tone(on, QColor(0, 128, 0)));
    });
}

QIcon severalPicture() {
    return twoStates([](QPainter& p, bool on) {
        p.setPen(QPen(tone(on, QColor(40, 40, 40)), 1));
        p.setBrush(on ? QColor(Qt::white) : QColor(220, 220, 220));
        // Back to front: each sheet covers part of the one before, and the last, at (1.5, 4.5),
        // carries the lines.
        for (const QPointF at : {QPointF(6.5, 0.5), QPointF(4, 2.5), QPointF(1.5, 4.5)})
            p.drawRect(QRectF(at, QSizeF(8, 10)));
        p.setPen(QPen(tone(on, QColor(0, 0, 160)), 1));
        for (double y = 7.5; y < 14; y += 2.5) p.drawLine(QPointF(3.5, y), QPointF(7.5, y));
        arrow(p, QPointF(8, 11), QPointF(14.5, 11), tone(on, QColor(0, 128, 0)));
    });
}

QIcon importPicture() {
    return twoStates([](QPainter& p, bool on) {
        p.setPen(QPen(tone(on, QColor(110, 80, 0)), 1));
        p.setBrush(tone(on, QColor(230, 190, 70)));
        p.drawRect(QRectF(1.5, 4.5, 11, 9));
        p.drawRect(QRectF(1.5, 3, 5, 1.5));
        // The slanted front is drawn over the folder's body from 7.5 down, leaving the back
        // visible above it.
        QPainterPath lid;
        lid.moveTo(3.5, 7.5);
        lid.lineTo(15, 7.5);
        lid.lineTo(12.5, 13.5);
        lid.lineTo(1.5, 13.5);
        lid.closeSubpath();
        p.setBrush(tone(on, QColor(250, 220, 110)));
        p.drawPath(lid);
    });
}

QIcon closePicture() {
    return twoStates([](QPainter& p, bool on) {
        p.setPen(QPen(tone(on, QColor(60, 30, 0)), 1));
        p.setBrush(tone(on, QColor(160, 90, 40)));
        p.drawRect(QRectF(2.5, 1.5, 7, 13));
        p.setBrush(tone(on, QColor(240, 200, 0)));
        p.drawEllipse(QPointF(8, 8), 0.9, 0.9);
        // Starts inside the door, whose right edge is at 9.5. It comes last because arrow()
        // replaces the painter's pen.
        arrow(p, QPointF(8.5, 8), QPointF(15, 8), tone(on, QColor(192, 0, 0)));
    });
}

}  // namespace ui
