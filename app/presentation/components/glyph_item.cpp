/*
 * Wraps paintGlyph as a painted Qt Quick item. Each setter stores its property, schedules a
 * repaint with update() and emits its own signal, only on change. paint draws the glyph over the
 * item's full current size.
 */
#include "presentation/components/glyph_item.h"

#include "presentation/components/glyphs.h"

#include <QPainter>

namespace lumivo {

GlyphItem::GlyphItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Matches the 24-unit glyph grid, so at implicit size one grid unit is one pixel.
    setImplicitSize(24, 24);
}

void GlyphItem::setName(const QString& name) {
    if (name == _name)
        return;
    _name = name;
    update();
    emit nameChanged();
}

void GlyphItem::setColor(const QColor& color) {
    if (color == _color)
        return;
    _color = color;
    update();
    emit colorChanged();
}

void GlyphItem::setFilled(bool filled) {
    if (filled == _filled)
        return;
    _filled = filled;
    update();
    emit filledChanged();
}

void GlyphItem::setMirrored(bool mirrored) {
    if (mirrored == _mirrored)
        return;
    _mirrored = mirrored;
    update();
    emit mirroredChanged();
}

void GlyphItem::paint(QPainter* painter) {
    // An unknown name or an empty size draws nothing and leaves the item blank.
    paintGlyph(*painter, QRectF(0, 0, width(), height()), _name, _color, _filled, _mirrored);
}

} // namespace lumivo
