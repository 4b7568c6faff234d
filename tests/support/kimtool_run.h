// Running the built tools as a user would, for the tests of their commands.
// KIMTOOL_PATH is defined by kimtool's test targets.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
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

// Runs a built program to its end in the given environment.
inline ToolRun runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                       const QString& stdoutFile = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(program, args);
    p.waitForFinished(120000);
    ToolRun r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs a built program to its end in this process's environment.
inline ToolRun runTool(const QString& program, const QStringList& args)
{
    return runTool(program, args, QProcessEnvironment::systemEnvironment());
}

#ifdef KIMTOOL_PATH
struct ToolSetting {
    // Environment variables set ("NAME=value") or, without "=", removed.
    // The messages are English unless a case sets a locale of its own.
    QStringList env;
    QString stdoutFile; // instead of reading stdout
};

inline ToolRun kimtool(const QStringList& args, const ToolSetting& setting = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"LANGUAGE", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(v));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    for (const QString& e : setting.env) {
        const qsizetype eq = e.indexOf('=');
        if (eq < 0)
            env.remove(e);
        else
            env.insert(e.left(eq), e.mid(eq + 1));
    }
    return runTool(QStringLiteral(KIMTOOL_PATH), args, env, setting.stdoutFile);
}
#endif

} // namespace testing_support
