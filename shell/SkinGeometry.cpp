#include "shell/SkinGeometry.h"

#include <QFontMetrics>

#include <algorithm>
#include <climits>

namespace {

int SaturatedSum(int a, int b) {
    long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

} // namespace

WinRect WinRectFromXywh(int x, int y, int width, int height) {
    return WinRect{x, y, SaturatedSum(x, width), SaturatedSum(y, height)};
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
        font.setPixelSize(std::min(-static_cast<long long>(height), static_cast<long long>(kMaxPixels)));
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
