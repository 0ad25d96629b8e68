// Request method name to the user agent's method index, and the in-place
// placeholder replacement used on the message templates.
//
// Threads: both are stateless apart from a constant table; any thread may
// call them.
#pragma once

#include <string>
#include <string_view>

// Method indices; names compare exactly (case-sensitive).
class CSipMethodMap {
  public:
    static constexpr int kInvite = 0;
    static constexpr int kRegister = 1;
    static constexpr int kBye = 2;
    static constexpr int kCancel = 3;
    static constexpr int kOptions = 4;
    static constexpr int kInfo = 5;
    static constexpr int kAck = 6;
    static constexpr int kNotify = 7;
    static constexpr int kNotFound = 8;

    // The index of the method name; kNotFound for any other name or null.
    static int Index(const char* method);
};

class CSipTextHelper {
  public:
    virtual ~CSipTextHelper() = default;

    // Replaces the first occurrence of the pattern in the text. Returns
    // false, text unchanged, when the pattern does not occur or is empty.
    static bool ReplaceFirst(std::string& text, std::string_view pattern,
                             std::string_view replacement);
};
