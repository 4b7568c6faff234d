/*
 * Reads the environment afresh on each call; the first non-empty variable alone decides the
 * locale, and with it the Russian test.
 */
#include "station/messageslocale.h"

#include <QByteArray>

namespace station {

QLocale MessagesLocale()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray name = qgetenv(var);
        // Set but empty counts as unset: with LC_ALL and LC_MESSAGES empty, LANG=ru_RU.UTF-8 still
        // gives Russian.
        if (name.isEmpty())
            continue;
        if (name == "C" || name == "POSIX" || name.startsWith("C."))
            return QLocale::c();
        return QLocale(QString::fromLatin1(name));
    }
    return QLocale::c();
}

bool MessagesInRussian() { return MessagesLocale().language() == QLocale::Russian; }

} // namespace station
