#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// A glyph of paintGlyph as a Qt Quick item: `Glyph { name: "eye"; color: ...; filled: ... }`.
// It paints into an image of its own, so the cut-outs of filled glyphs stay transparent.
class GlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Glyph)

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool filled READ filled WRITE setFilled NOTIFY filledChanged)
    Q_PROPERTY(bool mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)

public:
    explicit GlyphItem(QQuickItem* parent = nullptr);

    QString name() const { return _name; }
    void setName(const QString& name);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    bool filled() const { return _filled; }
    void setFilled(bool filled);
    bool mirrored() const { return _mirrored; }
    void setMirrored(bool mirrored);

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void filledChanged();
    void mirroredChanged();

private:
    QString _name;
    QColor _color = Qt::black;
    bool _filled = false;
    bool _mirrored = false;
};

} // namespace lumivo
