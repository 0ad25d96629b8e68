// The dial request waiting for the main window: only the newest one counts,
// so one slot holds it and a newer request replaces an unread one. Dial
// requests never enter the SIP datagram queue, so no rate of them can keep
// SIP out or hold up its worker.
//
// Threads: any thread may put and take.
#pragma once

#include <mutex>
#include <optional>
#include <string>

class CDialRequestSlot {
  public:
    // Keeps `text` in place of any unread request; true when the slot was
    // empty (the window has not yet been told of a request waiting).
    bool Put(std::string text);
    // The waiting request, or "" when none waits; the slot is then empty.
    std::string Take();

  private:
    std::mutex m_mutex;
    std::optional<std::string> m_text;
};
