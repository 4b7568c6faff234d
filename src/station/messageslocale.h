// The language of a program's own messages: the one the C library would take
// them in (LC_ALL, then LC_MESSAGES, then LANG), so the station's programs and
// tools speak as every other program in that terminal or session does.
#pragma once

#include <QLocale>

namespace station {

// C or POSIX (and no setting at all) is the source language, English,
// whatever LANGUAGE says.
QLocale MessagesLocale();

// Russian messages, else English.
bool MessagesInRussian();

} // namespace station
