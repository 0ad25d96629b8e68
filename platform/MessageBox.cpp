#include "platform/MessageBox.h"

#include "platform/SupportLog.h"

#include <cstdio>
#include <mutex>

namespace platform {
namespace {

std::mutex& HandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

int PrintToStderr(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return IDOK;
}

} // namespace

void LogErrorBox(unsigned flags, std::string_view logAs) {
    // A box with only an OK button tells of a failure or a refusal (questions
    // and notices have other buttons or the information icon).
    if ((flags & 0xF) == MB_OK && (flags & 0xF0) != MB_ICONINFORMATION)
        SupportLog("error box shown: %.*s", static_cast<int>(logAs.size()), logAs.data());
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                   std::string_view logAs) {
    LogErrorBox(flags, logAs);
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        handler = Handler();
    }
    return handler ? handler(text, caption, flags) : PrintToStderr(text, caption);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(handler);
}

} // namespace platform
