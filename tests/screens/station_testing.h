// Setting up and ending a whole station in a screens test, in one place, so
// no fixture forgets a piece of module state a later test would inherit.
#pragma once

#include "screens/FiveSec.h"
#include "screens/PlayAnswers.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "ui/frame.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>

namespace testing_support {

// Makes dir the station folder with the build's demo materials in it; oldCwd
// receives the working directory to return to. False if the copy failed.
inline bool EnterDemoStationFolder(const QTemporaryDir& dir, QString& oldCwd)
{
    if (!dir.isValid() || !QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), dir.filePath("kim.zult")))
        return false;
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    return true;
}

// The station's own parts, with more screens (probes) registered over the real ones.
inline shell::StationParts StationPartsWith(std::function<void()> alsoRegister)
{
    shell::StationParts parts = screens::StationParts();
    parts.registerScreens = [also = std::move(alsoRegister)] {
        screens::RegisterAll();
        if (also)
            also();
    };
    return parts;
}

// Straight to the task-19 answer screen for participant 0042 of station
// 2026-12-20_1_000123_0045_1, answered for `seconds`, the countdown clicked
// away by skipCountdown as soon as it shows.
inline void GoToAnswer19(TfrmMain* window, QTimer& skipCountdown, int seconds)
{
    window->StationID = QStringLiteral("2026-12-20_1_000123_0045_1");
    window->StudCode = QStringLiteral("0042");
    window->AnswerTime19 = seconds;
    window->Panel1->show();
    skipCountdown.setInterval(5);
    QObject::disconnect(&skipCountdown, nullptr, nullptr, nullptr);
    QObject::connect(&skipCountdown, &QTimer::timeout, [] {
        if (_FiveSec && _FiveSec->isVisible())
            QTest::mouseClick(_FiveSec->Panel1, Qt::LeftButton);
    });
    skipCountdown.start();
    window->StartFrame(11);
}

// The end of a station a test started: the main window (its shutdown
// releases the devices), the two whole-run windows, the backend, the module
// state, the working directory and the registered screens.
inline void EndStation(std::unique_ptr<shell::Station>& station, const QString& oldCwd)
{
    station.reset();
    frmMain = nullptr;
    audio::setBackend(nullptr);
    AnswerPlayStream = 0;
    if (!oldCwd.isEmpty())
        QDir::setCurrent(oldCwd);
    ui::ScreenRegistry::instance().clear();
}

} // namespace testing_support
