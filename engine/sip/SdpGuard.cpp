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

// True when `rest` is nothing but lines ended by CRLF or LF.
bool OnlyBlankLines(std::string_view rest) {
    while (!rest.empty()) {
        if (rest.substr(0, 2) == "\r\n") {
            rest.remove_prefix(2);
        } else if (rest.front() == '\n') {
            rest.remove_prefix(1);
        } else {
            return false;
        }
    }
    return true;
}

// Walks the body's lines, handing each (without its terminator) to `take`;
// false as soon as the structure breaks.
template <typename Take> bool ForEachLine(std::string_view body, Take take) {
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
        if (line.empty()) {
            return OnlyBlankLines(body); // blank lines may only close the body
        }
        if (!LineIsWellFormed(line)) {
            return false;
        }
        take(line);
        body.remove_prefix(end + 1);
    }
    return true;
}

} // namespace

bool SdpBodyIsWellFormed(std::string_view body) {
    return ForEachLine(body, [](std::string_view) {});
}

std::optional<std::string> SdpBodyForParser(std::string_view body) {
    std::string out;
    out.reserve(body.size() + body.size() / 8);
    if (!ForEachLine(body, [&](std::string_view line) { out.append(line).append("\r\n"); })) {
        return std::nullopt;
    }
    return out;
}
