#include "platform/gui/TextConversion.h"

namespace platform {
namespace {

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::string WideToNarrow(QStringView text, qsizetype count) {
    qsizetype length = text.size();
    if (count < 0) {
        qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0)
            length = nul;
    } else if (count < length) {
        length = count;
    }
    std::string out;
    out.reserve(static_cast<size_t>(length));
    for (qsizetype i = 0; i < length; ++i) {
        char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            out += kNarrowDefaultChar;
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

QString NarrowToWide(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace platform
