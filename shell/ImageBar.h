// A bar that shows a percentage by uncovering part of its pressed picture
// over its normal picture, and takes a new value from a press or a drag.
// A horizontal bar fills from the left edge, a vertical one ("runs along its
// height") from the top edge down. During a drag the value follows the
// pointer only while the bar is hovered, so it freezes once the pointer
// leaves. UI thread only.
#pragma once

#include "shell/ImageButton.h"

class CImageBar : public CImageButton {
    Q_OBJECT
  public:
    explicit CImageBar(QWidget* parent);

    void SetVertical(bool vertical) { vertical_ = vertical; }
    bool IsVertical() const { return vertical_; }
    int Value() const { return value_; }
    bool IsDragging() const { return dragging_; }

    // Value for a point in the bar: y * 100 / height (vertical) or
    // x * 100 / width; 0 for a bar without extent.
    static int ValueAt(QPoint point, QSize size, bool vertical);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    bool vertical_ = false;
    bool dragging_ = false;
    int value_ = 0;
};
