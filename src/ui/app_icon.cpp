#include "ui/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace yomibako::ui {

namespace {

// A small box of playlist lines with a play triangle: the program reads a box of days.
QPixmap Draw(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, size > 16);
    const qreal u = size / 16.0;
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), u));
    p.setBrush(QColor(0xFF, 0xFF, 0xC0));
    p.drawRect(QRectF(1.5 * u, 1.5 * u, 13 * u, 13 * u));
    p.setPen(QPen(QColor(0x00, 0x00, 0x80), u));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(3.5 * u, (4.5 + 3 * i) * u), QPointF(8 * u, (4.5 + 3 * i) * u));
    QPainterPath play;
    play.moveTo(9.5 * u, 5 * u);
    play.lineTo(13 * u, 8 * u);
    play.lineTo(9.5 * u, 11 * u);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x80, 0x00));
    p.drawPath(play);
    return pixmap;
}

} // namespace

QPixmap AppIconImage(int size) { return Draw(size); }

QIcon AppIcon()
{
    // Drawn once: the application and every window share it.
    static const QIcon icon = [] {
        QIcon drawn;
        drawn.addPixmap(Draw(16));
        drawn.addPixmap(Draw(32));
        return drawn;
    }();
    return icon;
}

} // namespace yomibako::ui
