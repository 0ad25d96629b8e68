/*
 * Reads one section of a text file line by line and writes the matching values through typed
 * pointers in the caller's table. A line is split into key and value, then compared with the
 * table's rows; a matching row's type number picks a converter, which runs only when the pointer
 * held by the row is of the type that converter needs. The converters write straight into the
 * caller's variables, so those must stay alive during the call. Nothing is kept between calls:
 * each one opens the file again and starts from its beginning.
 */
#include "shell/IniSection.h"

#include "platform/gui/TextConversion.h"
#include "shell/DigitValue.h"
#include "shell/TextFile.h"

#include <charconv>
#include <string>
#include <type_traits>

namespace {

// Blanks are not delimiters, so "A = b" gives the key "A " and the value " b", which does not
// match a row whose key is "A".
bool IsDelimiter(QChar c) { return c == u'=' || c == u'\r' || c == u'\n'; }

// The first two pieces of the line between runs of "=", CR and LF.
bool SplitLine(const QString& line, QString& key, QString& value) {
    auto skipDelimiters = [&](qsizetype i) {
        while (i < line.size() && IsDelimiter(line[i]))
            ++i;
        return i;
    };
    auto pieceEnd = [&](qsizetype i) {
        while (i < line.size() && !IsDelimiter(line[i]))
            ++i;
        return i;
    };
    // For "==A=1=2" the key runs from index 2 to 3 and the value from 4 to 5: key "A", value "1",
    // and the "2" is dropped.
    qsizetype keyStart = skipDelimiters(0);
    qsizetype keyEnd = pieceEnd(keyStart);
    // An empty line, or one made only of delimiters, has no key; key and value are then left
    // unset.
    if (keyStart == keyEnd)
        return false;
    qsizetype valueStart = skipDelimiters(keyEnd);
    key = line.mid(keyStart, keyEnd - keyStart);
    value = line.mid(valueStart, pieceEnd(valueStart) - valueStart);
    return true;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

using shell::DigitValue;

// Reads an integer the way the C scanf conversions do (leading blanks, a
// sign, an optional "0x" for base 16), keeping the low 64 bits; false when
// no digit follows.
bool ScanInteger(std::string_view text, int base, std::uint64_t& result) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The prefix is skipped only when a hexadecimal digit follows it. A bare "0x" therefore still
    // reads as 0 from its first character instead of failing for want of digits.
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2]) < 16)
        i += 2;
    std::uint64_t value = 0;
    size_t digits = 0;
    // Unsigned arithmetic makes a too long number wrap modulo 2^64 without undefined behaviour.
    // The loop relies on DigitValue giving a result not below base for a character that is no
    // digit. In base 8, "17" gives 1 * 8 + 7 = 15.
    for (; i < text.size() && DigitValue(text[i]) < base; ++i, ++digits)
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(DigitValue(text[i]));
    if (digits == 0)
        return false;
    // Two's complement negation on the unsigned value: "-1" becomes 64 one bits, which a
    // std::uint8_t destination stores as 255 and a signed one as -1.
    result = negative ? ~value + 1 : value;
    return true;
}

// Text after the last digit is ignored, so "12abc" stores 12. A value of 300 for a std::uint8_t
// stores 300 - 256 = 44.
template <typename T>
void StoreInteger(const QString& value, int base, T* destination) {
    std::uint64_t number = 0;
    if (ScanInteger(platform::WideToNarrow(value), base, number))
        *destination = static_cast<T>(number); // wraps to the destination's width
}

template <typename T>
void StoreFloating(const QString& value, T* destination) {
    std::string text = platform::WideToNarrow(value);
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    // std::from_chars accepts a leading "-" but no "+", so a plus is stepped over here. In "+-5"
    // it stays in place, which makes the parse fail instead of reading -5.
    if (i < text.size() && text[i] == '+' && (i + 1 >= text.size() || text[i + 1] != '-'))
        ++i;
    // Parsing into a local keeps the destination intact when the text is no number or is out of
    // range for T. The decimal separator is "." whatever the locale.
    T number{};
    auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), number);
    (void)end;
    if (error == std::errc())
        *destination = number;
}

