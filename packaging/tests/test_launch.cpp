// The launcher that starts the station in its configured station folder:
// which folder it picks, what it refuses and that a refusal starts nothing.
// Real files in a temporary tree; the station is a stand-in script next to
// a copy of the launcher that records the folder it was started in.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
    QString startedIn;                       // working directory of the station, empty if not started
    QString scale;                           // QT_SCALE_FACTOR the station was started with
    QString recordingDevice, playbackDevice; // the preferred devices passed on ("-": unset)
};

void writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path();
        QFile launcher(QStringLiteral(ZULT_LAUNCHER));
        ASSERT_TRUE(launcher.exists()) << "configure the build first";
        QDir().mkpath(base + "/bin");
        ASSERT_TRUE(launcher.copy(base + "/bin/zult-station-launch"));
        writeFile(
            base + "/bin/zult-station",
            "#!/bin/sh\n[ \"${1:-}\" = --check ] && exit 0\n"
            "if [ \"${1:-}\" = --screen-size ]; then [ -n \"${FAKE_SCREEN:-}\" ] || exit 1; echo \"$FAKE_SCREEN\"; exit 0; fi\n"
            "pwd -P > \"$ZULT_FAKE_OUT\"\necho \"$#\" >> \"$ZULT_FAKE_OUT\"\n"
            "echo \"${QT_SCALE_FACTOR:-}\" >> \"$ZULT_FAKE_OUT\"\n"
            "echo \"${ZULT_RECORDING_DEVICE--}\" >> \"$ZULT_FAKE_OUT\"\n"
            "echo \"${ZULT_PLAYBACK_DEVICE--}\" >> \"$ZULT_FAKE_OUT\"\n",
            true);
        station = makeStation("station");
    }

    // A station folder holding materials.
    QString makeStation(const QString& name)
    {
        const QString dir = base + "/" + name;
        QDir().mkpath(dir);
        writeFile(dir + "/kim.zult", "materials");
        return QDir(dir).canonicalPath();
    }

    void userConfig(const QByteArray& text) { writeFile(base + "/user/station-dir", text); }
    void systemConfig(const QByteArray& text) { writeFile(base + "/system/station-dir", text); }

    Result run(const QStringList& args, const QString& program = QString(), const QStringList& extraEnv = {})
    {
        QProcess p;
        QProcessEnvironment env;
        env.insert("PATH", path);
        env.insert("LANG", "ru_RU.UTF-8");
        for (const QString& e : extraEnv)
            env.insert(e.section('=', 0, 0), e.section('=', 1));
        env.insert("HOME", base + "/home");
        env.insert("ZULT_STATION_CONFIG_DIRS", base + "/user:" + base + "/system");
        env.insert("ZULT_LAUNCH_NO_DIALOG", "1");
        env.insert("ZULT_FAKE_OUT", base + "/started");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(base);
        QFile::remove(base + "/started");
        p.start(program.isEmpty() ? base + "/bin/zult-station-launch" : program, args);
        EXPECT_TRUE(p.waitForFinished(10000));
        Result r;
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        QFile started(base + "/started");
        if (started.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(started.readAll()).split('\n');
            r.startedIn = lines.value(0);
            EXPECT_EQ(lines.value(1), "0") << "the station takes no arguments";
            r.scale = lines.value(2);
            r.recordingDevice = lines.value(3);
            r.playbackDevice = lines.value(4);
        }
        return r;
    }

    QTemporaryDir tmp;
    QString base;
    QString station;
    QString path = QStringLiteral("/usr/bin:/bin");
};

// The launcher asks the real station's check before it starts it: a
// truncated materials file is refused with the Russian message and the
// station's own, and nothing is written into the station folder.
TEST_F(Launcher, RefusesMaterialsTheStationCannotUseBeforeItStarts)
{
    QDir().mkpath(base + "/real");
    ASSERT_TRUE(QFile::copy(base + "/bin/zult-station-launch", base + "/real/zult-station-launch"));
    ASSERT_TRUE(QFile::link(QStringLiteral(ZULT_STATION), base + "/real/zult-station"));
    QFile demo(QStringLiteral(ZULT_DEMO_MATERIALS));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QByteArray whole = demo.readAll();

    const QString folder = makeStation("truncated");
    writeFile(folder + "/kim.zult", whole.left(whole.size() / 2));
    Result r = run({folder}, base + "/real/zult-station-launch");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("станция не запущена: файл материалов %1/kim.zult не прошёл "
                                                 "проверку станции. Сообщение станции: Stream read error")
                                   .arg(folder)))
        << r.err.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"kim.zult"})
        << "nothing written beside it";

    writeFile(folder + "/kim.zult", whole);
    r = run({"--check", folder}, base + "/real/zult-station-launch");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"kim.zult"});
}

// Where the folder comes from, in order of precedence.
TEST_F(Launcher, PicksTheFolderFromArgumentThenUserThenSystemConfig)
{
    const QString other = makeStation("other");
    const QString third = makeStation("third");

    systemConfig(third.toUtf8() + "\n");
    Result r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.startedIn, third) << "system-wide file alone";

    userConfig(other.toUtf8() + "\n");
    r = run({});
    EXPECT_EQ(r.startedIn, other) << "the user's file wins over the system-wide one";

    r = run({station});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.startedIn, station) << "an argument wins over both files";
}

