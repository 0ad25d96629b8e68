// ReadIniSection: reads the KEY=VALUE lines of one section of a UTF-8 text
// file (language file, skin descriptions) into a table of typed
// destinations.
//
// Line rules: the file is opened with CTextFile in mode "rb", so its first
// three bytes (the byte-order mark) are skipped unseen. With a section text,
// lines are skipped until one begins with it. In the section a line starting
// with "#" is a comment and one starting with "[" ends the section. Any other
// line is split at runs of "=", CR and LF (leading ones skipped, blanks kept):
// the first piece is the key, the second the value, so a value ends at its
// first "=". A key without a value gets the empty value.
//
// Called on any one thread at a time per table; holds no shared state.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <variant>

// A text destination: the value is cut to at most `capacity` UTF-16 units
// (never splitting a surrogate pair); a negative capacity keeps all of it.
struct IniText {
    QString* text = nullptr;
    qsizetype capacity = -1;
};

// Where a row's value goes. The alternative must fit the row's type:
//   1, 2        std::uint8_t*  ("%d" low 8 bits; "TRUE" 1 / "FALSE" 0)
//   3           std::int16_t*  ("%hd")
//   4           std::int32_t*  ("%ld")
//   5, 7        std::uint16_t* ("%ho" octal, "%hx" hexadecimal)
//   6, 8        std::uint32_t* ("%lo" octal, "%lx" hexadecimal)
//   9           float*         ("%g")
//   10          double*        ("%lg")
//   11          IniText
// A row whose destination does not fit its type, or whose type is outside
// 1..11, is skipped and not counted.
using IniDestination = std::variant<std::monostate, std::uint8_t*, std::int16_t*, std::uint16_t*, std::int32_t*,
                                    std::uint32_t*, float*, double*, IniText>;

struct IniValueEntry {
    QString key;  // compared exactly, letter case and blanks included
    int type = 0; // 1..11 as above
    IniDestination destination;
};

// Fills every row whose key equals a line's key, in table order; a table
// ends at its end or at the first row without a destination. Each store
// counts 1, also a number that does not parse (the destination then keeps
// its value) and a type-2 text other than "TRUE"/"FALSE". Integers wrap to
// the destination's width. Returns the count, or 0 when the file cannot be
// opened or the section header is not found (or is the file's last line,
// without a newline). An empty section text reads from the first line.
int ReadIniSection(const QString& path, std::span<const IniValueEntry> table, const QString& section);
