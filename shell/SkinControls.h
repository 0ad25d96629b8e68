// The four kinds of control a skin description puts on a skinned dialog.
// Each adds a name and its index in the dialog's list of its kind to a
// bitmap control, takes its pictures as slices of the dialog's full-window
// state pictures at its own rectangle, and reports presses, drags and mouse
// moves to its owner (ISkinControlOwner, normally the skinned dialog that
// creates it). A button pressed from the keyboard (Space) or by a screen
// reader's press action reports as a click does; a trackbar moved by its
// keys reports the end of a move. UI thread.
#pragma once

#include "shell/ImageBar.h"
#include "shell/ImageButton.h"
#include "shell/ImageTrackbar.h"
#include "shell/ScrollLabel.h"
#include "shell/SkinControlOwner.h"

#include <optional>

class CSkinButton : public CImageButton {
    Q_OBJECT
  public:
    CSkinButton(QWidget* parent, ISkinControlOwner* owner, int index, const QString& name);

    // Cuts the rectangle out of the four state pictures.
    void SetImages(const WinRect& rect, const QImage& screen, const QImage& over,
                   const QImage& down, const QImage& disabled);

    const QString& Name() const { return name_; }
    int Index() const { return index_; }
    const WinRect& Rect() const { return rect_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void NotifyMouseMoved(QPoint point) override;

  private:
    void OnClicked();

    ISkinControlOwner* owner_;
    int index_;
    QString name_;
    WinRect rect_;
    // Where the mouse came up, while its release is being handled.
    std::optional<QPoint> releasePoint_;
};

class CSkinLabel : public CScrollLabel {
    Q_OBJECT
  public:
    CSkinLabel(QWidget* parent, ISkinControlOwner* owner, int index, const QString& name);
    void SetBackground(const WinRect& rect, const QImage& screen);
    const QString& Name() const { return name_; }
    int Index() const { return index_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    ISkinControlOwner* owner_;
    int index_;
    QString name_;
};

class CSkinProgress : public CImageBar {
    Q_OBJECT
  public:
    CSkinProgress(QWidget* parent, ISkinControlOwner* owner, int index, const QString& name);
    void SetImages(int left, int top, int right, int bottom, const QImage& screen,
                   const QImage& down);
    const QString& Name() const { return name_; }
    int Index() const { return index_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void NotifyMouseMoved(QPoint point) override;

  private:
    ISkinControlOwner* owner_;
    int index_;
    QString name_;
};

class CSkinTrackbar : public CImageTrackbar {
    Q_OBJECT
  public:
    CSkinTrackbar(QWidget* parent, ISkinControlOwner* owner, int index, const QString& name);
    // Channel from Screen; the two thumb pictures from their files.
    void SetImages(const WinRect& rect, const QImage& screen, const QString& thumbFile,
                   const QString& thumbPressedFile);
    const QString& Name() const { return name_; }
    int Index() const { return index_; }
    bool IsDragging() const { return dragging_; }
    void MoveTo(int pos) override;

    // Trackbar notification codes passed to the dialog.
    static constexpr int TB_THUMBPOSITION = 4;
    static constexpr int TB_ENDTRACK = 8;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // A move without the mouse that changed the position ends as a drag does.
    void ReportMoveEnd(int before);

    ISkinControlOwner* owner_;
    int index_;
    QString name_;
    bool dragging_ = false;
};