// What a technician may really leave in a config file.
TEST_F(Launcher, ReadsTheFirstPathLineOfAConfigFile)
{
    const QString spaced = makeStation("папка с пробелами");
    struct Case {
        const char* what;
        QByteArray text;
        QString expected;
    } cases[] = {
        {"comments and blank lines before the path", "# comment\n\n   \n" + station.toUtf8() + "\n", station},
        {"blanks around the path", "  \t" + station.toUtf8() + "  \n", station},
        {"Windows line ends", "# c\r\n" + station.toUtf8() + "\r\n", station},
        {"no final line end", station.toUtf8(), station},
        {"spaces and Cyrillic in the path", spaced.toUtf8() + "\n", spaced},
        {"only the first path counts", station.toUtf8() + "\n" + spaced.toUtf8() + "\n", station},
    };
    for (const Case& c : cases) {
        systemConfig(c.text);
        const Result r = run({});
        EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err.toStdString();
        EXPECT_EQ(r.startedIn, c.expected) << c.what;
    }
}

TEST_F(Launcher, AUserFileWithoutAPathFallsBackToTheSystemFile)
{
    userConfig("# nothing configured here\n\n");
    systemConfig(station.toUtf8() + "\n");
    const Result r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.startedIn, station);
}

// The preferred headset: a part of its name per direction, the user's file
// before the system's, passed on to the station as one line of text.
TEST_F(Launcher, PassesThePreferredDevicesFromTheConfigFiles)
{
    systemConfig(station.toUtf8() + "\n");
    writeFile(base + "/system/recording-device", "# the exam headset\n  USB Headset  \n");
    writeFile(base + "/system/playback-device", "Jabra\n");
    writeFile(base + "/user/playback-device", "\n# none here\n");
    Result r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.recordingDevice, "USB Headset");
    EXPECT_EQ(r.playbackDevice, "Jabra") << "a user file without a line leaves the system's";
    writeFile(base + "/user/playback-device", "Гарнитура; $(rm -rf /) \"x\"\n");
    r = run({});
    EXPECT_EQ(r.playbackDevice, QString::fromUtf8("Гарнитура; $(rm -rf /) \"x\"")) << "text, never run";

    QFile::remove(base + "/system/recording-device");
    QFile::remove(base + "/user/playback-device");
    QFile::remove(base + "/system/playback-device");
    r = run({});
    EXPECT_EQ(r.recordingDevice, "-") << "nothing configured: nothing passed";
    EXPECT_EQ(r.playbackDevice, "-");

    struct Case {
        QByteArray line;
        const char* message;
    } bad[] = {{"USB\tHeadset\n", "управляющие символы"}, {QByteArray(201, 'x') + "\n", "длиннее 200 байт"}};
    for (const Case& c : bad) {
        writeFile(base + "/system/recording-device", c.line);
        r = run({});
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(base + "/system/recording-device")) << r.err.toStdString();
        EXPECT_TRUE(r.startedIn.isEmpty());
    }
}

// Every refusal names the problem and starts nothing: a station started in
// the wrong folder would record answers where nobody collects them.
TEST_F(Launcher, RefusesABadFolderWithAMessageAndStartsNothing)
{
    writeFile(base + "/plain-file", "x");
    QDir().mkpath(base + "/empty");
    struct Case {
        const char* what;
        QStringList args;
        QByteArray systemFile; // empty: none
        const char* message;
    } cases[] = {
        {"nothing configured", {}, {}, "не задана папка станции"},
        {"config with comments only", {}, "# /srv/x\n", "не задана папка станции"},
        {"relative path in a config", {}, "station\n", "полным путём"},
        {"relative path as argument", {"station"}, {}, "полным путём"},
        {"empty argument", {""}, {}, "пустой строкой"},
        {"missing folder", {base + "/missing"}, {}, "не существует"},
        {"a file, not a folder", {base + "/plain-file"}, {}, "не папка"},
        {"folder without materials", {base + "/empty"}, {}, "нет файла материалов kim.zult"},
        {"two arguments", {station, station}, {}, "не больше одного аргумента"},
    };
    for (const Case& c : cases) {
        QFile::remove(base + "/system/station-dir");
        if (!c.systemFile.isEmpty())
            systemConfig(c.systemFile);
        const Result r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.startedIn.isEmpty()) << c.what << ": started in " << r.startedIn.toStdString();
    }
}

TEST_F(Launcher, NamesTheConfigFilesItLookedAtWhenNothingIsConfigured)
{
    const Result r = run({});
    EXPECT_TRUE(r.err.contains(base + "/user/station-dir")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(base + "/system/station-dir")) << r.err.toStdString();
}

TEST_F(Launcher, RefusesAFolderItCannotWriteTo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    QFile::setPermissions(station, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const Result r = run({station});
    QFile::setPermissions(station, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("нет прав на запись"))) << r.err.toStdString();
    EXPECT_TRUE(r.startedIn.isEmpty());
}

