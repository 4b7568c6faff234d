// Running the built kimtool as a user would, for the tests of its commands.
// KIMTOOL_PATH is defined by the test target.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing_support {

struct ToolRun {
    int status = -1;
    QString out;
    QString err;
    // The station's message of a failing command stands on the last line.
    QString lastErrLine() const
    {
        const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }
};

inline ToolRun kimtool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(KIMTOOL_PATH), args);
    p.waitForFinished(60000);
    ToolRun r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace testing_support
