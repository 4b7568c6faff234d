#include "ui/journal.h"

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <unistd.h>

namespace ui::journal {

void Write(Priority priority, const QString& text)
{
    QString line = text;
    line.replace(QStringLiteral("\n\r"), QStringLiteral("\n"))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(u'\r', u'\n');
    line = line.split(u'\n', Qt::SkipEmptyParts).join(QStringLiteral(" / "));
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    QByteArray out = terminal ? QByteArrayLiteral("zult-station: ")
                              : '<' + QByteArray::number(int(priority)) + '>';
    out += line.toUtf8() + '\n';
    // One write a line, so lines from different threads never mix; a journal
    // that is gone costs the station nothing.
    const char* p = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

} // namespace ui::journal
