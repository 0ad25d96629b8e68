/*
 * Consumes comma-separated skin entries from the front: each TakeField call shortens the caller's
 * string, so calls must follow the order of the fields.
 */
#include "shell/SkinFields.h"

#include <climits>

QString TakeField(QString& entry) {
    qsizetype comma = entry.indexOf(QLatin1Char(','));
    if (comma < 0)
        return entry;
    QString field = entry.left(comma);
    entry = entry.mid(comma + 1).trimmed();
    return field;
}

// Each field is taken in its own statement because C++ leaves the order of argument evaluation
// unspecified. A short entry such as "10,20,30" repeats its last field: w and h both become 30.
WinRect ParseRect(QString& entry) {
    int x = SkinAtoi(TakeField(entry));
    int y = SkinAtoi(TakeField(entry));
    int w = SkinAtoi(TakeField(entry));
    int h = SkinAtoi(TakeField(entry));
    return WinRectFromXywh(x, y, w, h);
}

int SkinAtoi(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                     text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Stopping past INT_MAX + 1 keeps value from overflowing, yet lets "-2147483648" through
        // exactly.
        if (value > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool FlagIs(const QString& field, char letter) {
    return !field.isEmpty() && field[0] == QLatin1Char(letter);
}