void StoreText(const QString& value, const IniText& destination) {
    if (!destination.text)
        return;
    qsizetype length = value.size();
    if (destination.capacity >= 0 && length > destination.capacity) {
        length = destination.capacity;
        // If the cut falls between the halves of a surrogate pair, the first half goes too. Two
        // letters and one emoji take 4 units; with capacity 3 the last kept unit would be a high
        // surrogate, so only the 2 letters remain.
        if (length > 0 && value[length - 1].isHighSurrogate())
            --length;
    }
    *destination.text = value.left(length);
}

// Runs store on the row's destination when it is a T*; false otherwise.
template <typename T, typename Store>
bool WithTarget(const IniDestination& destination, Store store) {
    // std::get_if gives null when the variant holds another alternative, so one test covers both a
    // destination of the wrong type and a null pointer of the right one.
    const auto* held = std::get_if<T*>(&destination);
    if (!held || !*held)
        return false;
    store(*held);
    return true;
}

void StoreFlag(const QString& value, std::uint8_t* destination) {
    // The comparison is exact: "True" or "TRUE " leaves the byte as it was.
    if (value == u"TRUE")
        *destination = 1;
    else if (value == u"FALSE")
        *destination = 0;
}

// Stores the value into one row; false when the row is skipped.
bool StoreValue(const IniValueEntry& row, const QString& value) {
    const IniDestination& d = row.destination;
    // The auto parameter lets one lambda serve every integer width. It refers to value, so it must
    // run before StoreValue returns, as it does inside WithTarget.
    auto integer = [&](int base) { return [&value, base](auto* target) { StoreInteger(value, base, target); }; };
    auto floating = [&value](auto* target) { StoreFloating(value, target); };
    switch (row.type) {
    case 1:
        return WithTarget<std::uint8_t>(d, integer(10));
    case 2:
        return WithTarget<std::uint8_t>(d, [&value](std::uint8_t* target) { StoreFlag(value, target); });
    case 3:
        return WithTarget<std::int16_t>(d, integer(10));
    case 4:
        return WithTarget<std::int32_t>(d, integer(10));
    case 5:
        return WithTarget<std::uint16_t>(d, integer(8));
    case 6:
        return WithTarget<std::uint32_t>(d, integer(8));
    case 7:
        return WithTarget<std::uint16_t>(d, integer(16));
    case 8:
        return WithTarget<std::uint32_t>(d, integer(16));
    case 9:
        return WithTarget<float>(d, floating);
    case 10:
        return WithTarget<double>(d, floating);
    case 11:
        if (const auto* text = std::get_if<IniText>(&d); text && text->text) {
            StoreText(value, *text);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool HasDestination(const IniDestination& destination) {
    if (const auto* text = std::get_if<IniText>(&destination))
        return text->text != nullptr;
    return std::visit(
        [](auto held) {
            // The test must be made at compile time, because std::monostate cannot be compared
            // with nullptr. An IniText has already been answered above.
            if constexpr (std::is_pointer_v<decltype(held)>)
                return held != nullptr;
            else
                return false;
        },
        destination);
}

int ApplyLine(const QString& line, std::span<const IniValueEntry> table) {
    QString key;
    QString value;
    if (!SplitLine(line, key, value))
        return 0;
    int stores = 0;
    for (const IniValueEntry& row : table) {
        // Such a row closes the table even if later rows are usable; a row whose destination
        // merely has the wrong type is passed over instead.
        if (!HasDestination(row.destination))
            break;
        // The search goes on after a match, so several rows may share a key. A key repeated in the
        // file stores again, and the last line wins.
        if (row.key == key && StoreValue(row, value))
            ++stores;
    }
    return stores;
}

} // namespace

int ReadIniSection(const QString& path, std::span<const IniValueEntry> table, const QString& section) {
    CTextFile file;
    if (!file.Open(path, "rb"))
        return 0;
    QString line;
    if (!section.isEmpty()) {
        for (;;) {
            if (!file.ReadLine(line))
                return 0; // no header, or the header is the unterminated last line
            if (line.startsWith(section))
                break;
        }
    }
    int stores = 0;
    for (;;) {
        // The result is kept and tested only after the line has been used, because a last line
        // without a newline arrives together with false; leaving at once would lose its value.
        bool more = file.ReadLine(line);
        if (line.startsWith(u'['))
            break;
        if (!line.startsWith(u'#'))
            stores += ApplyLine(line, table);
        if (!more)
            break;
    }
    return stores;
}
