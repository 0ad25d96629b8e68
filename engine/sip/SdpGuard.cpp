#include "engine/sip/SdpGuard.h"

namespace {

// One line without its terminator: "<letter>=" then a value of printable
// bytes, blanks, tabs and bytes of 0x80 and above (UTF-8 in names).
bool LineIsWellFormed(std::string_view line) {
    if (line.size() < 2 || line[0] < 'a' || line[0] > 'z' || line[1] != '=') {
        return false;
    }
    for (const char c : line.substr(2)) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

bool SdpBodyIsWellFormed(std::string_view body) {
    if (body.size() > SDP_GUARD_MAX_LENGTH || body.substr(0, 2) != "v=") {
        return false;
    }
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        if (end == std::string_view::npos) {
            return false; // the last line must be ended too
        }
        std::string_view line = body.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines may only close the body.
        if (line.empty() ? body.find_first_not_of("\r\n", end) != std::string_view::npos
                         : !LineIsWellFormed(line)) {
            return false;
        }
        body.remove_prefix(end + 1);
    }
    return true;
}
