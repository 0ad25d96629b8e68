// Message boxes for code that does not know about windows (the engine, the
// web control): a box is shown by whatever handler the GUI installed, from
// any thread. Without a GUI the text goes to standard error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Buttons, icons and results keep their Windows values so that callers read
// like the system they replace.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Text and caption are UTF-8 and always shown as plain text.
using MessageBoxHandler =
    std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;

// Every box names itself for the support log with `logAs`: the label key
// of its text, the provider's error id, or the box's fixed name; never its
// text, which may hold what a provider or a user wrote. An error box (an OK
// button alone, and not a notice) is logged as "error box shown: <logAs>".
void LogErrorBox(unsigned flags, std::string_view logAs);

// Shows a box through the installed handler, logged by LogErrorBox. On the
// UI thread it waits for the answer; from any other thread it returns IDOK
// at once and the box appears later (a worker never waits for the UI
// thread).
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                   std::string_view logAs);

// Replaces the handler (the GUI installs its own at start-up; tests install
// a recorder); it only shows the box. An empty handler restores the standard-error one. Thread-safe.
void SetMessageBoxHandler(MessageBoxHandler handler);

} // namespace platform
