// A trackbar whose channel and thumb are pictures. It keeps the Windows
// trackbar's behaviour: range 0..100, page size 20, a vertical trackbar has
// its minimum at the top, a press on the thumb drags it and a press beside
// it pages toward the point. The drawn thumb is centred on the control's own
// thumb rectangle; a vertical one never goes above the top edge. Tab
// reaches it, the arrow, Page and Home/End keys move it (QAbstractSlider's
// keys) and a screen reader sees a slider. UI thread.
#pragma once

#include "shell/SkinPicture.h"

#include <QAbstractSlider>

class CImageTrackbar : public QAbstractSlider {
    Q_OBJECT
  public:
    explicit CImageTrackbar(QWidget* parent);

    void SetPictures(SkinPicture channel, SkinPicture thumb, SkinPicture thumbPressed);
    // Clamped to the range, like the trackbar's set-position message.
    void SetPos(int pos);
    // The user moves it to `pos` without the mouse (a screen reader sets
    // its value); a skin trackbar reports the move as a finished one.
    virtual void MoveTo(int pos) { SetPos(pos); }
    int GetPos() const { return value(); }
    bool IsVertical() const { return orientation() == Qt::Vertical; }
    bool IsPressed() const { return pressed_; }

    // The control's own thumb rectangle (where its thumb sits for the
    // current position) and the rectangle the thumb picture is drawn in.
    QRect NativeThumbRect() const;
    QRect ThumbRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    int ThumbLength() const;
    int PositionAt(QPoint point) const;

    SkinPicture channel_, thumb_, thumbPressed_;
    bool pressed_ = false;
    bool tracking_ = false;
    int grabOffset_ = 0;
};
