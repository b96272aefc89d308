/*
 * Draws small icons with QPainter on transparent pixmaps: 16-pixel sheets and a folder for the
 * workspace bar, and 32-pixel pictures for the options pages. Each call paints a fresh pixmap and
 * wraps it in a QIcon; nothing is cached, so every call draws again.
 */
#include "ui/widgets/BarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tessival::ui {

namespace {

QPixmap Blank(int size)
{
    // The fill is needed because a new QPixmap's contents are undefined, and only the painted
    // shape should show.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A sheet of paper with a folded corner and a coloured band carrying a letter.
QPixmap Document(const QColor& band, QChar letter)
{
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    // Coordinates end in .5 so that 1-pixel antialiased strokes fall on pixel centres and stay
    // sharp. The diagonal cut from (10.5, 0.5) to (13.5, 3.5) is the folded corner.
    sheet.moveTo(2.5, 0.5);
    sheet.lineTo(10.5, 0.5);
    sheet.lineTo(13.5, 3.5);
    sheet.lineTo(13.5, 15.5);
    sheet.lineTo(2.5, 15.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    // The band spans x 3 to 13 and y 8 to 15, inside the outline's 2.5 to 13.5 and 0.5 to 15.5.
    // The letter is centred in this same rectangle.
    p.fillRect(QRectF(3, 8, 10, 7), band);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(7);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(3, 8, 10, 7), Qt::AlignCenter, QString(letter));
    return pixmap;
}

QPixmap Folder()
{
    QPixmap pixmap = Blank(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(240, 200, 80));
    // The tab runs from y 2.5 to 5.5 and is drawn first, so the body (from y 4.5 to 13.5) overlaps
    // its lower pixel.
    p.drawRoundedRect(QRectF(1.5, 2.5, 6, 3), 1, 1);
    p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1, 1);
    return pixmap;
}

} // namespace

QIcon DrawWorkspaceIcon(WorkspaceIcon which)
{
    switch (which) {
    case WorkspaceIcon::Folder:
        return QIcon(Folder());
    case WorkspaceIcon::Workspace:
        return QIcon(Document(QColor(120, 60, 160), QLatin1Char('W')));
    case WorkspaceIcon::ProxyList:
        return QIcon(Document(QColor(30, 110, 200), QLatin1Char('P')));
    case WorkspaceIcon::WebResources:
        return QIcon(Document(QColor(30, 150, 70), QLatin1Char('D')));
    case WorkspaceIcon::ScanTasks:
        return QIcon(Document(QColor(200, 90, 30), QLatin1Char('S')));
    }
    // Reached only for a value outside the enum's named cases, and gives a null icon.
    return {};
}

QIcon DrawOptionsPageIcon(int page)
{
    QPixmap pixmap = Blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    // The case numbers follow the options dialog's page order. Page 3 has no case of its own, so
    // it gets the magnifier from default, as does any other unlisted number.
    switch (page) {
    case 0: { // a clock: timing and start-up
        p.setBrush(QColor(250, 240, 200));
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.drawLine(QPointF(16, 16), QPointF(16, 7));
        p.drawLine(QPointF(16, 16), QPointF(22, 19));
        break;
    }
    case 1: { // a tick in a shield: checking
        p.setBrush(QColor(200, 230, 250));
        QPainterPath shield;
        shield.moveTo(16, 3);
        shield.lineTo(28, 8);
        shield.cubicTo(28, 20, 22, 26, 16, 29);
        shield.cubicTo(10, 26, 4, 20, 4, 8);
        shield.closeSubpath();
        p.drawPath(shield);
        p.setPen(QPen(QColor(20, 140, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(10, 16), QPointF(14, 21), QPointF(22, 11)}));
        break;
    }
    case 2: { // an arrow into a tray: downloading
        p.setBrush(QColor(210, 240, 210));
        p.drawRoundedRect(QRectF(4, 20, 24, 8), 2, 2);
        p.setPen(QPen(QColor(30, 120, 50), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(16, 4), QPointF(16, 18));
        p.drawPolyline(QPolygonF({QPointF(10, 12), QPointF(16, 18), QPointF(22, 12)}));
        break;
    }
    case 4: { // a padlock: what a check can be trusted with
        p.setBrush(QColor(250, 225, 170));
        p.drawRoundedRect(QRectF(6, 14, 20, 15), 2, 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(60, 60, 60), 3));
        // Qt arc angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half of the
        // ellipse: the shackle above the body.
        p.drawArc(QRectF(10, 4, 12, 18), 0, 180 * 16);
        break;
    }
    case 5: { // one plug fanning out to three: serving the list as one proxy
        p.setBrush(QColor(200, 230, 250));
        p.drawEllipse(QRectF(3, 12, 9, 9));
        // Each line runs from the plug's right edge at (12, 16.5) to the left edge of a circle of
        // diameter 6 centred at x 26. The three circles sit at y 5, 16.5 and 28.
        for (const double y : {5.0, 16.5, 28.0}) {
            p.drawLine(QPointF(12, 16.5), QPointF(23, y));
            p.drawEllipse(QRectF(23, y - 3, 6, 6));
        }
        break;
    }
    default: { // a magnifier: scanning
        p.setBrush(QColor(230, 230, 250));
        p.drawEllipse(QRectF(4, 4, 17, 17));
        p.setPen(QPen(QColor(80, 60, 40), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(27, 27));
        break;
    }
    }
    // The painter is ended before the pixmap goes into the icon, so that painting on it is
    // finished.
    p.end();
    return QIcon(pixmap);
}

} // namespace tessival::ui
