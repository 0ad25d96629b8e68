// The one pair of functions between narrow text and wide text. Narrow text
// is UTF-8 (it stands for the ANSI code page of the stored formats and the
// provider's service); wide text is QString. Every boundary between the two
// goes through this pair, so the narrow encoding can change in one place.
//
// Both functions are pure and may be called from any thread.
#pragma once

#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace platform {

// The character that stands for a wide character the narrow encoding cannot
// represent (a UTF-16 surrogate without its partner).
inline constexpr char kNarrowDefaultChar = '?';

// Converts wide text to narrow text. With count -1 the text ends before its
// first NUL (or at its end); otherwise exactly count characters are
// converted (NULs included), never more than the text holds.
std::string WideToNarrow(QStringView text, qsizetype count = -1);

// Converts narrow text to wide text. Every byte sequence that is not valid
// UTF-8 becomes U+FFFD; NUL bytes are kept.
QString NarrowToWide(std::string_view text);

} // namespace platform
