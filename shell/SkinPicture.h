// Pictures of a skin: decoding a picture file, pictures that are 1:1 slices
// of a full-window state picture, and the window region cut from a mask.
// UI thread (QImage itself may be used anywhere).
#pragma once

#include "shell/SkinGeometry.h"

#include <QImage>
#include <QRegion>
#include <QSize>

#include <optional>

class QPainter;

// A picture drawn 1:1 from its top-left corner: a whole image, or a slice of
// a larger one that shares the image's pixels instead of copying them. The
// part of a slice that lies outside its source image is black. A null
// picture draws nothing.
class SkinPicture {
  public:
    SkinPicture() = default;
    static SkinPicture Whole(const QImage& image);
    static SkinPicture Slice(const QImage& source, const WinRect& rect);

    bool IsNull() const { return source_.isNull() || size_.isEmpty(); }
    QSize Size() const { return size_; }
    // Colour of one pixel of the picture (tests and the drawing itself).
    QRgb PixelAt(QPoint p) const;

    // Draws the picture's top-left part of the given size at `at`; nothing
    // beyond the picture's own size.
    void Draw(QPainter& painter, QPoint at, QSize part) const;
    void Draw(QPainter& painter, QPoint at) const { Draw(painter, at, size_); }

  private:
    QImage source_;
    QRect rect_; // in the source's coordinates
    QSize size_;
};

// The rectangle of a state picture as a control's own picture, 1:1.
inline SkinPicture CopyBitmapSlice(const QImage& source, const WinRect& rect) {
    return SkinPicture::Slice(source, rect);
}

// Draws the picture's top-left part of the target's size at the target's
// top-left corner, unscaled; nothing for a null picture.
void DrawBitmap(QPainter& painter, const QImage& picture, const QRect& target);

// Decodes a picture file (BMP, JPEG, GIF, PNG... read in one go) as 32-bit
// RGB. On failure the image becomes null and size is left unchanged.
bool LoadPictureFile(const QString& path, QImage& image, QSize& size);

// Region of the mask's pixels that are not transparent: a pixel is
// transparent when each of red, green and blue lies in
// [key, min(255, key + tolerance)]. Built from one-pixel-high runs. No value
// for a null mask; an all-transparent mask gives an empty region.
std::optional<QRegion> BitmapToRegion(const QImage& mask, QRgb key = qRgb(255, 255, 255),
                                      QRgb tolerance = qRgb(0x10, 0x10, 0x10));
