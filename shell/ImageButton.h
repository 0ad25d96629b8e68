// A push button drawn entirely from four pictures (normal, hover, pressed,
// disabled), with hover tracking and a tooltip. The base of the skin's
// buttons, labels and bars. UI thread only.
//
// Picture choice, in this order: a toggle button always shows its normal
// picture; a pressed or checked button its pressed picture; a hovered one
// its hover picture; a disabled one its disabled picture; else the normal
// one. Pictures are drawn 1:1 from their top-left corner; a missing picture
// draws nothing, so the dialog's background shows through.
//
// Keyboard: Tab reaches the button (a click does not take the focus from
// where the user types), the focused button is framed, and Space presses it
// as a click does. Its accessible name is set by its owner.
#pragma once

#include "shell/SkinPicture.h"

#include <QAbstractButton>

class CImageButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit CImageButton(QWidget* parent);

    // Trims the text; a text of blanks only changes nothing. Otherwise the
    // text becomes the tooltip, shown only while activated.
    void SetTooltipText(const QString& text, bool activate);
    const QString& TooltipText() const { return tooltip_; }

    void SetToggle(bool toggle) { toggle_ = toggle; }
    bool IsToggle() const { return toggle_; }
    bool IsHovered() const { return hover_; }

    void SetPictures(SkinPicture normal, SkinPicture hover, SkinPicture pressed,
                     SkinPicture disabled);
    const SkinPicture& NormalPicture() const { return normal_; }
    const SkinPicture& PressedPicture() const { return pressed_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Hover tracking for one pointer position (the button's own mouse-move
    // rule); also notifies the active window that the mouse moved.
    void TrackHover(QMouseEvent* event);
    void ClearHover();
    // The notice that the mouse moved, for the window that owns the control.
    virtual void NotifyMouseMoved(QPoint point);

  private:
    SkinPicture normal_, hover_picture_, pressed_, disabled_;
    QString tooltip_;
    bool toggle_ = false;
    bool hover_ = false;
};
