// Windows-1251, the code page of every text of the materials.
#pragma once

#include <QtGlobal>

namespace materials::cp1251 {

// The Unicode character of one byte.
char16_t toUnicode(quint8 byte);
// The byte of one Unicode code point; '?' when the code page has none.
quint8 fromUnicode(char32_t cp);

} // namespace materials::cp1251
