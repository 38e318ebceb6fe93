/*
 * Paints the tree's small pictures from a table that gives a shape, a colour and a short label for
 * an index. TreeImagePixmap picks the table row and hands it to Draw, whose switch paints that
 * shape; TreeImage goes through TreeImagePixmap and keeps the resulting icon for later requests.
 * Coordinates are laid out on a 24 by 24 grid, and Draw does not scale them, so a change of
 * TreeImageSize needs new coordinates or a scaled painter. KelvaneLogo uses neither table nor
 * cache and stretches the same grid to the size asked for. Pixmaps need a running GUI application,
 * so nothing here may be called before it exists.
 */
#include "Kelvane.TreeImages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>

namespace kelvane {

namespace {

// A new value needs its own case in Draw: the switch has no default, so a forgotten one would
// leave just the white background.
enum class Shape { Servers, Folder, FolderOutline, Cylinder, NetFolder, Map, Grid, Pencil, MapPin, Label, Tree,
                   Chain, Document, Calendar, Clock, Points, Line, Polygon, Cars, Car, Gear, Speedometer };

// Label must not be null, as Draw reads its first character for a cylinder; an empty text means no
// label. Shapes other than Cylinder and Label ignore it.
struct Picture {
    Shape Kind;
    QColor Color;
    const char* Label;
};

// The position of a row is the picture's index, so a row inserted in the middle shifts the
// pictures of the rows after it. Keep the row count equal to TreeImageCount: too many rows do not
// compile, while a missing one is filled with Servers, an invalid colour and a null label.
const std::array<Picture, TreeImageCount>& Pictures() {
    static const std::array<Picture, TreeImageCount> p = {{
        {Shape::Servers, QColor(90, 110, 140), ""},         // 0 catalog
        {Shape::Folder, QColor(230, 180, 60), ""},          // 1 folder connections
        {Shape::Cylinder, QColor(70, 120, 190), ""},        // 2 database connections
        {Shape::FolderOutline, QColor(200, 150, 40), ""},   // 3 folder connection
        {Shape::Cylinder, QColor(60, 100, 160), "PG"},      // 4 PostgreSQL
        {Shape::Cylinder, QColor(150, 60, 60), "MS"},       // 5 SQL Server
        {Shape::Cylinder, QColor(190, 40, 40), "OR"},       // 6 Oracle
        {Shape::NetFolder, QColor(230, 180, 60), ""},       // 7 network
        {Shape::Map, QColor(110, 170, 110), ""},            // 8 map
        {Shape::Grid, QColor(80, 110, 160), ""},            // 9 table
        {Shape::Pencil, QColor(200, 140, 40), ""},          // 10 field
        {Shape::MapPin, QColor(110, 170, 110), ""},         // 11 geometry field
        {Shape::Label, QColor(60, 130, 60), "shp"},         // 12
        {Shape::Label, QColor(60, 60, 150), "tab"},         // 13
        {Shape::Label, QColor(130, 60, 130), "mif"},        // 14
        {Shape::Label, QColor(40, 90, 160), "123"},         // 15 number field
        {Shape::Label, QColor(150, 80, 30), "abc"},         // 16 character field
        {Shape::Tree, QColor(70, 100, 150), ""},            // 17 networks
        {Shape::Chain, QColor(70, 100, 150), ""},           // 18 chain of nodes
        {Shape::Document, QColor(90, 90, 90), ""},          // 19 statistics
        {Shape::Label, QColor(100, 100, 100), "0/1"},       // 20 logical field
        {Shape::Calendar, QColor(180, 50, 50), ""},         // 21 date field
        {Shape::Clock, QColor(60, 60, 60), ""},             // 22 time field
        {Shape::Points, QColor(200, 60, 60), ""},           // 23 point table
        {Shape::Line, QColor(60, 60, 200), ""},             // 24 line table
        {Shape::Polygon, QColor(60, 150, 60), ""},          // 25 region table
        {Shape::Cars, QColor(40, 90, 170), ""},             // 26 vehicles
        {Shape::Car, QColor(40, 90, 170), ""},              // 27 vehicle
        {Shape::Gear, QColor(110, 110, 110), ""},           // 28 gear
        {Shape::Speedometer, QColor(60, 60, 60), ""},       // 29 road speed
    }};
    return p;
}

// Leaves its font and pen set on the painter, so a caller that goes on drawing must set its own.
// The size is in pixels, not points, which keeps the text in its box whatever the screen's
// resolution.
void DrawLabel(QPainter& g, const QColor& c, const QString& text, const QRectF& r, int px) {
    QFont f("DejaVu Sans");
    f.setPixelSize(px);
    f.setBold(true);
    g.setFont(f);
    g.setPen(c);
    g.drawText(r, Qt::AlignCenter, text);
}

// Traces the body with its tab at the upper left: along y 6 to x 9, down the slant to (11, 8),
// then along y 8. Without filling, the white background shows through. The pen and brush stay
// changed, which is why NetFolder sets both again for its overlay.
void DrawFolder(QPainter& g, const QColor& c, bool filled) {
    QPainterPath p;
    p.moveTo(2, 6);
    p.lineTo(9, 6);
    p.lineTo(11, 8);
    p.lineTo(22, 8);
    p.lineTo(22, 20);
    p.lineTo(2, 20);
    p.closeSubpath();
    g.setPen(QPen(c.darker(140), 1.2));
    g.setBrush(filled ? QBrush(c) : Qt::NoBrush);
    g.drawPath(p);
}

// The point (x, y) is the upper left of the car's box and s its scale. The car is 16 * s wide and
// 11 * s high, since the wheels' centres lie at 9 * s with a radius of 2 * s. With x 2, y 6 and s
// 1.25 it ends at x 22 and y 19.75, just inside the picture.
void DrawCar(QPainter& g, const QColor& c, qreal x, qreal y, qreal s) {
    g.setPen(QPen(c.darker(150), 1));
    g.setBrush(c);
    g.drawRoundedRect(QRectF(x, y + 4 * s, 16 * s, 5 * s), 1.5, 1.5);
    g.drawRoundedRect(QRectF(x + 3 * s, y, 9 * s, 5 * s), 1.5, 1.5);
    g.setBrush(Qt::black);
    g.drawEllipse(QPointF(x + 4 * s, y + 9 * s), 2 * s, 2 * s);
    g.drawEllipse(QPointF(x + 12 * s, y + 9 * s), 2 * s, 2 * s);
}

// Later shapes cover earlier ones, so the order of calls within a case matters. The pen set before
// the switch is the default outline; cases that need another replace it and do not restore it, so
// the painter is good for one picture.
void Draw(QPainter& g, const Picture& p) {
    const QColor c = p.Color;
    g.setPen(QPen(c.darker(140), 1.2));
    switch (p.Kind) {
        case Shape::Servers:
            g.setBrush(c);
            // The boxes start at y 3, 9.5 and 16 and are 5 high; the lights below use the same
            // step from 5.5, which centres them in their boxes.
            for (int i = 0; i < 3; ++i) g.drawRoundedRect(QRectF(4, 3 + i * 6.5, 16, 5), 1, 1);
            g.setBrush(Qt::green);
            for (int i = 0; i < 3; ++i) g.drawEllipse(QPointF(17, 5.5 + i * 6.5), 1, 1);
            break;
        case Shape::Folder: DrawFolder(g, c, true); break;
        case Shape::FolderOutline: DrawFolder(g, c, false); break;
        case Shape::NetFolder:
            DrawFolder(g, c, true);
            g.setPen(QPen(QColor(40, 60, 120), 1.5));
            g.drawLine(QPointF(7, 16), QPointF(12, 12));
            g.drawLine(QPointF(12, 12), QPointF(17, 16));
            g.setBrush(QColor(40, 60, 120));
            for (const QPointF pt : {QPointF(7, 16), QPointF(12, 12), QPointF(17, 16)}) g.drawEllipse(pt, 1.6, 1.6);
            break;
        case Shape::Cylinder:
            g.setBrush(c);
            g.drawRect(QRectF(4, 5, 16, 14));
            g.drawEllipse(QRectF(4, 16, 16, 6));
            // The body and the bottom ellipse leave outlines across the cylinder, so a rectangle
            // without a pen paints over them between y 15 and 19. It runs from x 4.6 to 19.4
            // because the 1.2 wide side lines reach 0.6 inwards and must stay visible.
            g.setPen(Qt::NoPen);
            g.drawRect(QRectF(4.6, 15, 14.8, 4));
            g.setPen(QPen(c.darker(140), 1.2));
            g.setBrush(c.lighter(140));
            g.drawEllipse(QRectF(4, 2, 16, 6));
            if (*p.Label) DrawLabel(g, Qt::white, p.Label, QRectF(2, 8, 20, 12), 8);
            break;
        case Shape::Map:
        case Shape::MapPin:
            g.setBrush(c.lighter(150));
            g.drawPolygon(QPolygonF({QPointF(2, 5), QPointF(9, 3), QPointF(15, 5), QPointF(22, 3), QPointF(22, 19),
                                     QPointF(15, 21), QPointF(9, 19), QPointF(2, 21)}));
            // The pin is drawn over the map that both kinds share; its needle starts at y 12.5,
            // the lower edge of the head (9 + 3.5).
            if (p.Kind == Shape::MapPin) {
                g.setBrush(QColor(200, 40, 40));
                g.setPen(QPen(QColor(120, 20, 20), 1));
                g.drawEllipse(QPointF(12, 9), 3.5, 3.5);
                g.drawLine(QPointF(12, 12.5), QPointF(12, 18));
            }
            break;
        case Shape::Grid:
            g.setBrush(Qt::white);
            g.drawRect(QRectF(3, 4, 18, 16));
            g.setBrush(c);
            g.drawRect(QRectF(3, 4, 18, 4));
            for (qreal y : {12.0, 16.0}) g.drawLine(QPointF(3, y), QPointF(21, y));
            // With the outer box 18 wide from x 3, lines at 9 and 15 make three columns of 6.
            for (qreal x : {9.0, 15.0}) g.drawLine(QPointF(x, 4), QPointF(x, 20));
            break;
        case Shape::Pencil:
            g.setBrush(c);
            g.drawPolygon(QPolygonF({QPointF(5, 19), QPointF(6, 15), QPointF(17, 4), QPointF(20, 7), QPointF(9, 18)}));
            g.setBrush(Qt::black);
            // Shares the corner (5, 19) with the body and must follow it, or the body would cover
            // the dark tip.
            g.drawPolygon(QPolygonF({QPointF(5, 19), QPointF(6, 17), QPointF(7, 18)}));
            break;
        case Shape::Label:
            g.setBrush(QColor(245, 245, 245));
            g.drawRoundedRect(QRectF(1, 5, 22, 14), 2, 2);
            DrawLabel(g, c, p.Label, QRectF(1, 5, 22, 14), 9);
            break;
        case Shape::Tree:
            g.setBrush(c);
            g.drawRect(QRectF(9, 2, 6, 5));
            g.drawRect(QRectF(2, 16, 6, 5));
            g.drawRect(QRectF(16, 16, 6, 5));
            g.drawLine(QPointF(12, 7), QPointF(12, 12));
            g.drawLine(QPointF(5, 12), QPointF(19, 12));
            g.drawLine(QPointF(5, 12), QPointF(5, 16));
            g.drawLine(QPointF(19, 12), QPointF(19, 16));
            break;
        case Shape::Chain:
            g.setBrush(c);
            g.drawLine(QPointF(3, 18), QPointF(10, 8));
            g.drawLine(QPointF(10, 8), QPointF(15, 15));
            g.drawLine(QPointF(15, 15), QPointF(21, 5));
            // The dots come after the lines to cover their joints.
            for (const QPointF pt : {QPointF(3, 18), QPointF(10, 8), QPointF(15, 15), QPointF(21, 5)})
                g.drawEllipse(pt, 2, 2);
            break;
        case Shape::Document:
            g.setBrush(Qt::white);
            g.drawRect(QRectF(4, 2, 13, 18));
            for (qreal y : {6.0, 9.0, 12.0}) g.drawLine(QPointF(6, y), QPointF(15, y));
            g.setPen(QPen(QColor(40, 40, 40), 2));
            g.setBrush(QColor(200, 230, 250));
            g.drawEllipse(QPointF(15, 15), 4, 4);
            g.drawLine(QPointF(18, 18), QPointF(22, 22));
            break;
        case Shape::Calendar:
            g.setBrush(Qt::white);
            g.drawRect(QRectF(3, 4, 18, 17));
            g.setBrush(c);
            g.drawRect(QRectF(3, 4, 18, 5));
            DrawLabel(g, Qt::black, "12", QRectF(3, 9, 18, 12), 9);
            break;
        case Shape::Clock:
            g.setBrush(Qt::white);
            g.drawEllipse(QPointF(12, 12), 9, 9);
            g.setPen(QPen(c, 2));
            g.drawLine(QPointF(12, 12), QPointF(12, 6));
            g.drawLine(QPointF(12, 12), QPointF(16, 14));
            break;
        case Shape::Points:
            g.setBrush(c);
            for (const QPointF pt : {QPointF(5, 6), QPointF(15, 4), QPointF(10, 12), QPointF(19, 15), QPointF(6, 19)})
                g.drawEllipse(pt, 2.2, 2.2);
            break;
        case Shape::Line:
            g.setPen(QPen(c, 2));
            g.drawLine(QPointF(3, 21), QPointF(12, 12));
            g.drawLine(QPointF(12, 12), QPointF(21, 4));
            g.drawLine(QPointF(12, 12), QPointF(21, 18));
            break;
        case Shape::Polygon:
            g.setBrush(c.lighter(140));
            g.drawPolygon(QPolygonF({QPointF(3, 8), QPointF(11, 3), QPointF(21, 7), QPointF(19, 19), QPointF(7, 21)}));
            break;
        case Shape::Cars:
            // The paler car goes first: its wheels reach y 10.8 while the front car's roof begins
            // at y 10, so the front one overlaps it.
            DrawCar(g, c.lighter(130), 1, 2, 0.8);
            DrawCar(g, c, 7, 10, 0.95);
            break;
        case Shape::Car: DrawCar(g, c, 2, 6, 1.25); break;
        case Shape::Gear:
            g.setBrush(c);
            g.drawEllipse(QPointF(12, 12), 8, 8);
            g.setBrush(Qt::white);
            g.drawEllipse(QPointF(12, 12), 3, 3);
            break;
        case Shape::Speedometer:
            g.setBrush(Qt::white);
            // Qt counts pie angles in sixteenths of a degree, anticlockwise from three o'clock, so
            // 180 * 16 gives the upper half. The centre of the rectangle is (12, 14), where the
            // needle starts.
            g.drawPie(QRectF(2, 4, 20, 20), 0, 180 * 16);
            g.setPen(QPen(QColor(200, 40, 40), 2));
            g.drawLine(QPointF(12, 14), QPointF(18, 8));
            break;
    }
}

}  // namespace

// Paints anew on each call; TreeImage is the cached way.
QPixmap TreeImagePixmap(int AIndex) {
    if (AIndex < 0 || AIndex >= TreeImageCount) AIndex = 0;
    QPixmap pm(TreeImageSize, TreeImageSize);
    // A new pixmap's content is undefined until it is filled.
    pm.fill(Qt::white);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    Draw(g, Pictures()[static_cast<size_t>(AIndex)]);
    return pm;
}

QIcon TreeImage(int AIndex) {
    // Never freed: pictures must not outlive the application object's end.
    static auto* cache = new std::array<QIcon, TreeImageCount>;
    // The range check is repeated here because the index reaches the cache before TreeImagePixmap
    // sees it. An index out of range therefore shares the slot of picture 0.
    if (AIndex < 0 || AIndex >= TreeImageCount) AIndex = 0;
    QIcon& icon = (*cache)[static_cast<size_t>(AIndex)];
    // A slot stays null until its picture is first asked for.
    if (icon.isNull()) icon = QIcon(TreeImagePixmap(AIndex));
    return icon;
}

QPixmap KelvaneLogo(int ASize) {
    QPixmap pm(ASize, ASize);
    pm.fill(Qt::white);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    // Dividing by 24.0 keeps fractions: a size of 60 gives 2.5. The pen and dots grow too, so at
    // 48 the point (4, 19) lands on (8, 38) and the line is 3.2 pixels wide.
    g.scale(ASize / 24.0, ASize / 24.0);
    g.setPen(QPen(QColor(40, 70, 130), 1.6));
    const QPointF pts[] = {{4, 19}, {9, 7}, {15, 14}, {20, 5}};
    g.drawPolyline(pts, 4);
    g.setBrush(QColor(230, 120, 40));
    for (const QPointF& p : pts) g.drawEllipse(p, 2, 2);
    return pm;
}

}  // namespace kelvane
