// The installed tree, made by `cmake --install` of this build into a staging
// folder (DESTDIR): what a menu, a kiosk session and the launcher need is
// there and points at each other, and nothing leads back into the build.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The value of KEY in the [Desktop Entry] group, read by hand: QSettings
// would take the ";" lists and the escapes of the format apart differently.
QString desktopValue(const QString& text, const QString& key)
{
    bool inEntry = false;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith('['))
            inEntry = line.trimmed() == "[Desktop Entry]";
        else if (inEntry && line.startsWith(key + "="))
            return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        stage = new QTemporaryDir;
        ASSERT_TRUE(stage->isValid());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DESTDIR", stage->path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(ZULT_CMAKE_COMMAND), {"--install", QStringLiteral(ZULT_BINARY_DIR)});
        ASSERT_TRUE(p.waitForFinished(120000));
        installLog = QString::fromUtf8(p.readAll());
        installStatus = p.exitCode();
    }
    static void TearDownTestSuite()
    {
        delete stage;
        stage = nullptr;
    }

    void SetUp() override { ASSERT_EQ(installStatus, 0) << installLog.toStdString(); }

    static QString prefixed(const QString& relative)
    {
        return stage->path() + QStringLiteral(ZULT_INSTALL_PREFIX) + "/" + relative;
    }
    static QString bin(const QString& name) { return prefixed(QStringLiteral(ZULT_INSTALL_BINDIR) + "/" + name); }
    static QString data(const QString& relative)
    {
        return prefixed(QStringLiteral(ZULT_INSTALL_DATADIR) + "/" + relative);
    }

    static inline QTemporaryDir* stage = nullptr;
    static inline QString installLog;
    static inline int installStatus = -1;
};

TEST_F(Installed, ProgramsAreInBinAndExecutable)
{
    for (const char* name : {"zult-station", "kimtool", "zult-answers", "zult-station-launch", "zult-station-kiosk",
                             "zult-station-endofday"}) {
        const QFileInfo info(bin(name));
        EXPECT_TRUE(info.isFile()) << name;
        EXPECT_TRUE(info.isExecutable()) << name;
    }
}

// A menu entry whose program or icon is missing shows nothing or fails
// silently when clicked.
TEST_F(Installed, DesktopEntriesNameInstalledProgramsAndIcon)
{
    struct Entry {
        QString file;
        bool hasIcon;
    } entries[] = {
        {data("applications/zult-station.desktop"), true},
        {data("wayland-sessions/zult-station-kiosk.desktop"), false},
    };
    for (const Entry& e : entries) {
        const QString text = readText(e.file);
        ASSERT_FALSE(text.isEmpty()) << e.file.toStdString();
        EXPECT_EQ(desktopValue(text, "Type"), "Application") << e.file.toStdString();
        const QString program = desktopValue(text, "Exec").section(' ', 0, 0);
        EXPECT_TRUE(QFileInfo(bin(program)).isExecutable())
            << e.file.toStdString() << ": Exec " << program.toStdString();
        if (e.hasIcon) {
            const QString icon = desktopValue(text, "Icon");
            const QString svg = readText(data("icons/hicolor/scalable/apps/" + icon + ".svg"));
            EXPECT_TRUE(svg.contains("<svg")) << "icon " << icon.toStdString();
            EXPECT_EQ(desktopValue(text, "Terminal"), "false");
        }
    }
}

// The station reads only kim.zult at run time (its pictures are drawn by
// the program); the demo materials ship for a trial run.
TEST_F(Installed, DemoMaterialsAreInstalled) { EXPECT_GT(QFileInfo(data("zult-station/demo/kim.zult")).size(), 0); }

// The guides and the README installed with every page and picture they link
// to, so that the links work in the doc folder as in the sources.
TEST_F(Installed, EveryLinkOfTheInstalledGuidesLeadsToAnInstalledFile)
{
    const QString docs = prefixed(QStringLiteral(ZULT_INSTALL_DOCDIR));
    const QStringList pages = {"README.md",
                               "docs/organiser-guide.ru.md",
                               "docs/install-kiosk.ru.md",
                               "docs/materials-authoring.md",
                               "docs/ARCHITECTURE.md",
                               "docs/PERFORMANCE.md"};
    const QRegularExpression link(QStringLiteral(R"(\]\(([^)#\s]+)(#[^)]*)?\))"));
    int links = 0;
    for (const QString& page : pages) {
        const QString path = docs + "/" + page;
        const QString text = readText(path);
        ASSERT_FALSE(text.isEmpty()) << page.toStdString() << " is not installed";
        for (auto m = link.globalMatch(text); m.hasNext();) {
            const QString target = m.next().captured(1);
            if (target.contains(QStringLiteral("://")))
                continue;
            ++links;
            EXPECT_TRUE(QFileInfo::exists(QFileInfo(path).absolutePath() + "/" + target))
                << page.toStdString() << " links to " << target.toStdString();
        }
    }
    EXPECT_GT(links, 15) << "the README's screenshots among them";
}

// The file the launcher reads system-wide must be the one installed, and a
// fresh install must not point the station anywhere on its own.
TEST_F(Installed, LauncherLooksForTheInstalledSystemFile)
{
    const QString systemFile = QStringLiteral(ZULT_INSTALL_FULL_SYSCONFDIR) + "/zult-station/station-dir";
    const QString installed = stage->path() + systemFile;
    ASSERT_TRUE(QFileInfo::exists(installed));
    const QStringList lines = readText(installed).split('\n');
    for (const QString& line : lines)
        EXPECT_TRUE(line.trimmed().isEmpty() || line.trimmed().startsWith('#'))
            << "configured by default: " << line.toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess p;
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", home.path());
    env.insert("ZULT_LAUNCH_NO_DIALOG", "1");
    p.setProcessEnvironment(env);
    p.start(bin("zult-station-launch"), {"--check"});
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains(systemFile)) << err.toStdString();
    EXPECT_TRUE(err.contains(home.path() + "/.config/zult-station/station-dir")) << err.toStdString();
}

TEST_F(Installed, LauncherAcceptsAFolderWithTheInstalledDemo)
{
    QTemporaryDir station;
    ASSERT_TRUE(station.isValid());
    ASSERT_TRUE(QFile::copy(data("zult-station/demo/kim.zult"), station.filePath("kim.zult")));
    QProcess p;
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    p.setProcessEnvironment(env);
    p.start(bin("zult-station-launch"), {"--check", station.path()});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// An installed program that still looks for libraries in the build folder
// works on the build machine and nowhere else.
TEST_F(Installed, ProgramsDoNotSearchTheBuildFolder)
{
    for (const char* name : {"zult-station", "kimtool", "zult-answers"}) {
        QProcess p;
        p.start("readelf", {"-d", bin(name)});
        ASSERT_TRUE(p.waitForFinished(10000));
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            GTEST_SKIP() << "readelf is not available";
        for (const QString& line : QString::fromUtf8(p.readAll()).split('\n')) {
            if (line.contains("RPATH") || line.contains("RUNPATH")) {
                EXPECT_FALSE(line.contains(QStringLiteral(ZULT_BINARY_DIR))) << name << ": " << line.toStdString();
            }
        }
    }
}

} // namespace
