#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace lumivo {

// The application's line glyphs, drawn on a 24 × 24 grid and scaled to the box:
// "eye", "clock", "timer", "routine" (a stopwatch dial), "behavior" (tuning sliders),
// "system" (a desktop monitor), "logout" and "sidebar" (lines with a chevron pointing
// left); for the settings page "power" (a power button), "window" (an application window),
// "timer-outline" (the timer, always outlined), "dashboard" (four tiles), "download" (an
// arrow into a tray), "snooze" (an alarm clock), "info", "chevron-right", "chevron-down",
// "close" and "check". `filled` draws the solid variant of the first six, with the inner
// details cut out of it; `mirrored` flips the glyph left to right. An unknown name draws
// nothing.
//
// The cut-outs clear pixels, so paint on a transparent image of the glyph's own.
void paintGlyph(QPainter& painter, const QRectF& box, const QString& name, const QColor& color,
                bool filled = false, bool mirrored = false);

// The names paintGlyph knows.
QStringList glyphNames();

} // namespace lumivo
