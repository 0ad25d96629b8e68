// CTaskbarNotifier: the small skinned window that slides in at the
// taskbar's corner of the primary screen with a notice (CNotifierMotion
// decides the slide). Frameless, on top, never takes the focus. Placing a
// top-level window needs X11 (xcb); elsewhere the window shows where the
// window system puts it.
//
// The main window owns it; SetupNotifier runs once at the first engine
// start. A click posts WM_NOTIFIER_CLICK to the parent window. UI thread
// only.
#pragma once

#include "dialer/ports/DialerSeams.h"
#include "dialer/tray/NotifierMotion.h"
#include "platform/MessageTarget.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>

inline constexpr unsigned WM_NOTIFIER_CLICK = platform::WM_USER + 123;

class CTaskbarNotifier final : public QWidget,
                               public INotifier,
                               public INotifierSurface,
                               public ITimerTable {
  public:
    // parent: receives WM_NOTIFIER_CLICK; skinPath: the background bitmap.
    CTaskbarNotifier(platform::IMessageTarget& parent, QString skinPath);

    // INotifier: skin, font and colours of the main window's notices, then
    // hidden. Show(text) shows for 500 ms in, 6000 ms, 500 ms out.
    void SetupNotifier() override;
    void Show(const QString& text) override;

    // False when the bitmap cannot be loaded (the size stays). A colour
    // component of -1 leaves the window rectangular; otherwise the pixels
    // of exactly that colour are cut out.
    bool SetSkin(const QString& path, int red, int green, int blue);
    // Size in tenths of a point; style bits 1 bold, 2 italic, 4 underline.
    void SetTextFont(const QString& face, int tenthsOfPoint, int normalStyle, int hoverStyle);
    // Colours 0x00BBGGRR.
    void SetTextColor(std::uint32_t normal, std::uint32_t hover);
    void Show(const QString& text, int showMs, int stayMs, int hideMs) {
        motion_.Show(text, showMs, stayMs, hideMs);
    }
    void Hide() { motion_.Hide(); }
    const CNotifierMotion& Motion() const { return motion_; }
    bool Hover() const { return hover_; }

    // INotifierSurface
    WinRect WorkArea() const override;
    WinRect ScreenRect() const override;
    void ShowWindow() override;
    void MoveWindow(int x, int y) override;
    void HideWindow() override;
    void Redraw() override { update(); }

    // ITimerTable: the notifier's timers 1 to 3.
    void Set(unsigned id, int periodMs) override;
    void Kill(unsigned id) override;
    bool IsSet(unsigned id) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    platform::IMessageTarget& parent_;
    QString skinPath_;
    CNotifierMotion motion_{*this, *this};
    std::array<QTimer, 3> timers_;
    QImage skin_;
    QFont normalFont_, hoverFont_;
    QColor normalColor_, hoverColor_;
    bool hover_ = false;
};
