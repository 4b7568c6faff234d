/*
 * Turns a counter value into the text of a list number. formatListNumber picks a helper by the
 * style code, and the helpers are pure functions that share no state. A value that a style cannot
 * express, such as zero in Roman numerals, comes out as decimal digits. Only the bullet and none
 * styles give an empty string.
 */
#include "rtf/listnumber.h"

#include <array>

namespace rtf {

namespace {

QString roman(int value, bool upper)
{
    // Beyond 3999 there is no plain Roman form: digits, as word processors fall back to.
    if (value <= 0 || value > 3999)
        return QString::number(value);
    // Greedy from the largest part down, so the order must stay descending. The subtractive pairs
    // are parts of their own: 1994 gives m, cm, xc, iv.
    static constexpr std::array<std::pair<int, const char*>, 13> parts = {{
        {1000, "m"},
        {900, "cm"},
        {500, "d"},
        {400, "cd"},
        {100, "c"},
        {90, "xc"},
        {50, "l"},
        {40, "xl"},
        {10, "x"},
        {9, "ix"},
        {5, "v"},
        {4, "iv"},
        {1, "i"},
    }};
    QString out;
    for (const auto& [n, s] : parts)
        while (value >= n) {
            out += QLatin1String(s);
            value -= n;
        }
    return upper ? out.toUpper() : out;
}

// a..z, then aa..zz, aaa..: the letter repeated, as word processors count on.
QString letters(int value, const QString& alphabet)
{
    // Zero and below have no letter, and would make the index below negative.
    if (value <= 0)
        return QString::number(value);
    const int n = int(alphabet.size());
    // With 26 letters, 26 is one z, 27 gives repeat 2 and index 0, thus aa, and 53 gives aaa.
    const int repeat = (value - 1) / n + 1;
    // Bounds the length of the string: with 26 letters, 1664 is still 64 times z, and 1665 turns
    // to digits.
    if (repeat > 64)
        return QString::number(value);
    return QString(repeat, alphabet[(value - 1) % n]);
}

QString ordinalSuffix(int value)
{
    // 11 to 13 take th whatever their last digit, also within larger numbers: 112th, but 121st.
    const int tens = value % 100;
    if (tens >= 11 && tens <= 13)
        return QStringLiteral("th");
    switch (value % 10) {
    case 1:
        return QStringLiteral("st");
    case 2:
        return QStringLiteral("nd");
    case 3:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

QString englishWords(int value, bool ordinal)
{
    static const char* const ones[] = {"zero",     "one",     "two",     "three",     "four",     "five",    "six",
                                       "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
                                       "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    static const char* const onesOrd[] = {"zeroth",    "first",     "second",      "third",      "fourth",
                                          "fifth",     "sixth",     "seventh",     "eighth",     "ninth",
                                          "tenth",     "eleventh",  "twelfth",     "thirteenth", "fourteenth",
                                          "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
    static const char* const tens[] = {"",      "",      "twenty",  "thirty", "forty",
                                       "fifty", "sixty", "seventy", "eighty", "ninety"};
    static const char* const tensOrd[] = {"",         "",         "twentieth",  "thirtieth", "fortieth",
                                          "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
    // Keeps the table indexes in range; 100 becomes 100 or 100th.
    if (value < 0 || value > 99)
        return ordinal ? QString::number(value) + ordinalSuffix(value) : QString::number(value);
    QString out;
    if (value < 20) {
        out = QLatin1String(ordinal ? onesOrd[value] : ones[value]);
    } else if (value % 10 == 0) {
        // A round ten has no ones word to carry the ordinal ending, so the tens word does: 30 is
        // Thirtieth.
        out = QLatin1String(ordinal ? tensOrd[value / 10] : tens[value / 10]);
    } else {
        // Only the last word turns ordinal: 42 is Forty-two or Forty-second.
        out = QLatin1String(tens[value / 10]) + QLatin1Char('-') +
              QLatin1String(ordinal ? onesOrd[value % 10] : ones[value % 10]);
    }
    // Each branch above has put a word into out, so there is a first character.
    out[0] = out[0].toUpper();
    return out;
}

} // namespace

QString formatListNumber(int value, int style)
{
    switch (style) {
    case NfcUpperRoman:
        return roman(value, true);
    case NfcLowerRoman:
        return roman(value, false);
    case NfcUpperLetter:
        return letters(value, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    case NfcLowerLetter:
        return letters(value, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    // The Russian alphabet as lists count in it: without ё, й, ъ, ы, ь.
    case NfcRussianLower:
        return letters(value, QString::fromUtf8("абвгдежзиклмнопрстуфхцчшщэюя"));
    case NfcRussianUpper:
        return letters(value, QString::fromUtf8("АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЩЭЮЯ"));
    case NfcOrdinal:
        return QString::number(value) + ordinalSuffix(value);
    case NfcCardinalText:
        return englishWords(value, false);
    case NfcOrdinalText:
        return englishWords(value, true);
    case NfcDecimalZero:
        // Pads a single digit only: 7 is 07, 12 stays 12, and negative values get no zero.
        return value >= 0 && value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
    case NfcBullet:
    case NfcNone:
        return QString();
    default:
        return QString::number(value);
    }
}

} // namespace rtf
