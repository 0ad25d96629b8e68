// The field rules of skin entries: comma-separated fields read one at a time,
// numbers read like atoi, flags that look at the first character only.
#pragma once

#include "shell/SkinGeometry.h"

#include <QString>

// Takes the next field from an entry: the text before the first comma,
// unchanged (blanks before the comma stay in it); the rest of the entry is
// then trimmed at both ends. With no comma left the whole remaining text is
// the field and the entry stays as it is, so every further field repeats it.
QString TakeField(QString& entry);

// Four fields x, y, width, height as a rectangle (right = x + width).
WinRect ParseRect(QString& entry);

// atoi: leading blanks and a sign, digits up to the first non-digit, 0 when
// there are none; values beyond the int range saturate.
int SkinAtoi(const QString& text);

// True when the field's first character is the given (upper-case) letter.
bool FlagIs(const QString& field, char letter);
