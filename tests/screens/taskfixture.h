// A station on the real demo materials and the fake audio backend, with the
// real screens registered and the screens around the ones under test replaced
// by probes that only note that they were started.
#pragma once

#include "screens/FiveSec.h"
#include "screens/screens.h"
#include "shell/mainwindow.h"
#include "station_testing.h"
#include "support/fakeaudio/fakebackend.h"
#include "support/modal.h"
#include "ui/frame.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tasks_testing {

inline std::vector<int>& startedProbes()
{
    static std::vector<int> codes;
    return codes;
}

class ProbeScreen : public ui::Frame {
public:
    ProbeScreen(int code, QWidget* parent)
        : ui::Frame(parent)
        , code(code)
    { }
    void Start() override { startedProbes().push_back(code); }
    int code;
};

// Clicks the countdown's digit panel as soon as the window shows, so a count
// takes one second instead of four; notes what the header said meanwhile.
class CountdownClicker {
public:
    explicit CountdownClicker(bool click = true)
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, click] {
            const bool up = _FiveSec && _FiveSec->isVisible();
            if (up && !wasUp) {
                ++showings;
                titlesDuringCount << frmMain->lblProcessName->text();
                if (click)
                    QTest::mouseClick(_FiveSec->Panel1, Qt::LeftButton);
            }
            wasUp = up;
        });
        timer.start();
    }
    int showings = 0;
    QStringList titlesDuringCount;
    QTimer timer;
    bool wasUp = false;
};

// Answers a question box with `button` only once `when` holds (for example
// after the screen under it has been replaced).
class LateAnswer {
public:
    LateAnswer(QString button, std::function<bool()> when)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this, button, when] {
            QMessageBox* box = testing_support::OpenBox();
            if (!box || !box->isVisible() || box->property("answered").toBool())
                return;
            if (!seen) {
                seen = true;
                text = box->text();
                caption = box->windowTitle();
                parent = box->parentWidget();
                hasIcon = box->icon() != QMessageBox::NoIcon;
                for (QAbstractButton* b : box->buttons())
                    buttons << b->text();
            }
            if (!when())
                return;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) {
                    box->setProperty("answered", true);
                    b->click();
                }
        });
        timer.start();
    }
    bool seen = false;
    QString text, caption;
    QStringList buttons;
    QWidget* parent = nullptr;
    bool hasIcon = true;
    QTimer timer;
};

class StationFixture : public ::testing::Test {
protected:
    static constexpr const char* kStation = "2026-12-20_1_000123_0045_1";

    void SetUp() override
    {
        ASSERT_TRUE(testing_support::EnterDemoStationFolder(dir, oldCwd))
            << "the demo materials are built into the build tree";
        backend = std::make_unique<audio::FakeBackend>();
        fake = backend.get();
        startedProbes().clear();
    }
    void TearDown() override { testing_support::EndStation(station, oldCwd); }
    void probe(int code)
    {
        ui::ScreenRegistry::instance().add(code, [code](QWidget* owner) { return new ProbeScreen(code, owner); });
    }
    // The station after start-up and the equipment check: identity set, a
    // participant's code taken, the header bar shown as screen 6 leaves it.
    void start(const QString& studCode = QStringLiteral("0042"))
    {
        station = shell::Station::Start(std::move(backend), testing_support::StationPartsWith([this] {
                                            for (int code : {1, 5, 6})
                                                probe(code);
                                        }));
        window = station->window();
        ASSERT_NE(window, nullptr);
        window->StationID = QString::fromLatin1(kStation);
        window->StudCode = studCode;
        window->Panel1->show();
    }
    bool startedProbe(int code) const
    {
        const auto& s = startedProbes();
        return std::find(s.begin(), s.end(), code) != s.end();
    }
    size_t logIndex(const std::string& entry, size_t from = 0) const
    {
        for (size_t i = from; i < fake->log.size(); ++i)
            if (fake->log[i] == entry)
                return i;
        return std::string::npos;
    }
    bool logHasPrefix(const std::string& prefix) const
    {
        for (const auto& e : fake->log)
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    QString header() const
    {
        return QStringLiteral("%1|%2|%3..%4@%5")
            .arg(window->lblProcessName->text(), window->lblProcessTime->text())
            .arg(window->ProcessBar->minimum())
            .arg(window->ProcessBar->maximum())
            .arg(window->ProcessBar->value());
    }

    QTemporaryDir dir;
    QString oldCwd;
    audio::FakeBackend* fake = nullptr;
    std::unique_ptr<audio::FakeBackend> backend; // installed by start()
    std::unique_ptr<shell::Station> station;
    TfrmMain* window = nullptr;
};

} // namespace tasks_testing
