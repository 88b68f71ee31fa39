/*
 * Draws a fixed set of named line icons on a 24-unit grid. paintGlyph looks the name up in a
 * static table, maps the grid onto the target box (optionally mirrored) and passes a Pen to the
 * drawing function. Pen strokes and fills in the glyph colour, and its cut operations clear pixels
 * with the Clear composition mode, so filled variants get transparent holes only on a target with
 * an alpha channel. Each drawing function receives the filled flag, but several ignore it and draw
 * one outline form.
 */
#include "presentation/components/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <map>

namespace lumivo {
namespace {

// In grid units, so it scales with the box: at 48 pixels the line is 3.6 pixels wide.
constexpr qreal strokeWidth = 1.8;

// Draws on the 24-unit grid with the glyph's colour.
class Pen {
public:
    Pen(QPainter& painter, const QColor& color) : _painter(painter), _color(color) {}

    // Sets SourceOver each time, so drawing never inherits Clear from a cut.
    void stroke(const QPainterPath& path) {
        _painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        _painter.strokePath(path, pen(_color));
    }
    void fill(const QPainterPath& path) {
        _painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        _painter.fillPath(path, _color);
    }
    // Cuts a line out of what is drawn already.
    void cutStroke(const QPainterPath& path) {
        _painter.setCompositionMode(QPainter::CompositionMode_Clear);
        _painter.strokePath(path, pen(Qt::black));
        _painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    void cutFill(const QPainterPath& path) {
        _painter.setCompositionMode(QPainter::CompositionMode_Clear);
        _painter.fillPath(path, Qt::black);
        _painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

private:
    // Round caps extend each open line half the width, 0.9 units, past its end points.
    static QPen pen(const QColor& color) {
        return QPen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    QPainter& _painter;
    QColor _color;
};

QPainterPath circle(qreal cx, qreal cy, qreal r) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

// Joins the points in order into an open polyline; it expects at least one point, since the first
// is read unconditionally.
QPainterPath line(std::initializer_list<QPointF> points) {
    QPainterPath path;
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
    return path;
}

void eye(Pen& pen, bool filled) {
    QPainterPath almond;
    almond.moveTo(1.8, 12);
    almond.cubicTo(4.6, 7, 8.1, 4.8, 12, 4.8);
    almond.cubicTo(15.9, 4.8, 19.4, 7, 22.2, 12);
    almond.cubicTo(19.4, 17, 15.9, 19.2, 12, 19.2);
    almond.cubicTo(8.1, 19.2, 4.6, 17, 1.8, 12);
    almond.closeSubpath();
    // The order matters: fill and outline the almond, clear a disc of radius 4.4, then fill a
    // pupil of 2.6 inside it, leaving a transparent ring 1.8 wide.
    if (filled) {
        pen.fill(almond);
        pen.stroke(almond);
        pen.cutFill(circle(12, 12, 4.4));
        pen.fill(circle(12, 12, 2.6));
        return;
    }
    pen.stroke(almond);
    pen.stroke(circle(12, 12, 3.6));
    pen.fill(circle(12, 12, 1.4));
}

// The filled disc's radius 9.5 is the outline's 8.6 plus half the stroke width, 0.9, so both
// variants have the same outer edge.
void clock(Pen& pen, bool filled) {
    const QPainterPath hands = line({{12, 7.4}, {12, 12}, {15.3, 14}});
    if (filled) {
        pen.fill(circle(12, 12, 9.5));
        pen.cutStroke(hands);
        return;
    }
    pen.stroke(circle(12, 12, 8.6));
    pen.stroke(hands);
}

void timer(Pen& pen, bool filled) {
    pen.stroke(line({{9.4, 2.6}, {14.6, 2.6}}));
    pen.stroke(line({{17.8, 6.6}, {19.4, 5}}));
    const QPainterPath hand = line({{12, 13.6}, {12, 9.4}});
    if (filled) {
        pen.fill(circle(12, 13.6, 8.7));
        pen.cutStroke(hand);
        return;
    }
    pen.stroke(circle(12, 13.6, 7.8));
    pen.stroke(hand);
}

// Four quarter ticks and one hand toward the upper right, cut from the disc when filled and drawn
// when not; the centre dot is likewise cut or filled.
void routine(Pen& pen, bool filled) {
    QPainterPath details;
    details.addPath(line({{12, 5.4}, {12, 6.8}}));
    details.addPath(line({{18.6, 12}, {17.2, 12}}));
    details.addPath(line({{12, 18.6}, {12, 17.2}}));
    details.addPath(line({{5.4, 12}, {6.8, 12}}));
    details.addPath(line({{12, 12}, {15.2, 8.8}}));
    if (filled) {
        pen.fill(circle(12, 12, 9.5));
        pen.cutStroke(details);
        pen.cutFill(circle(12, 12, 1.5));
        return;
    }
    pen.stroke(circle(12, 12, 8.6));
    pen.stroke(details);
    pen.fill(circle(12, 12, 1.5));
}

// At each knob a disc of radius 3.4 is first cleared, breaking the line. The outline ring's outer
// edge, 2.3 plus 0.9, is 3.2, which leaves a 0.2 gap to the line.
void behavior(Pen& pen, bool filled) {
    const QPointF knobs[] = {{15.5, 6}, {8.5, 12}, {16.5, 18}};
    for (const QPointF& knob : knobs)
        pen.stroke(line({{3, knob.y()}, {21, knob.y()}}));
    for (const QPointF& knob : knobs) {
        pen.cutFill(circle(knob.x(), knob.y(), 3.4));
        if (filled)
            pen.fill(circle(knob.x(), knob.y(), 3.1));
        else
            pen.stroke(circle(knob.x(), knob.y(), 2.3));
    }
}

// The filled screen is the outline's rectangle grown by 0.9 on every side: 2.5 − 0.9 = 1.6, 19 +
// 1.8 = 20.8, and the radius 2 + 0.9 = 2.9.
void monitor(Pen& pen, bool filled) {
    pen.stroke(line({{12, 16.8}, {12, 20.2}}));
    pen.stroke(line({{8, 20.2}, {16, 20.2}}));
    QPainterPath screen;
    if (filled) {
        screen.addRoundedRect(QRectF(1.6, 3.1, 20.8, 14.6), 2.9, 2.9);
        pen.fill(screen);
        return;
    }
    screen.addRoundedRect(QRectF(2.5, 4, 19, 12.8), 2, 2);
    pen.stroke(screen);
}

void logout(Pen& pen, bool) {
    QPainterPath door;
    door.moveTo(10, 3.8);
    door.lineTo(6, 3.8);
    door.quadTo(3.8, 3.8, 3.8, 6);
    door.lineTo(3.8, 18);
    door.quadTo(3.8, 20.2, 6, 20.2);
    door.lineTo(10, 20.2);
    pen.stroke(door);
    pen.stroke(line({{9.6, 12}, {20, 12}}));
    pen.stroke(line({{16, 8}, {20, 12}, {16, 16}}));
}

void sidebar(Pen& pen, bool) {
    pen.stroke(line({{3.5, 6.5}, {14.5, 6.5}}));
    pen.stroke(line({{3.5, 12}, {12, 12}}));
    pen.stroke(line({{3.5, 17.5}, {14.5, 17.5}}));
    pen.stroke(line({{20.5, 8.5}, {17, 12}, {20.5, 15.5}}));
}

// Qt angles run counterclockwise from three o'clock, so the 284-degree sweep from 128 ends at 412,
// which is 52. That leaves a 76-degree gap centred on 90, the top, of a circle centred at (12, 13)
// with radius 8.2.
void power(Pen& pen, bool) {
    // A ring open at the top, with the switch's stroke through the opening.
    QPainterPath ring;
    const QRectF bounds(3.8, 4.8, 16.4, 16.4);
    ring.arcMoveTo(bounds, 128);
    ring.arcTo(bounds, 128, 284);
    pen.stroke(ring);
    pen.stroke(line({{12, 2.8}, {12, 11.6}}));
}

void window(Pen& pen, bool) {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2.8, 4, 18.4, 16), 2.4, 2.4);
    pen.stroke(frame);
    pen.stroke(line({{2.8, 8.6}, {21.2, 8.6}}));
    pen.fill(circle(5.7, 6.3, 0.8));
    pen.fill(circle(8.2, 6.3, 0.8));
}

// Always the outline timer, whatever the flag.
void timerOutline(Pen& pen, bool) {
    timer(pen, false);
}

// Four rounded tiles with 2.4-unit gaps between the columns and 2.8-unit gaps within each column.
void dashboard(Pen& pen, bool) {
    const QRectF tiles[] = {{3.2, 3.2, 7.6, 10.2},
                            {3.2, 16.2, 7.6, 4.6},
                            {13.2, 3.2, 7.6, 4.6},
                            {13.2, 10.6, 7.6, 10.2}};
    for (const QRectF& tile : tiles) {
        QPainterPath path;
        path.addRoundedRect(tile, 1.6, 1.6);
        pen.stroke(path);
    }
}

void download(Pen& pen, bool) {
    pen.stroke(line({{12, 3.4}, {12, 15}}));
    pen.stroke(line({{7.2, 10.4}, {12, 15.2}, {16.8, 10.4}}));
    pen.stroke(line({{4.6, 20}, {19.4, 20}}));
}

// The four points trace the "z": top bar, diagonal, bottom bar.
void snooze(Pen& pen, bool) {
    // An alarm clock with a "z" on its face.
    pen.stroke(circle(12, 13.2, 7.8));
    pen.stroke(line({{3.2, 6.4}, {6.4, 3.4}}));
    pen.stroke(line({{20.8, 6.4}, {17.6, 3.4}}));
    pen.stroke(line({{9.6, 10.6}, {14.4, 10.6}, {9.6, 15.8}, {14.4, 15.8}}));
}

void info(Pen& pen, bool) {
    pen.stroke(circle(12, 12, 9));
    pen.stroke(line({{12, 11}, {12, 16.6}}));
    pen.fill(circle(12, 7.7, 1.15));
}

void chevronRight(Pen& pen, bool) {
    pen.stroke(line({{9.4, 5.6}, {15.8, 12}, {9.4, 18.4}}));
}

void chevronDown(Pen& pen, bool) {
    pen.stroke(line({{5.6, 9.4}, {12, 15.8}, {18.4, 9.4}}));
}

void cross(Pen& pen, bool) {
    pen.stroke(line({{6.2, 6.2}, {17.8, 17.8}}));
    pen.stroke(line({{17.8, 6.2}, {6.2, 17.8}}));
}

void check(Pen& pen, bool) {
    pen.stroke(line({{4.8, 12.6}, {9.6, 17.4}, {19.2, 7.2}}));
}

using Drawing = void (*)(Pen&, bool);

// Built once, on the first call. The keys are the names the views use; "system" maps to monitor
// and "close" to cross.
const std::map<QString, Drawing>& drawings() {
    static const std::map<QString, Drawing> table{
        {QStringLiteral("eye"), eye},
        {QStringLiteral("clock"), clock},
        {QStringLiteral("timer"), timer},
        {QStringLiteral("routine"), routine},
        {QStringLiteral("behavior"), behavior},
        {QStringLiteral("system"), monitor},
        {QStringLiteral("logout"), logout},
        {QStringLiteral("sidebar"), sidebar},
        {QStringLiteral("power"), power},
        {QStringLiteral("window"), window},
        {QStringLiteral("timer-outline"), timerOutline},
        {QStringLiteral("dashboard"), dashboard},
        {QStringLiteral("download"), download},
        {QStringLiteral("snooze"), snooze},
        {QStringLiteral("info"), info},
        {QStringLiteral("chevron-right"), chevronRight},
        {QStringLiteral("chevron-down"), chevronDown},
        {QStringLiteral("close"), cross},
        {QStringLiteral("check"), check},
    };
    return table;
}

} // namespace

// An unknown name or an empty box returns before save, leaving the painter untouched. save and
// restore bracket the transform, render hint and composition mode changes. Example: for the box
// (10, 20, 48, 48) the scale is 2, so the grid point (6, 12) lands at (22, 44); mirrored, it lands
// at (46, 44).
void paintGlyph(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                bool filled, bool mirrored) {
    const auto it = drawings().find(name);
    if (it == drawings().end() || box.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Translating by the width before flipping keeps the mirrored glyph inside the box; the later
    // positive scale then applies in the flipped frame.
    if (mirrored) {
        painter.translate(box.width(), 0);
        painter.scale(-1, 1);
    }
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    Pen pen(painter, color);
    it->second(pen, filled);
    painter.restore();
}

// std::map keeps its keys ordered, so the names come out sorted by QString comparison rather than
// in table order.
QStringList glyphNames() {
    QStringList names;
    for (const auto& [name, drawing] : drawings())
        names << name;
    return names;
}

} // namespace lumivo
