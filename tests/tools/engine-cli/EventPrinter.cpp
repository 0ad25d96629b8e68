#include "EventPrinter.h"

#include "engine/EngineMessages.h"

#include <cstdio>

void EventPrinter::PostMessage(unsigned message, std::uintptr_t wparam, std::intptr_t) {
    std::lock_guard lock(mutex_);
    if (timestamps_)
        std::printf("at=%lld ", WallMs());
    std::printf("event %s code=%lu text=%s\n", MessageName(message).c_str(),
                static_cast<unsigned long>(wparam),
                message == WM_ENGINE_EVENT ? EventText(wparam).c_str() : MessageName(message).c_str());
    std::fflush(stdout);
    unseen_.push_back({message, wparam});
    arrived_.notify_all();
}

bool EventPrinter::WaitFor(const std::string& name, long code, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto it = unseen_.begin(); it != unseen_.end(); ++it) {
            if (MessageName(it->message) == name && (code < 0 || static_cast<long>(it->wparam) == code)) {
                unseen_.erase(unseen_.begin(), it + 1);
                return true;
            }
        }
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

void EventPrinter::Note(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (timestamps_)
        std::printf("at=%lld ", WallMs());
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

long long EventPrinter::WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string EventPrinter::MessageName(unsigned message) {
    switch (message) {
    case WM_ENGINE_EVENT:
        return "WM_ENGINE_EVENT";
    case WM_ENGINE_SOCKET_FAILED:
        return "WM_ENGINE_SOCKET_FAILED";
    case WM_ENGINE_CALL_TIMEOUT:
        return "WM_ENGINE_CALL_TIMEOUT";
    case WM_ENGINE_CONTENT_NOTIFY:
        return "WM_ENGINE_CONTENT_NOTIFY";
    case WM_ENGINE_DIAL_REQUEST:
        return "WM_ENGINE_DIAL_REQUEST";
    default:
        return "WM_" + std::to_string(message);
    }
}

std::string EventPrinter::EventText(std::uintptr_t code) {
    switch (code) {
    case ENGINE_EVT_DIALING:
        return "ENGINE_EVT_DIALING";
    case ENGINE_EVT_INVITE_FAILED:
        return "ENGINE_EVT_INVITE_FAILED";
    case ENGINE_EVT_RINGING:
        return "ENGINE_EVT_RINGING";
    case ENGINE_EVT_EARLY_MEDIA:
        return "ENGINE_EVT_EARLY_MEDIA";
    case ENGINE_EVT_CONNECTED:
        return "ENGINE_EVT_CONNECTED";
    case ENGINE_EVT_MEDIA_REJECTED:
        return "ENGINE_EVT_MEDIA_REJECTED";
    case ENGINE_EVT_CALL_ENDED:
        return "ENGINE_EVT_CALL_ENDED";
    case ENGINE_EVT_CANCELLED:
        return "ENGINE_EVT_CANCELLED";
    case ENGINE_EVT_IDLE:
        return "ENGINE_EVT_IDLE";
    case ENGINE_EVT_REMOTE_CANCEL:
        return "ENGINE_EVT_REMOTE_CANCEL";
    case ENGINE_EVT_VOICEMAIL_ON:
        return "ENGINE_EVT_VOICEMAIL_ON";
    case ENGINE_EVT_VOICEMAIL_OFF:
        return "ENGINE_EVT_VOICEMAIL_OFF";
    case ENGINE_EVT_CALL_CLOSED:
        return "ENGINE_EVT_CALL_CLOSED";
    case ENGINE_EVT_INCOMING_CALL:
        return "ENGINE_EVT_INCOMING_CALL";
    default:
        return "SIP_STATUS_" + std::to_string(code);
    }
}
