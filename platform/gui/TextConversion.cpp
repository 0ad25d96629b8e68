#include "platform/gui/TextConversion.h"

#include "platform/Utf8.h"

namespace platform {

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
