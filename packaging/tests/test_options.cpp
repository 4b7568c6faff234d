// --help and --version of every program the package installs: answered
// before anything else (no station started, no folder looked for, no menu
// run, no refusal of root), on standard output, in the locale's language.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Checks what each program prints by running it as a child process: once with --version, then once
// with --help per locale. run() starts the program with a single option and packs its exit status
// and both output streams into an Outcome, which the test compares with the expected text. Runs
// share no state, so their order does not matter.
struct Outcome {
    int status = -1;
    QString out, err;
};

Outcome run(const QString& program, const QString& option, const QString& lang)
{
    QProcess p;
    // Starts out empty, so the child gets only the variables inserted here and the caller's own
    // locale or settings cannot sway the result.
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("LANG", lang);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Nothing configured: a launcher that looked for its folder would fail.
    env.insert("ZULT_STATION_CONFIG_DIRS", "");
    p.setProcessEnvironment(env);
    p.start(program, {option});
    Outcome r;
    // A program that cannot start or runs past 20 seconds leaves status at -1, as a crash does, so
    // the caller's comparison with 0 fails.
    if (!p.waitForFinished(20000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

TEST(ProgramOptions, HelpAndVersionComeFirstAndFollowTheLocale)
{
    const struct Program {
        const char* name;
        const char* path;
    } programs[] = {
        {"zult-station", ZULT_STATION},           {"kimtool", ZULT_KIMTOOL},
        {"zult-station-launch", ZULT_LAUNCHER},   {"zult-station-kiosk", ZULT_KIOSK},
        {"zult-station-endofday", ZULT_ENDOFDAY},
    };
    const QString version = QStringLiteral(ZULT_VERSION);
    for (const Program& p : programs) {
        const QString name = QString::fromLatin1(p.name);
        const Outcome v = run(p.path, "--version", "C.UTF-8");
        EXPECT_EQ(v.status, 0) << p.name << v.err.toStdString();
        // Compared whole, so an extra line or a missing final newline fails.
        EXPECT_TRUE(v.out == name + " " + version + "\n" || v.out == name + " (zult-station) " + version + "\n")
            << p.name << ": " << v.out.toStdString();
        for (const char* lang : {"ru_RU.UTF-8", "C.UTF-8", "en_GB.UTF-8"}) {
            const Outcome h = run(p.path, "--help", lang);
            EXPECT_EQ(h.status, 0) << p.name << " " << lang << h.err.toStdString();
            EXPECT_TRUE(h.err.isEmpty()) << p.name << " " << lang << ": " << h.err.toStdString();
            EXPECT_TRUE(h.out.contains(name)) << p.name << ": " << h.out.toStdString();
            const bool russian = QString(lang).startsWith("ru");
            // Works both ways: Russian help must contain Cyrillic, and a single such letter under
            // C or en_GB fails.
            EXPECT_EQ(h.out.contains(QRegularExpression("[А-Яа-я]")), russian)
                << p.name << " " << lang << ": " << h.out.toStdString();
            EXPECT_TRUE(h.out.contains(russian ? "Использование" : "Usage", Qt::CaseInsensitive))
                << p.name << " " << lang << ": " << h.out.toStdString();
        }
    }
}

} // namespace
