// The end-of-day menu of the kiosk on a console (a real pseudo-terminal by
// script(1)): the day's report of a real station folder by the real
// zult-answers, the copy to a drive mounted under the media folder (a tmpfs
// in a mount namespace of the test's own), and power off through a
// stand-in systemctl. Every step answered from the keyboard.
#include "console.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class EndOfDay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path();
        for (const char* d : {"bin", "log", "media"})
            QDir().mkpath(base + "/" + d);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_ENDOFDAY), base + "/bin/zult-station-endofday"));
        ASSERT_TRUE(QFile::link(QStringLiteral(ZULT_ANSWERS), base + "/bin/zult-answers"));
        QFile stub(base + "/bin/systemctl");
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\necho \"$*\" >> \"$LOG/systemctl\"\n");
        stub.close();
        stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner);

        // One participant of a day, recorded by the real encoder.
        const QString code = station() + "/Answer_2026-12-20_1_000123_0045_1/0042";
        QDir().mkpath(code);
        ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", base + "/tone.wav", "synth", "3", "sine",
                                "440", "vol", "0.5"}));
        for (const char* nn : {"00", "19", "20"})
            ASSERT_TRUE(run("oggenc", {"-Q", base + "/tone.wav", "-o", code + "/0042_" + nn + ".ogg"}));
    }

    QString station() const { return base + "/station"; }

    // The menu on a console; `wrap` runs before it, in the same shell.
    void start(QProcess& p, const QString& wrap = QString())
    {
        const QString menu = "script -qec 'exec /bin/sh " + base + "/bin/zult-station-endofday " + station() +
                             "' /dev/null";
        QStringList command{"env",
                            "-i",
                            "PATH=" + base + "/bin:/usr/bin:/bin",
                            "TERM=dumb",
                            "LOG=" + base + "/log",
                            "LANG=ru_RU.UTF-8",
                            "ZULT_ENDOFDAY_MEDIA=" + base + "/media"};
        if (wrap.isEmpty())
            command << "sh"
                    << "-c" << menu;
        else
            command << "unshare"
                    << "-m"
                    << "--propagation"
                    << "private"
                    << "sh"
                    << "-c" << wrap.arg(menu);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(command.takeFirst(), command);
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // Reads the console until it shows TEXT for the COUNT-th time.
    bool waitFor(QProcess& p, const QString& text, int count = 1)
    {
        return packaging_testing::waitForText(p, output, text, count, 20000);
    }

    // Waits for the prompt, then answers it.
    void answer(QProcess& p, const char* prompt, const char* keys, int count = 1)
    {
        ASSERT_TRUE(waitFor(p, QString::fromUtf8(prompt), count)) << output.toStdString();
        p.write(keys);
    }

    int finish(QProcess& p)
    {
        EXPECT_TRUE(p.waitForFinished(20000)) << output.toStdString();
        output += QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString log(const char* name)
    {
        QFile f(base + "/log/" + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir tmp;
    QString base;
    QString output;
};

TEST_F(EndOfDay, WithoutADriveItSaysHowToGoOnAndPowersOffWhenAsked)
{
    QProcess p;
    start(p);
    answer(p, "Показать полный отчёт?", "\n");
    EXPECT_TRUE(output.contains(QString::fromUtf8("Итого: участников 1, записей 3 из 3, проблем 0")))
        << output.toStdString();
    answer(p, "п — поискать снова, Enter — не копировать:", "п\n");
    answer(p, "п — поискать снова, Enter — не копировать:", "\n", 2);
    answer(p, "Записи не скопированы и остаются в папке станции.", "");
    EXPECT_FALSE(output.contains(QString::fromUtf8("после нового запуска станции"))) << "copying needs no station";
    EXPECT_TRUE(output.contains(QString::fromUtf8("Флешка не найдена. Вставьте её"))) << output.toStdString();
    answer(p, "Выключить компьютер?", "в\n");
    EXPECT_EQ(finish(p), 0);
    EXPECT_EQ(log("systemctl").trimmed(), "poweroff");
}

// A day without answers: the report's "nothing recorded" is no problem to
// check, and there is nothing to copy, so the menu goes on to power off.
TEST_F(EndOfDay, ADayWithoutAnswersSkipsTheCopy)
{
    ASSERT_TRUE(QDir(station() + "/Answer_2026-12-20_1_000123_0045_1").removeRecursively());
    QProcess p;
    start(p);
    answer(p, "Выключить компьютер?", "\n");
    EXPECT_EQ(finish(p), 0);
    EXPECT_TRUE(output.contains(QString::fromUtf8("Записей ответов за этот день нет, копировать нечего.")))
        << output.toStdString();
    for (const char* wrong : {"Есть что проверить", "что проверить", "Копия на флешку", "Флешка не найдена"})
        EXPECT_FALSE(output.contains(QString::fromUtf8(wrong))) << wrong << ": " << output.toStdString();
}

TEST_F(EndOfDay, CopiesToTheChosenDriveAndRefusingPowerOffChangesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a stand-in drive needs root";
    QDir().mkpath(base + "/media/FLASH DRIVE");
    QProcess p;
    // The drive is a tmpfs that lives only in this namespace; it is checked
    // with sha256sum there once the menu has ended.
    start(p, "mount -t tmpfs tmpfs '" + base + "/media/FLASH DRIVE' || exit 99; %1; cd '" + base +
                 "/media/FLASH DRIVE' && sha256sum -c zult-answers.sha256 && echo COPY-CHECKED");
    answer(p, "Показать полный отчёт?", "\n");
    answer(p, "(Enter — не копировать):", "7\n");
    answer(p, "Нет носителя с номером «7»", "");
    EXPECT_TRUE(output.contains("1) " + base + "/media/FLASH DRIVE")) << output.toStdString();
    answer(p, "(Enter — не копировать):", "1\n", 2);
    answer(p, "Выключить компьютер?", "\n");
    const int status = finish(p);
    if (status == 99)
        GTEST_SKIP() << "this machine does not allow mounting";
    EXPECT_EQ(status, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8("Копия записана на носитель и проверена. Флешку можно вынуть.")))
        << output.toStdString();
    EXPECT_TRUE(output.contains("COPY-CHECKED")) << output.toStdString();
    EXPECT_TRUE(output.contains(QString::fromUtf8("МБ, файл 3 из 3"))) << "a progress bar on the console";
    EXPECT_TRUE(log("systemctl").isEmpty());
}

} // namespace
