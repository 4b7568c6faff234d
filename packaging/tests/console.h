// Reading what a program under test shows on its (pseudo-)terminal.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <unistd.h>

namespace packaging_testing {

// Adds the console's output to `output` until it shows TEXT for the
// COUNT-th time; false when the program ends or the time runs out first.
inline bool waitForText(QProcess& p, QString& output, const QString& text, int count = 1, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        output += QString::fromUtf8(p.readAll());
        if (output.count(text) >= count)
            return true;
        if (p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(100);
    }
    return false;
}

// The start of a command line that runs the rest as an ordinary user: under
// root as "nobody" (cage and the kiosk refuse root), else as oneself.
inline QStringList asOrdinaryUser()
{
    if (::geteuid() != 0)
        return {};
    return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

} // namespace packaging_testing
