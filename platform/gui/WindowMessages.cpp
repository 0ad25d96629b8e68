#include "platform/gui/WindowMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <mutex>

namespace platform::gui {
namespace {

const QEvent::Type kWindowMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class WindowMessageEvent final : public QEvent {
  public:
    WindowMessageEvent(unsigned message, std::uintptr_t wparam, std::intptr_t lparam)
        : QEvent(kWindowMessageEvent), message_(message), wparam_(wparam), lparam_(lparam) {}
    unsigned message_;
    std::uintptr_t wparam_;
    std::intptr_t lparam_;
};

// Receives the posted events on the window's thread and hands them to the
// owning WindowMessages; a child of the window so it dies with it.
class Receiver final : public QObject {
  public:
    Receiver(QObject* parent, WindowMessages* owner) : QObject(parent), owner_(owner) {}
    void Detach() { owner_ = nullptr; }

  protected:
    bool event(QEvent* e) override {
        if (e->type() != kWindowMessageEvent)
            return QObject::event(e);
        auto* m = static_cast<WindowMessageEvent*>(e);
        if (owner_)
            owner_->Send(m->message_, m->wparam_, m->lparam_);
        return true;
    }

  private:
    WindowMessages* owner_;
};

} // namespace

void MessageMap::On(unsigned message, Handler handler) {
    handlers_[message] = std::move(handler);
}

void MessageMap::Remove(unsigned message) {
    handlers_.erase(message);
}

bool MessageMap::Dispatch(unsigned message, std::uintptr_t wparam, std::intptr_t lparam,
                          std::intptr_t* result) const {
    auto it = handlers_.find(message);
    if (it == handlers_.end() || !it->second)
        return false;
    std::intptr_t r = it->second(wparam, lparam);
    if (result)
        *result = r;
    return true;
}

// Shared between the window and the handles given to workers: the mutex
// orders a post against the window's destruction.
struct WindowMessages::Port final : IMessageTarget {
    std::mutex mutex;
    Receiver* receiver = nullptr;

    void PostMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (receiver)
            QCoreApplication::postEvent(receiver, new WindowMessageEvent(message, wparam, lparam));
    }
};

WindowMessages::WindowMessages(QObject* window) : port_(std::make_shared<Port>()) {
    port_->receiver = new Receiver(window, this);
}

WindowMessages::~WindowMessages() {
    std::lock_guard<std::mutex> lock(port_->mutex);
    if (port_->receiver) {
        port_->receiver->Detach();
        // Deleting the receiver also discards its pending posted events.
        delete port_->receiver;
        port_->receiver = nullptr;
    }
}

void WindowMessages::PostMessage(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    port_->PostMessage(message, wparam, lparam);
}

std::intptr_t WindowMessages::Send(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    std::intptr_t result = 0;
    map_.Dispatch(message, wparam, lparam, &result);
    return result;
}

std::shared_ptr<IMessageTarget> WindowMessages::Target() const {
    return port_;
}

} // namespace platform::gui
