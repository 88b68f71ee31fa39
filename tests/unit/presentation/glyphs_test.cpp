/*
 * Renders named glyphs with paintGlyph into a transparent 96×96 image and judges them by pixel
 * counts. coverage counts the pixels with alpha above 128. The tests check that the name list is
 * exact, that each glyph is visible but not solid, and that its border row stays clear and its
 * colour is right. They also check that filled variants are heavier, that mirroring is a
 * horizontal flip, that unknown names and empty boxes draw nothing, and that every name is
 * distinct apart from timer-outline.
 */
#include "presentation/components/glyphs.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace lumivo;

namespace {

QImage render(const QString& name, bool filled = false, bool mirrored = false,
              QColor color = QColor(0x3B, 0x69, 0x39)) {
    // The image starts fully transparent, so every covered pixel comes from the glyph.
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintGlyph(painter, QRectF(0, 0, 96, 96), name, color, filled, mirrored);
    // The painter is ended before the image is returned and copied.
    painter.end();
    return image;
}

int coverage(const QImage& image) {
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return covered;
}

TEST(GlyphsTest, EveryGlyphDrawsInsideItsBoxInItsColour) {
    const QStringList expected{"behavior", "check",     "chevron-down",  "chevron-right", "clock",
                               "close",    "dashboard", "download",      "eye",           "info",
                               "logout",   "power",     "routine",       "sidebar",       "snooze",
                               "system",   "timer",     "timer-outline", "window"};
    // The list is compared in order, so a new glyph needs its place in this list as well.
    EXPECT_EQ(glyphNames(), expected);
    for (const QString& name : glyphNames()) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = render(name);
        const int covered = coverage(image);
        // Bounds: more than 96·96/40 = 230 covered pixels, but fewer than half the box, 4608.
        EXPECT_GT(covered, 96 * 96 / 40) << "visible";
        EXPECT_LT(covered, 96 * 96 / 2) << "a line glyph, not a blob";
        // The outermost ring of pixels stays clear: nothing is cut off at the edges.
        for (int i = 0; i < 96; ++i) {
            EXPECT_EQ(qAlpha(image.pixel(i, 0)), 0);
            EXPECT_EQ(qAlpha(image.pixel(i, 95)), 0);
            EXPECT_EQ(qAlpha(image.pixel(0, i)), 0);
            EXPECT_EQ(qAlpha(image.pixel(95, i)), 0);
        }
        // Opaque pixels carry the glyph's colour.
        bool sawOpaque = false;
        // Only the first fully opaque pixel in row order is checked. At alpha 255
        // premultiplication leaves the colour unchanged, so an exact match is required.
        for (int y = 0; y < 96 && !sawOpaque; ++y)
            for (int x = 0; x < 96; ++x)
                if (qAlpha(image.pixel(x, y)) == 255) {
                    EXPECT_EQ(QColor(image.pixel(x, y)).rgb(), QColor(0x3B, 0x69, 0x39).rgb());
                    sawOpaque = true;
                    // The break leaves the inner loop, and the outer loop's !sawOpaque condition
                    // then stops the scan.
                    break;
                }
        EXPECT_TRUE(sawOpaque);
    }
}

TEST(GlyphsTest, FilledVariantsAreSolidWithTheirDetailsCutOut) {
    struct Case {
        const char* name;
        double heavier; // filled coverage over outlined coverage, at least
    };
    // The sliders fill only their knobs; the others fill their whole face.
    const Case cases[] = {{"timer", 1.5}, {"routine", 1.5}, {"system", 1.5},
                          {"clock", 1.5}, {"eye", 1.5},     {"behavior", 1.05}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int outlined = coverage(render(c.name));
        const int filled = coverage(render(c.name, true));
        EXPECT_GT(filled, outlined * c.heavier) << "the filled glyph is heavier";
    }
    // The timer's hand is cut out of its filled face: the face's centre line is clear.
    const QImage timer = render("timer", true);
    // The first point must be clear while a nearby face point is fully opaque. This shows the hand
    // is cut out of the solid face, not just left unfilled.
    EXPECT_EQ(qAlpha(timer.pixel(48, 46)), 0);
    EXPECT_EQ(qAlpha(timer.pixel(40, 54)), 255);
}

TEST(GlyphsTest, MirroredGlyphIsTheMirrorImage) {
    for (const QString name : {"sidebar", "logout", "routine"}) {
        SCOPED_TRACE(name.toStdString());
        const QImage plain = render(name);
        const QImage mirrored = render(name, false, true);
        EXPECT_NE(plain, mirrored);
        int differing = 0;
        // mirrored(true, false) flips only horizontally.
        const QImage flipped = plain.mirrored(true, false);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                differing +=
                    std::abs(qAlpha(flipped.pixel(x, y)) - qAlpha(mirrored.pixel(x, y))) > 8 ? 1
                                                                                             : 0;
        EXPECT_LT(differing, 20) << "only antialiasing may differ";
    }
}

TEST(GlyphsTest, UnknownNameOrEmptyBoxDrawsNothing) {
    EXPECT_EQ(coverage(render("no-such-glyph")), 0);
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // A zero-size box draws nothing, even for a known glyph.
    paintGlyph(painter, QRectF(4, 4, 0, 0), "eye", Qt::black);
    painter.end();
    EXPECT_EQ(coverage(image), 0);
}

TEST(GlyphsTest, EachNameDrawsItsOwnPicture) {
    // "timer-outline" is the timer, outlined whatever is asked; every other name differs
    // from every other.
    EXPECT_EQ(render("timer-outline"), render("timer"));
    // The filled flag is ignored for timer-outline, so it matches the outlined timer.
    EXPECT_EQ(render("timer-outline", true), render("timer"));
    const QStringList names = glyphNames();
    // 19 names give 171 pairs, and one pair is skipped.
    for (int i = 0; i < names.size(); ++i)
        for (int j = i + 1; j < names.size(); ++j) {
            // timer comes directly before timer-outline in the list, so only this order of the
            // pair can occur.
            if (names[i] == "timer" && names[j] == "timer-outline")
                continue;
            EXPECT_NE(render(names[i]), render(names[j]))
                << names[i].toStdString() << " and " << names[j].toStdString();
        }
}

} // namespace
