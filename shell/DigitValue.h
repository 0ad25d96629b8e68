// The value of one digit in the bases up to 16 ("0"-"9", "a"-"f", "A"-"F").
#pragma once

namespace shell {

// 99, above every base, for a character that is no such digit.
inline int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

} // namespace shell