TEST_F(Launcher, CheckOnlyPrintsTheFolderAndStartsNothing)
{
    systemConfig(station.toUtf8() + "\n");
    Result r = run({"--check"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), station);
    EXPECT_TRUE(r.startedIn.isEmpty());

    r = run({"--check", base + "/missing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.startedIn.isEmpty());
}

// The tools that read the answers ask only where the folder is: after the
// day, materials may have been taken away and the folder made read-only.
TEST_F(Launcher, FolderOnlyFindsTheFolderWithoutAskingForMaterials)
{
    systemConfig(station.toUtf8() + "\n");
    QFile::remove(station + "/kim.zult");
    Result r = run({"--folder"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), station);
    EXPECT_TRUE(r.startedIn.isEmpty());
    EXPECT_EQ(run({"--check"}).exitCode, 1);

    r = run({"--folder", base + "/missing"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("не существует"))) << r.err.toStdString();
}

// Started through a relative path or a symlink on PATH, it still starts the
// station installed beside it, not another one.
TEST_F(Launcher, StartsTheStationBesideItself)
{
    Result r = run({station}, "bin/zult-station-launch");
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.startedIn, station);

    // Without one beside it the launcher looks on PATH. Whether this machine
    // has the station installed must not decide the outcome, so PATH holds
    // only the tools the launcher itself runs.
    QFile::remove(base + "/bin/zult-station");
    const QString tools = base + "/tools";
    QDir().mkpath(tools);
    for (const char* tool : {"sed", "head", "dirname"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
        ASSERT_FALSE(found.isEmpty()) << tool;
        ASSERT_TRUE(QFile::link(found, tools + "/" + tool)) << tool;
    }
    path = tools;
    r = run({station});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8("не найдена программа zult-station"))) << r.err.toStdString();
    EXPECT_TRUE(r.startedIn.isEmpty());

    writeFile(tools + "/zult-station", "#!/bin/sh\npwd -P > \"$ZULT_FAKE_OUT\"\necho \"$#\" >> \"$ZULT_FAKE_OUT\"\n",
              true);
    r = run({station});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.startedIn, station) << "the one on PATH";
}

// The kiosk's request to fill the monitor: the largest factor at which the
// whole 1016 x 713 window fits the screen, whose size the station reports
// (a stand-in here; the real station's report is below).
TEST_F(Launcher, ScalesTheStationToFillTheScreenOnlyWhenAsked)
{
    struct Case {
        const char* size;
        QStringList env;
        const char* scale;
    } cases[] = {
        {"1920 1080", {"ZULT_LAUNCH_FILL_SCREEN=1"}, "1.5147"},
        {"1366 768", {"ZULT_LAUNCH_FILL_SCREEN=1"}, "1.0771"},
        {"1280 720", {"ZULT_LAUNCH_FILL_SCREEN=1"}, "1.0098"},
        {"1016 713", {"ZULT_LAUNCH_FILL_SCREEN=1"}, "1.0000"},
        {"2032 713", {"ZULT_LAUNCH_FILL_SCREEN=1"}, "1.0000"},
        {"800 600", {"ZULT_LAUNCH_FILL_SCREEN=1"}, "0.7874"},
        {"1920 1080", {}, ""},                                                  // a desktop: as designed
        {"1920 1080", {"ZULT_LAUNCH_FILL_SCREEN=1", "QT_SCALE_FACTOR=2"}, "2"}, // set by hand: kept
        {"", {"ZULT_LAUNCH_FILL_SCREEN=1"}, ""},                                // no size known
        {"1920x1080", {"ZULT_LAUNCH_FILL_SCREEN=1"}, ""},                       // not a size
    };
    for (const Case& c : cases) {
        QStringList env = c.env;
        env << QStringLiteral("FAKE_SCREEN=") + c.size;
        const Result r = run({station}, QString(), env);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.scale, QString::fromLatin1(c.scale)) << c.size << " " << c.env.join(' ').toStdString();
    }
}

// The real station reads its screen through Qt: the offscreen platform's
// 800 x 800 gives the factor at which 1016 x 713 fits its width.
TEST_F(Launcher, TheRealStationReportsItsScreen)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QT_SCALE_FACTOR");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZULT_STATION), {"--screen-size"});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), "800 800\n");
}

// For the kiosk, which cannot learn it from cage, the launcher writes the
// station's exit status, whatever it is, once the station has ended.
TEST_F(Launcher, WritesTheStationsExitStatusWhereTheKioskAsks)
{
    const QString file = base + "/status";
    for (const char* status : {"0", "5", "7"}) {
        writeFile(base + "/bin/zult-station",
                  QByteArray("#!/bin/sh\n[ \"${1:-}\" = --check ] && exit 0\nexit ") + status + "\n", true);
        QFile::remove(file);
        const Result r = run({station}, QString(), {"ZULT_LAUNCH_STATUS_FILE=" + file});
        EXPECT_EQ(r.exitCode, QByteArray(status).toInt()) << r.err.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << status;
        EXPECT_EQ(f.readAll(), QByteArray(status) + "\n");
    }
}

} // namespace
