// Conversions from the skin's Windows conventions to Qt, in one place:
// rectangles whose right and bottom edges are exclusive, colours stored as
// 0x00BBGGRR, and logical font heights where a positive number is the cell
// height (ascent + descent) and a negative one the character height.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>

// A Windows rectangle: left/top inclusive, right/bottom exclusive.
struct WinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // The same pixels as a QRect (whose right()/bottom() are inclusive).
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    // Windows' point-in-rectangle test: the right and bottom edges are outside.
    bool Contains(QPoint p) const {
        return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
    }
    bool operator==(const WinRect&) const = default;
};

// Rectangle from x, y, width, height, each first held to the 16-bit range
// of window coordinates (-32768..32767).
WinRect WinRectFromXywh(int x, int y, int width, int height);

// COLORREF 0x00BBGGRR (red in the low byte) to QColor; the top byte is ignored.
QColor ColorFromColorRef(std::uint32_t colorRef);

// A font like CreateFontIndirect makes it from a face, a logical height
// (positive: cell height in pixels; negative: character height; 0: the
// default size), weight 700/400 and italic.
QFont FontFromLogicalHeight(const QString& face, int height, bool bold, bool italic);
