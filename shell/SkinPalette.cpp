/*
 * Derives a full QPalette from a skin's main picture and its optional field and text colours.
 * SkinColoursOf settles three base colours, filling a missing field from the picture's mean and a
 * missing text from the field's lightness. SkinPalette then mixes those three into the roles of
 * each colour group, and takes the focus colour from a contrast test of text against background.
 */
#include "shell/SkinPalette.h"

#include <algorithm>
#include <cmath>

namespace {

// Enough samples for a steady mean without visiting every pixel of a
// large picture.
constexpr int kSamplesPerSide = 64;

QColor MeanColour(const QImage& picture) {
    // A null picture yields no samples, so mid grey is returned before the division by n.
    if (picture.isNull())
        return QColor(128, 128, 128);
    // At least 1, or a side under 64 pixels would never advance the loops. A width of 1000 gives
    // step 15 and 67 samples; the count stays below 128 a side.
    const int stepX = std::max(1, picture.width() / kSamplesPerSide);
    const int stepY = std::max(1, picture.height() / kSamplesPerSide);
    long long r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < picture.height(); y += stepY)
        for (int x = 0; x < picture.width(); x += stepX) {
            const QRgb pixel = picture.pixel(x, y);
            r += qRed(pixel), g += qGreen(pixel), b += qBlue(pixel), ++n;
        }
    return QColor(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
}

bool IsDark(const QColor& colour) {
    return colour.lightnessF() < 0.5;
}

// share (0..1) of the way from a to b.
QColor Mix(const QColor& a, const QColor& b, double share) {
    // No channel is negative, so adding 0.5 before the cast rounds to nearest: 255 to 0 at share
    // 0.35 is 166.25, cut to 166.
    auto channel = [share](int x, int y) { return static_cast<int>(x + (y - x) * share + 0.5); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

// Undoes the sRGB transfer curve, because luminance weights apply to linear light only.
double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
    return 0.2126 * Linear(colour.red()) + 0.7152 * Linear(colour.green()) +
           0.0722 * Linear(colour.blue());
}

constexpr double kFocusContrast = 3.0;

} // namespace

// Symmetric in its arguments, from 1 for equal colours to 21 for black on white (1.05 / 0.05).
double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor FocusFrameColour(const SkinColours& colours) {
    if (ContrastRatio(colours.text, colours.background) >= kFocusContrast)
        return colours.text;
    // The two ratios multiply to 21, so the larger is at least about 4.58 and the fallback always
    // passes kFocusContrast.
    const QColor black(Qt::black), white(Qt::white);
    return ContrastRatio(black, colours.background) >= ContrastRatio(white, colours.background)
               ? black
               : white;
}

SkinColours SkinColoursOf(const QImage& mainPicture, std::optional<QColor> field,
                          std::optional<QColor> text) {
    SkinColours colours;
    colours.background = MeanColour(mainPicture);
    colours.field = field.value_or(colours.background);
    // Judged by the field, not the picture: a dark picture with a white field gets black text.
    colours.text = text.value_or(IsDark(colours.field) ? QColor(Qt::white) : QColor(Qt::black));
    return colours;
}

QPalette SkinPalette(const SkinColours& c) {
    // Buttons and headers stand a little out of the background, toward the
    // text; the selection further; disabled text halfway to the field.
    const QColor button = Mix(c.background, c.text, 0.12);
    const QColor highlight = Mix(c.field, c.text, 0.35);
    const QColor muted = Mix(c.field, c.text, 0.5);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, off ? muted : c.text);
        p.setColor(group, QPalette::Base, c.field);
        p.setColor(group, QPalette::AlternateBase, Mix(c.field, c.text, 0.06));
        p.setColor(group, QPalette::Text, off ? muted : c.text);
        p.setColor(group, QPalette::PlaceholderText, muted);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, off ? muted : c.text);
        p.setColor(group, QPalette::BrightText, FocusFrameColour(c));
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, c.text);
        p.setColor(group, QPalette::ToolTipBase, c.field);
        p.setColor(group, QPalette::ToolTipText, c.text);
        p.setColor(group, QPalette::Light, Mix(button, c.text, 0.3));
        p.setColor(group, QPalette::Midlight, Mix(button, c.text, 0.15));
        p.setColor(group, QPalette::Mid, Mix(button, c.background, 0.5));
        p.setColor(group, QPalette::Dark, Mix(c.background, Qt::black, 0.4));
        p.setColor(group, QPalette::Shadow, Mix(c.background, Qt::black, 0.7));
        p.setColor(group, QPalette::Link, Mix(c.text, highlight, 0.3));
    }
    return p;
}
