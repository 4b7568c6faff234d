// List numbers as word processors show them: a level's number style
// (\levelnfc) applied to a counter value.
#pragma once

#include <QString>

namespace rtf {

// The number style codes a list level may carry.
enum ListNumberStyle : int {
    NfcDecimal = 0,
    NfcUpperRoman = 1,
    NfcLowerRoman = 2,
    NfcUpperLetter = 3,
    NfcLowerLetter = 4,
    NfcOrdinal = 5,      // 1st, 2nd
    NfcCardinalText = 6, // One, Two
    NfcOrdinalText = 7,  // First, Second
    NfcDecimalZero = 22, // 01, 02
    NfcBullet = 23,      // the level text is the bullet itself
    NfcRussianLower = 58,
    NfcRussianUpper = 59,
    NfcNone = 255,
};

// value as the style writes it; styles we do not know show decimal digits,
// so that an item keeps a visible number rather than none.
QString formatListNumber(int value, int style);

} // namespace rtf
