#include "shell/SkinGeometry.h"

#include <QFontMetrics>

#include <algorithm>

namespace {

// Window coordinates beyond 16 bits mean nothing on any screen; keeping
// skin values inside them keeps every later sum from overflowing.
constexpr int kCoordinateLimit = 32767;

int Bounded(int v) {
    return std::clamp(v, -kCoordinateLimit - 1, kCoordinateLimit);
}

} // namespace

WinRect WinRectFromXywh(int x, int y, int width, int height) {
    x = Bounded(x);
    y = Bounded(y);
    return WinRect{x, y, x + Bounded(width), y + Bounded(height)};
}

QColor ColorFromColorRef(std::uint32_t colorRef) {
    return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

QFont FontFromLogicalHeight(const QString& face, int height, bool bold, bool italic) {
    // Far beyond any screen; keeps a hostile skin from asking for absurd glyphs.
    constexpr int kMaxPixels = 1000;
    QFont font(face);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    if (height < 0) {
        font.setPixelSize(
            std::min(-static_cast<long long>(height), static_cast<long long>(kMaxPixels)));
    } else if (height > 0) {
        // Qt sizes the em square; scale it so that ascent + descent is the cell.
        int cell = std::min(height, kMaxPixels);
        font.setPixelSize(cell);
        int measured = QFontMetrics(font).height();
        if (measured > 0 && measured != cell)
            font.setPixelSize(std::max(1, (cell * cell + measured / 2) / measured));
    }
    return font;
}
