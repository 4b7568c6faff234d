// Running the built tools as a user would, for the tests of their commands.
// KIMTOOL_PATH is defined by kimtool's test target.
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

// Runs a built program to its end; env replaces the environment when given.
inline ToolRun runTool(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env = QProcessEnvironment())
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(120000);
    ToolRun r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

#ifdef KIMTOOL_PATH
inline ToolRun kimtool(const QStringList& args) { return runTool(QStringLiteral(KIMTOOL_PATH), args); }
#endif

} // namespace testing_support
