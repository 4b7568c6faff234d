// The Debian package made from this build by CPack, looked at with dpkg-deb:
// the dependencies an exam room's machine needs, the files, the conffile.
// Installing and running it in a clean system is scripts/package-test.sh
// (root, network).
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Result {
    int status = -1;
    QString out;
};

Result run(const QString& program, const QStringList& args, const QString& dir = QString())
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    Result r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(240000))
        return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

TEST(DebianPackage, HoldsWhatAnExamRoomNeeds)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // The build's own CPack settings and install rules, without the build
    // step cpack would run first: a test must never rebuild the tree that
    // other tests are running from.
    const QString config = out.filePath("CPackTestConfig.cmake");
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("include(\"" ZULT_BINARY_DIR "/CPackConfig.cmake\")\n"
                "set(CPACK_INSTALL_CMAKE_PROJECTS \"\")\n"
                "set(CPACK_INSTALL_SCRIPTS \"" ZULT_BINARY_DIR "/cmake_install.cmake\")\n");
    }
    const Result made = run(QStringLiteral(ZULT_CPACK_COMMAND), {"--config", config, "-G", "DEB", "-B", out.path()},
                            QStringLiteral(ZULT_BINARY_DIR));
    ASSERT_EQ(made.status, 0) << made.out.toStdString();
    const QStringList debs = QDir(out.path()).entryList({"zult-station_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << made.out.toStdString();
    const QString deb = out.filePath(debs.first());

    // Libraries come from dpkg-shlibdeps: if it did not run, they are missing
    // and the station would install on a machine where it cannot start.
    const QString depends = run("dpkg-deb", {"-f", deb, "Depends"}).out.trimmed();
    for (const char* need : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "libportaudio2", "libvorbisfile3", "zlib1g",
                             "vorbis-tools", "fonts-liberation", "fonts-urw-base35", "fonts-crosextra-carlito",
                             "fonts-crosextra-caladea"}) {
        const QRegularExpression re(QStringLiteral("(^|, )%1( |,|$)").arg(QRegularExpression::escape(need)));
        EXPECT_TRUE(re.match(depends).hasMatch()) << need << " missing from Depends: " << depends.toStdString();
    }

    // Paths in the package: the configured prefix and the system config
    // folder, nothing else (a stray absolute path would land anywhere).
    const QString prefix = QStringLiteral(ZULT_INSTALL_PREFIX);
    const QString sysconf = QStringLiteral(ZULT_INSTALL_FULL_SYSCONFDIR);
    QStringList files;
    for (const QString& line : run("dpkg-deb", {"-c", deb}).out.split('\n', Qt::SkipEmptyParts)) {
        QString path = line.section(' ', -1);
        if (path.startsWith("./"))
            path = path.mid(1);
        if (path.endsWith('/'))
            continue;
        files << path;
        EXPECT_TRUE(path.startsWith(prefix + "/") || path.startsWith(sysconf + "/")) << path.toStdString();
    }
    const QString bin = prefix + "/" + QStringLiteral(ZULT_INSTALL_BINDIR) + "/";
    const QString data = prefix + "/" + QStringLiteral(ZULT_INSTALL_DATADIR) + "/";
    for (const QString& f :
         {bin + "zult-station", bin + "kimtool", bin + "zult-answers", bin + "zult-station-launch",
          bin + "zult-station-kiosk", bin + "zult-station-endofday", data + "applications/zult-station.desktop",
          data + "icons/hicolor/scalable/apps/zult-station.svg", data + "wayland-sessions/zult-station-kiosk.desktop",
          data + "zult-station/demo/kim.zult", sysconf + "/zult-station/station-dir",
          prefix + "/" + QStringLiteral(ZULT_INSTALL_DOCDIR) + "/copyright",
          prefix + "/" + QStringLiteral(ZULT_INSTALL_DOCDIR) + "/changelog.Debian.gz"})
        EXPECT_TRUE(files.contains(f)) << "the package lacks " << f.toStdString();
    // A manual page for every program, English and Russian.
    for (const char* program :
         {"zult-station", "zult-station-launch", "zult-station-kiosk", "zult-station-endofday", "zult-answers", "kimtool"})
        for (const char* dir : {"man/man1/", "man/ru/man1/"})
            EXPECT_TRUE(files.contains(data + dir + program + ".1.gz")) << dir << program;
    // No dialog program: a kiosk never shows one, and zenity alone pulled in
    // GTK, WebKit and GStreamer.
    EXPECT_FALSE(depends.contains("zenity")) << depends.toStdString();

    // The room's station folder setting must survive an upgrade.
    const QString control = out.filePath("control");
    ASSERT_EQ(run("dpkg-deb", {"-e", deb, control}).status, 0);
    QFile conffiles(control + "/conffiles");
    ASSERT_TRUE(conffiles.open(QIODevice::ReadOnly)) << "no conffiles";
    EXPECT_TRUE(QString::fromUtf8(conffiles.readAll()).split('\n').contains(sysconf + "/zult-station/station-dir"));
}

} // namespace
