// Window messages for Qt windows: (message, wparam, lparam) posted from any
// thread and delivered in order on the UI thread through the window's
// message map.
//
// A window owns one WindowMessages. Its message map is filled by the
// constructors of the window's classes: a base class registers its entries
// first and a derived class registering the same number later replaces
// them, so the derived window's entry wins, as in a framework message map
// where the derived table is searched first.
//
// Threads: Map(), Send() and the destructor belong to the UI thread (the
// thread of the window). PostMessage() and the handle from Target() may be
// used from any thread; posts that arrive after the window is gone are
// dropped, like posts to a destroyed window.
#pragma once

#include "platform/MessageTarget.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QObject;

namespace platform::gui {

// Windows message numbers used by the window layer itself.
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_TIMER = 0x0113;
inline constexpr unsigned WM_COMMAND = 0x0111;

class MessageMap {
  public:
    using Handler = std::function<std::intptr_t(std::uintptr_t wparam, std::intptr_t lparam)>;

    // Registers the handler for a number, replacing any earlier one.
    void On(unsigned message, Handler handler);
    // Removes the entry for a number (a derived window that wants none).
    void Remove(unsigned message);
    // Runs the entry for a number. False when there is none.
    bool Dispatch(unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                  std::intptr_t* result) const;

  private:
    std::map<unsigned, Handler> handlers_;
};

class WindowMessages final : public IMessageTarget {
  public:
    // window: the QObject that lives on the UI thread and whose life bounds
    // delivery (normally the window itself). Not owned; this object must be
    // destroyed before it (make it a member of the window).
    explicit WindowMessages(QObject* window);
    ~WindowMessages() override;
    WindowMessages(const WindowMessages&) = delete;
    WindowMessages& operator=(const WindowMessages&) = delete;

    MessageMap& Map() { return map_; }

    // Any thread, non-blocking; ordered per posting thread.
    void PostMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override;

    // UI thread: runs the handler now and returns its result (0 without one).
    std::intptr_t Send(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

    // A handle that stays valid after the window is gone (posts are then
    // dropped). Hand this, not the window, to workers.
    std::shared_ptr<IMessageTarget> Target() const;

  private:
    struct Port;
    MessageMap map_;
    std::shared_ptr<Port> port_;
};

} // namespace platform::gui
