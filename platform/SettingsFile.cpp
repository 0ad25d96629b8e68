/*
 * Turns the text of a settings hive into a tree of keys and values and back, and holds the lookups
 * and edits on that tree. Reading joins wrapped lines first; then a key line selects a key, and
 * the value lines after it are decoded and stored there through a map-backed builder. Writing
 * computes the longest text a key can need and fills a buffer of that size unchecked, so the size
 * estimate and the append functions must change together. Values are raw bytes with a type number,
 * and what the short forms cannot carry exactly is written as hex.
 */
#include "platform/SettingsFile.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace platform {
namespace {

// Changes nothing outside A to Z and ignores the locale, so the bytes of a UTF-8 sequence are left
// alone.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares only the first prefix.size() characters, so a caller that needs a whole path component
// must check the character after the prefix itself.
bool StartsWithName(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameSettingName(text.substr(0, prefix.size()), prefix);
}

bool HasControlCharacter(std::string_view text) {
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative,
    // compare below 0x20 and be refused as control characters.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// --- UTF-8 <-> UTF-16 for string values --------------------------------------

bool DecodeUtf8(std::string_view in, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        // The lead byte gives its own payload bits and the number of bytes that follow. A stray
        // continuation byte, 0xc0, 0xc1 and 0xf5 upward cannot start a sequence and are refused.
        unsigned char lead = static_cast<unsigned char>(in[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            cp = lead & 0x1f;
            extra = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            cp = lead & 0x0f;
            extra = 2;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            cp = lead & 0x07;
            extra = 3;
        } else {
            return false;
        }
        // Must come before the loop, which reads up to in[i + extra]; a sequence cut off by the
        // end of the text is refused here.
        if (i + extra >= in.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(in[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: for e2 82 ac, cp goes from 0x02 to 0x82 and
            // then to 0x20ac.
            cp = (cp << 6) | (next & 0x3f);
        }
        // The smallest code point that needs each number of extra bytes. A smaller result is an
        // overlong form: e0 80 80 decodes to 0, which is below 0x800.
        static constexpr uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        if (cp >= 0x10000) {
            // Code points above 0xffff become a surrogate pair: 0x1f600 less 0x10000 is 0xf600,
            // which gives 0xd83d from its upper bits and 0xde00 from its low ten.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

// --- writing -----------------------------------------------------------------

// Writes into a buffer sized beforehand for the longest text it can take,
// with no growth check per character: every change formats the whole file.
class TextWriter {
  public:
    explicit TextWriter(char* at) : at_(at) {}
    TextWriter& operator+=(char c) {
        *at_++ = c;
        return *this;
    }
    TextWriter& operator+=(std::string_view text) {
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
        return *this;
    }
    char* At() const { return at_; }
    // Drops what was written after an earlier At(). The bytes stay in the buffer until later text
    // overwrites them or the final resize cuts them off.
    void Rewind(char* to) { at_ = to; }

  private:
    char* at_;
};

// The most characters a value's data takes: hex(ffffffff): and three per
// byte; a quoted text takes at most two per byte, a dword 14 in all.
size_t MostDataChars(const SettingValue& value) {
    // A two-byte UTF-16 unit takes at most three UTF-8 bytes, so a quoted attempt that is later
    // rewound also stays within this bound.
    return 3 * value.bytes.size() + 16;
}

// Escapes just the two characters that TakeQuoted unescapes. The text must hold no line break,
// since the reader splits lines before it looks at quotes; names read from a file have passed
// IsValidValueName.
void AppendQuoted(TextWriter& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Appends a string value as quoted text when its bytes are exactly a text
// the quoted form gives back: whole UTF-16 units, one terminator at the
// end and none before, well-formed surrogate pairs, nothing that would
// break the line. Otherwise appends nothing and gives false.
bool AppendQuotedStringValue(TextWriter& out, const std::vector<uint8_t>& bytes) {
    // An empty value has no terminator and an odd count splits a unit; the quoted form would give
    // back different bytes for both.
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return false;
    size_t units = bytes.size() / 2;
    auto unit = [&](size_t i) {
        // The low byte comes first: 41 00 is the unit 0x0041.
        return static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    if (unit(units - 1) != 0)
        return false;
    // The mark to return to, since a bad unit can turn up after part of the text is written.
    char* start = out.At();
    out += '"';
    // Stops before the terminator. A zero unit earlier in the value is caught by the 0x20 test
    // below.
    for (size_t i = 0; i + 1 < units; ++i) {
        uint32_t u = unit(i);
        bool lone = u >= 0xdc00 && u <= 0xdfff;
        if (u >= 0xd800 && u <= 0xdbff) {
            // A high surrogate right before the terminator gets low = 0 and so counts as lone. The
            // unsigned arithmetic on u then wraps, which does not matter because lone rejects the
            // value before u is written.
            uint32_t low = i + 2 < units ? unit(i + 1) : 0;
            lone = low < 0xdc00 || low > 0xdfff;
            u = 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00);
            // Steps over the low half, which would otherwise be judged lone on the next round.
            ++i;
        }
        if (u < 0x20 || u == 0x7f || lone) {
            out.Rewind(start);
            return false;
        }
        if (u == '"' || u == '\\')
            out += '\\';
        AppendUtf8(out, u);
    }
    out += '"';
    return true;
}

void AppendHexByte(TextWriter& out, uint8_t byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
}

void AppendData(TextWriter& out, const SettingValue& value) {
    // Only a dword of exactly four bytes has the short form; another length falls through to
    // hex(4):, which keeps the bytes as they are.
    if (value.type == kSettingDword && value.bytes.size() == 4) {
        out += "dword:";
        // Stored low byte first but written high byte first, so 5d 13 00 00 gives 0000135d. The
        // condition tests i before it decrements, so the body sees 3 down to 0 although i is
        // unsigned.
        for (size_t i = 4; i-- > 0;)
            AppendHexByte(out, value.bytes[i]);
        return;
    }
    if (value.type == kSettingString && AppendQuotedStringValue(out, value.bytes))
        return;
    if (value.type == kSettingBinary) {
        out += "hex:";
    } else {
        // Strings that the quoted form refused also come here, as hex(1):. The longest prefix,
        // hex(ffffffff):, needs 15 characters with its terminator.
        char type[24];
        std::snprintf(type, sizeof type, "hex(%x):", value.type);
        out += std::string_view(type);
    }
    for (size_t i = 0; i < value.bytes.size(); ++i) {
        if (i)
            out += ',';
        AppendHexByte(out, value.bytes[i]);
    }
}

// --- reading -----------------------------------------------------------------

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Also drops a carriage return, so lines ending in CRLF parse like those ending in LF.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Reads a quoted text at the start of s ("\\" and "\"" are escapes; any
// other backslash stands for itself) and removes it from s.
std::optional<std::string> TakeQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            // Leaves s just after the closing quote, so the caller can check what follows; s is
            // unchanged when no text is taken.
            s.remove_prefix(i + 1);
            return out;
        }
        // Consuming the escaped character here keeps an escaped quote from ending the text.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
            c = s[++i];
        out += c;
    }
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = AsciiLower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

std::optional<uint32_t> ParseHexNumber(std::string_view s) {
    // Eight digits fill the 32 bits exactly; a ninth would shift the first one out.
    if (s.empty() || s.size() > 8)
        return std::nullopt;
    uint32_t n = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        n = (n << 4) | static_cast<uint32_t>(d);
    }
    return n;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view s) {
    std::vector<uint8_t> bytes;
    s = Trim(s);
    // Nothing after the colon is a valid value of zero bytes, which is how AppendData writes one.
    if (s.empty())
        return bytes;
    while (true) {
        // Without a further comma, substr takes the rest as the last item. A trailing comma leaves
        // an empty item, which is refused.
        size_t comma = s.find(',');
        std::string_view item = Trim(s.substr(0, comma));
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
        if (comma == std::string_view::npos)
            return bytes;
        s.remove_prefix(comma + 1);
    }
}

// The data after "=": a quoted text, dword:N, hex:bytes or hex(T):bytes.
std::optional<SettingValue> ParseData(std::string_view data, std::string& why) {
    if (!data.empty() && data.front() == '"') {
        std::optional<std::string> text = TakeQuoted(data);
        // TakeQuoted has moved data past the closing quote, so only blanks may remain.
        if (!text || !Trim(data).empty()) {
            why = "unterminated text or characters after it";
            return std::nullopt;
        }
        std::u16string wide;
        if (!DecodeUtf8(*text, wide)) {
            why = "text is not UTF-8";
            return std::nullopt;
        }
        // String adds the terminator that the quoted form leaves out.
        return SettingValue::String(wide);
    }
    if (StartsWithName(data, "dword:")) {
        std::optional<uint32_t> n = ParseHexNumber(Trim(data.substr(6)));
        if (!n) {
            why = "dword needs 1 to 8 hexadecimal digits";
            return std::nullopt;
        }
        return SettingValue::Dword(*n);
    }
    // The default type is binary, which is what plain hex: means; hex(T): sets its own.
    SettingValue value;
    if (StartsWithName(data, "hex:")) {
        data.remove_prefix(4);
    } else if (StartsWithName(data, "hex(")) {
        size_t close = data.find("):");
        std::optional<uint32_t> type = close == std::string_view::npos
                                           ? std::nullopt
                                           : ParseHexNumber(data.substr(4, close - 4));
        // A missing "):" ends here too, so close is a real position when the prefix is removed.
        if (!type) {
            why = "hex(T) needs a hexadecimal type number";
            return std::nullopt;
        }
        value.type = *type;
        // For hex(7):61,00 close is 5, so the type is the one digit at position 4 and seven
        // characters are dropped.
        data.remove_prefix(close + 2);
    } else {
        why = "value is neither \"text\", dword: nor hex:";
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(data);
    if (!bytes) {
        why = "hex bytes must be two digits each, separated by commas";
        return std::nullopt;
    }
    value.bytes = std::move(*bytes);
    return value;
}

struct Line {
    // Counted from 1; for a joined line, the number of the line it starts on.
    size_t number;
    std::string text; // continuation lines joined
};

// Splits the file into lines; a hex line ending in "\" continues on the
// next one, as exported registry files wrap long values.
std::vector<Line> SplitLines(std::string_view text) {
    if (text.substr(0, 3) == "\xef\xbb\xbf")
        text.remove_prefix(3);
    std::vector<Line> lines;
    bool continuing = false;
    size_t number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view raw = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        bool continues =
            !raw.empty() && raw.back() == '\\' && raw.find("=hex") != std::string_view::npos;
        // The "=hex" test applies only to the first line of a value; later lines continue it on a
        // trailing backslash alone, and a blank line ends it.
        if (continuing) {
            lines.back().text += raw;
            continues = !raw.empty() && raw.back() == '\\';
        } else {
            lines.push_back({number, std::string(raw)});
        }
        if (continues)
            lines.back().text.pop_back();
        continuing = continues;
    }
    return lines;
}

// Two names get the same map key exactly when SameSettingName calls them equal.
std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

// Builds a tree line by line with its keys and value names looked up
// through maps, so that a parse stays linear in the file's size however
// many values a key holds.
class TreeBuilder {
  public:
    // The tree must start empty, because keys already in it would have no entry in the maps, and
    // must outlive the builder.
    explicit TreeBuilder(SettingsTree& tree) : tree_(tree) {}

    // The index of the key in tree.keys, added when it is new.
    size_t Key(std::string_view path) {
        // Holds an index, not a pointer, because the vector may move its keys as it grows. names_
        // gains an element together with tree_.keys, so one index serves both.
        auto [it, added] = keys_.try_emplace(Lowered(path), tree_.keys.size());
        if (added) {
            tree_.keys.push_back({std::string(path), {}});
            names_.emplace_back();
        }
        return it->second;
    }

    // The later of two lines for one name wins; the first spelling stays.
    void Set(size_t key, std::string_view name, SettingValue value) {
        std::vector<SettingsEntry>& values = tree_.keys[key].values;
        auto [it, added] = names_[key].try_emplace(Lowered(name), values.size());
        if (added)
            values.push_back({std::string(name), std::move(value)});
        else
            values[it->second].value = std::move(value);
    }

  private:
    SettingsTree& tree_;
    std::unordered_map<std::string, size_t> keys_;
    std::vector<std::unordered_map<std::string, size_t>> names_; // per key, by index
};

} // namespace

std::string_view HiveName(Hive hive) {
    return hive == Hive::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_CURRENT_USER";
}

SettingValue SettingValue::String(std::u16string_view text) {
    SettingValue value{kSettingString, {}};
    // Two bytes for each unit and two for the terminator; an empty text becomes just 00 00.
    value.bytes.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        value.bytes.push_back(static_cast<uint8_t>(unit & 0xff));
        value.bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    value.bytes.push_back(0);
    value.bytes.push_back(0);
    return value;
}

SettingValue SettingValue::Dword(uint32_t number) {
    // Each cast keeps the low eight bits of its shift, so 0x135d becomes 5d 13 00 00.
    return {kSettingDword,
            {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
             static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)}};
}

SettingValue SettingValue::Binary(std::vector<uint8_t> bytes) {
    return {kSettingBinary, std::move(bytes)};
}

std::u16string SettingText(const SettingValue& value) {
    std::u16string text;
    for (size_t i = 0; i < value.bytes.size(); i += 2) {
        char16_t unit = static_cast<char16_t>(
            value.bytes[i] | (i + 1 < value.bytes.size() ? value.bytes[i + 1] << 8 : 0));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

bool SameSettingName(std::string_view a, std::string_view b) {
    // The size test must come first, since std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

std::optional<std::string> NormaliseKeyPath(std::string_view path) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    // The ends are already stripped, so a doubled separator found here lies between two parts. A
    // path of backslashes alone becomes "", the hive itself.
    if (HasControlCharacter(path) || path.find("\\\\") != std::string_view::npos)
        return std::nullopt;
    return std::string(path);
}

bool IsValidValueName(std::string_view name) {
    return !HasControlCharacter(name);
}

// Expects a path in the form NormaliseKeyPath gives. The pointer leads into keys, so adding or
// removing a key can leave it dangling.
const SettingsKey* SettingsTree::FindKey(std::string_view path) const {
    for (const SettingsKey& key : keys)
        if (SameSettingName(key.path, path))
            return &key;
    return nullptr;
}

SettingsKey& SettingsTree::AddKey(std::string_view path) {
    for (SettingsKey& key : keys)
        if (SameSettingName(key.path, path))
            return key;
    // Appending may move the keys, so references and pointers to them taken earlier must not be
    // used afterwards.
    keys.push_back({std::string(path), {}});
    return keys.back();
}

bool SettingsTree::KeyExists(std::string_view path) const {
    // The hive itself exists even while the tree has no keys.
    if (path.empty())
        return true;
    // A key below path starts with it and has a separator next: for Software\DEZO, Software\DEZO\X
    // counts and Software\DEZO2 does not. A parent thus exists even when only its subkey is
    // listed.
    for (const SettingsKey& key : keys)
        if (SameSettingName(key.path, path) ||
            (key.path.size() > path.size() && key.path[path.size()] == '\\' &&
             StartsWithName(key.path, path)))
            return true;
    return false;
}

bool SettingsTree::RemoveKey(std::string_view path) {
    size_t before = keys.size();
    // An empty path names the hive and removes every key. Otherwise a key goes on the same test
    // that KeyExists uses.
    std::erase_if(keys, [&](const SettingsKey& key) {
        return path.empty() || SameSettingName(key.path, path) ||
               (key.path.size() > path.size() && key.path[path.size()] == '\\' &&
                StartsWithName(key.path, path));
    });
    return keys.size() != before;
}

const SettingValue* SettingsTree::FindValue(std::string_view path, std::string_view name) const {
    if (const SettingsKey* key = FindKey(path))
        for (const SettingsEntry& entry : key->values)
            if (SameSettingName(entry.name, name))
                return &entry.value;
    return nullptr;
}

bool SettingsTree::SetValue(std::string_view path, std::string_view name,
                            const SettingValue& value) {
    SettingsKey& key = AddKey(path);
    for (SettingsEntry& entry : key.values)
        if (SameSettingName(entry.name, name)) {
            // Storing an equal value reports no change. A key that AddKey has just made holds no
            // entries, so creating one ends in true.
            if (entry.value == value)
                return false;
            entry.value = value;
            return true;
        }
    key.values.push_back({std::string(name), value});
    return true;
}

// The key stays in the tree even when its last value is removed.
bool SettingsTree::RemoveValue(std::string_view path, std::string_view name) {
    for (SettingsKey& key : keys)
        if (SameSettingName(key.path, path))
            return std::erase_if(key.values, [&](const SettingsEntry& e) {
                       return SameSettingName(e.name, name);
                   }) > 0;
    return false;
}

SettingsTree ParseSettingsFile(std::string_view text, Hive hive, std::vector<std::string>& errors) {
    SettingsTree tree;
    TreeBuilder builder(tree);
    std::string_view hiveName = HiveName(hive);
    constexpr size_t kNoKey = SIZE_MAX;
    size_t current = kNoKey;  // key of the values that follow; none before the first key line
    bool skippingKey = false; // under a key line that was refused (already reported)
    auto fail = [&](size_t line, const std::string& why) {
        errors.push_back("line " + std::to_string(line) + ": " + why);
    };
    for (const Line& line : SplitLines(text)) {
        std::string_view s = line.text;
        if (s.empty() || s.front() == ';' || s.front() == '#')
            continue;
        // These header lines are accepted only before the first key line.
        if (current == kNoKey && !skippingKey &&
            (s == "REGEDIT4" || s == "Windows Registry Editor Version 5.00"))
            continue;
        if (s.front() == '[') {
            // Set before the checks, so that the values under a refused key line are skipped and
            // do not land in the previous key.
            current = kNoKey;
            skippingKey = true;
            if (s.back() != ']') {
                fail(line.number, "key line does not end in \"]\"");
                continue;
            }
            std::string_view path = s.substr(1, s.size() - 2);
            // The hive name must be followed by a separator or the end of the path, so a longer
            // word that merely begins with it is refused.
            if (!StartsWithName(path, hiveName) ||
                (path.size() > hiveName.size() && path[hiveName.size()] != '\\')) {
                fail(line.number, "key is not under " + std::string(hiveName));
                continue;
            }
            // The remainder still has its leading backslash, which NormaliseKeyPath strips; a line
            // with just the hive name gives the empty path.
            std::optional<std::string> normal = NormaliseKeyPath(path.substr(hiveName.size()));
            if (!normal) {
                fail(line.number, "key path has an empty part or a control character");
                continue;
            }
            current = builder.Key(*normal);
            skippingKey = false;
            continue;
        }
        if (skippingKey)
            continue;
        if (current == kNoKey) {
            fail(line.number, "value before the first [key] line");
            continue;
        }
        std::optional<std::string> name;
        if (s.front() == '@') {
            // Stored under the empty name, the same one that a quoted "" gives.
            name = "";
            s.remove_prefix(1);
        } else {
            // A line that does not start with a quote gives no name and is reported below.
            name = TakeQuoted(s);
        }
        s = Trim(s);
        if (!name || s.empty() || s.front() != '=') {
            fail(line.number, "expected \"name\"=value");
            continue;
        }
        if (!IsValidValueName(*name)) {
            fail(line.number, "value name has a control character");
            continue;
        }
        std::string why;
        std::optional<SettingValue> value = ParseData(Trim(s.substr(1)), why);
        if (!value) {
            fail(line.number, why);
            continue;
        }
        builder.Set(current, *name, std::move(*value));
    }
    return tree;
}

std::string FormatSettingsHeader(Hive hive) {
    // Starts with ";" and ends with a newline, so the parser skips it as a comment.
    return "; Halvix_Brio settings, " + std::string(HiveName(hive)) +
           ". Values: \"text\", dword:8 hex digits, hex:bytes, hex(type):bytes.\n";
}

std::string FormatSettingsKey(const SettingsKey& key, Hive hive) {
    std::string_view hiveName = HiveName(hive);
    // The 5 covers the line break and bracket before the hive name, the separator, and the bracket
    // and line break after the path. The 4 per entry covers two quotes, "=" and a line break.
    // Whatever is appended below must be counted here, or the writer runs past the buffer.
    size_t most = hiveName.size() + key.path.size() + 5;
    for (const SettingsEntry& entry : key.values)
        most += 2 * entry.name.size() + 4 + MostDataChars(entry.value);
    std::string text(most, '\0');
    TextWriter out(text.data());
    out += "\n[";
    out += hiveName;
    if (!key.path.empty())
        out += '\\';
    out += key.path;
    out += "]\n";
    for (const SettingsEntry& entry : key.values) {
        if (entry.name.empty())
            out += '@';
        else
            AppendQuoted(out, entry.name);
        out += '=';
        AppendData(out, entry.value);
        out += '\n';
    }
    // Cuts the text to what was written, dropping the unused rest of the estimate.
    text.resize(static_cast<size_t>(out.At() - text.data()));
    return text;
}

std::string FormatSettingsFile(const SettingsTree& tree, Hive hive) {
    std::string text = FormatSettingsHeader(hive);
    for (const SettingsKey& key : tree.keys)
        text += FormatSettingsKey(key, hive);
    return text;
}

} // namespace platform
