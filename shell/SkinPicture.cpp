/*
 * Decodes skin pictures, draws them unscaled and cuts a window region from a mask. A SkinPicture
 * keeps a source image, a rectangle in it and a size, which its two factories set together.
 * PixelAt and Draw shift picture coordinates by the rectangle's corner, and both give black where
 * the picture reaches past its source.
 */
#include "shell/SkinPicture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <vector>

SkinPicture SkinPicture::Whole(const QImage& image) {
    SkinPicture p;
    p.source_ = image;
    p.rect_ = image.rect();
    p.size_ = image.size();
    return p;
}

SkinPicture SkinPicture::Slice(const QImage& source, const WinRect& rect) {
    SkinPicture p;
    if (source.isNull() || rect.Width() <= 0 || rect.Height() <= 0)
        return p;
    // Copying a QImage shares its pixels. The rectangle is kept unclipped, so the picture has the
    // size asked for even when the source is smaller.
    p.source_ = source;
    p.rect_ = rect.ToQRect();
    p.size_ = p.rect_.size();
    return p;
}

QRgb SkinPicture::PixelAt(QPoint p) const {
    QPoint at = rect_.topLeft() + p;
    if (IsNull() || !QRect(QPoint(0, 0), size_).contains(p) || !source_.rect().contains(at))
        return qRgb(0, 0, 0);
    return source_.pixel(at);
}

void SkinPicture::Draw(QPainter& painter, QPoint at, QSize part) const {
    if (IsNull())
        return;
    QRect wanted(rect_.topLeft(), part.boundedTo(size_));
    if (wanted.isEmpty())
        return;
    // Example: a slice 20 wide starting at x 90 of a source 100 wide, drawn at x 5, first fills 5
    // to 24 with black, then paints source columns 90 to 99 over 5 to 14. A slice starting at x -5
    // has its pixels moved 5 to the right.
    QRect inside = wanted & source_.rect();
    if (inside != wanted)
        painter.fillRect(QRect(at, wanted.size()), Qt::black);
    if (!inside.isEmpty())
        painter.drawImage(at + (inside.topLeft() - wanted.topLeft()), source_, inside);
}

void DrawBitmap(QPainter& painter, const QImage& picture, const QRect& target) {
    if (picture.isNull())
        return;
    painter.drawImage(target.topLeft(), picture,
                      QRect(QPoint(0, 0), target.size()) & picture.rect());
}

bool LoadPictureFile(const QString& path, QImage& image, QSize& size) {
    // Larger files are no skin pictures; they are not decoded.
    constexpr qint64 kMaxPictureFile = 64 * 1024 * 1024;
    // Cleared before anything can fail, so each early return leaves a null image.
    image = QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureFile)
        return false;
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // A header that claims a vast picture must not make us allocate it.
    QSize claimed = reader.size();
    // The product is taken in 64 bits so that it cannot overflow. 8192 by 8192 is exactly the
    // limit and passes. A format that gives no size in advance goes on to the decoder.
    if (claimed.isValid() &&
        static_cast<qint64>(claimed.width()) * claimed.height() > 64LL * 1024 * 1024)
        return false;
    QImage decoded = reader.read();
    if (decoded.isNull())
        return false;
    image = decoded.convertToFormat(QImage::Format_RGB32);
    size = image.size();
    return true;
}

std::optional<QRegion> BitmapToRegion(const QImage& mask, QRgb key, QRgb tolerance) {
    if (mask.isNull())
        return std::nullopt;
    const QImage rgb = mask.convertToFormat(QImage::Format_RGB32);
    // With key 240 and tolerance 16 a channel matches from 240 to 255. With the default key of 255
    // the upper end is capped at 255, so only pure white is transparent.
    const int rLow = qRed(key), rHigh = std::min(255, rLow + qRed(tolerance));
    const int gLow = qGreen(key), gHigh = std::min(255, gLow + qGreen(tolerance));
    const int bLow = qBlue(key), bHigh = std::min(255, bLow + qBlue(tolerance));
    auto transparent = [=](QRgb c) {
        int r = qRed(c), g = qGreen(c), b = qBlue(c);
        return r >= rLow && r <= rHigh && g >= gLow && g <= gHigh && b >= bLow && b <= bHigh;
    };
    std::vector<QRect> runs;
    const int width = rgb.width();
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int x = 0;
        while (x < width) {
            while (x < width && transparent(row[x]))
                ++x;
            // Each run goes from the first opaque pixel up to the next transparent one. If only
            // columns 2 to 4 and 6 of a row are opaque, it yields runs at x 2, width 3, and x 6,
            // width 1.
            int x0 = x;
            while (x < width && !transparent(row[x]))
                ++x;
            if (x > x0)
                runs.emplace_back(x0, y, x - x0, 1);
        }
    }
    QRegion region;
    // setRects needs rectangles sorted by y, then x, that neither overlap nor touch within a row.
    // The scan order gives just that, so keep it if the loop changes.
    region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}
