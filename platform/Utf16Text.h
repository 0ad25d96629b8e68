// UTF-8 and UTF-16 text for the parts of the program without Qt (the object
// layer, the web control), where settings values are UTF-16 and narrow text
// is UTF-8. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Each byte sequence that is not valid UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// A surrogate without its partner becomes '?', as in the narrow conversion
// of the windows.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace platform
