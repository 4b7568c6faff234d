// A station for the intake screens: the main window with materials built in
// memory, the fake audio backend, the real screens 1, 5 and 6 and probes for
// the screens they lead to, in a scratch working directory.
#pragma once

#include "materials/memtable.h"
#include "screens/Instruction.h"
#include "screens/RecStudID.h"
#include "screens/TestHard.h"
#include "screens/TestRTF.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/fakeaudio/fakebackend.h"
#include "support/modal.h"
#include "ui/action.h"
#include "ui/frame.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace intake_test {

// One materials row.
struct Variant {
    int varNo;
    QString intro;
    QString testRtf;
    quint8 status = materials::StatusUnchanged;
};

struct Materials {
    qint64 subjId = 7;
    // When set, SubjID is a String field holding this text instead.
    std::optional<QString> subjIdText;
    QString subjName = QStringLiteral("Английский язык");
    QString examDate = QStringLiteral("20.12.2026");
    int zone = 3;
    std::vector<Variant> variants{{0, QStringLiteral("Инструкция 0"), QStringLiteral("Образец 0")},
                                  {1, QStringLiteral("Инструкция 1"), QStringLiteral("Образец 1")},
                                  {2, QStringLiteral("Инструкция 2"), QStringLiteral("Образец 2")}};
    bool withTestRtf = true;
};

inline QByteArray rtfOf(const QString& text)
{
    // Cyrillic as \'hh escapes of Windows-1251, as word processors write it.
    QByteArray body;
    for (char c : materials::toCp1251(text)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80)
            body += c;
        else
            body += "\\'" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 " + body + "\\par}";
}

inline void fillTable(materials::MemTable& t, const Materials& m)
{
    using materials::FieldDef;
    using materials::FieldType;
    t.clearFields();
    auto add = [&](const char* name, FieldType type, int size) {
        FieldDef d;
        d.name = name;
        d.type = type;
        d.size = size;
        t.addField(d);
    };
    if (m.subjIdText)
        add("SubjID", FieldType::String, 20);
    else
        add("SubjID", FieldType::Integer, 0);
    add("subjname", FieldType::String, 255);
    add("ExamDate", FieldType::String, 10);
    add("Zone", FieldType::Integer, 0);
    add("VarNo", FieldType::Integer, 0);
    add("Intro", FieldType::Blob, 10000);
    // The task texts, which start-up refuses materials to lack.
    for (const char* task : {"P19", "T19", "P20", "T20"})
        add(task, FieldType::Blob, 10000);
    if (m.withTestRtf)
        add("TestRTF", FieldType::Blob, 10000);
    for (const Variant& v : m.variants) {
        materials::Row row;
        row.entry.status = v.status;
        row.entry.values = {m.subjIdText ? materials::Value(materials::toCp1251(*m.subjIdText))
                                         : materials::Value(qint64(m.subjId)),
                            materials::toCp1251(m.subjName),
                            materials::toCp1251(m.examDate),
                            qint64(m.zone),
                            qint64(v.varNo),
                            rtfOf(v.intro)};
        for (const char* task : {"P19", "T19", "P20", "T20"})
            row.entry.values.push_back(rtfOf(QString::fromLatin1(task)));
        if (m.withTestRtf)
            row.entry.values.push_back(rtfOf(v.testRtf));
        t.appendRow(row);
    }
    t.open();
}

// A screen the intake leads to; counts how often it was created.
class ProbeScreen : public ui::Frame {
public:
    ProbeScreen(int code, QWidget* parent)
        : ui::Frame(parent)
        , code(code)
    { }
    void Start() override { }
    int code;
};

class Intake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        installBackend();
    }
    void TearDown() override
    {
        station.reset();
        window = nullptr;
        QDir::setCurrent(oldCwd);
    }
    // A fresh fake backend for the next start.
    void installBackend()
    {
        auto b = std::make_unique<audio::FakeBackend>();
        fake = b.get();
        backend = std::move(b);
    }
    // The real screens 1, 5 and 6, probes for 10 and 50.
    void registerScreens()
    {
        auto& reg = ui::ScreenRegistry::instance();
        reg.clear();
        reg.add(1, [this](QWidget* o) { return ++created[1], new screens::TfrmTestHard(o); });
        reg.add(5, [this](QWidget* o) { return ++created[5], new screens::TfrmInstruction(o); });
        reg.add(6, [this](QWidget* o) { return ++created[6], new screens::TfrmRecStudID(o); });
        for (int code : {10, 50})
            reg.add(code, [this, code](QWidget* o) {
                ++created[code];
                return new ProbeScreen(code, o);
            });
    }

    // Start-up of the station as the program does it, with the materials
    // built in memory.
    void start(const Materials& m = {})
    {
        startWith([m](materials::MemTable& t) { fillTable(t, m); });
    }
    // The same with another loader (none: the station's own, kim.zult).
    void startWith(station::MaterialsLoader loader)
    {
        station.reset();
        shell::StationParts parts;
        parts.registerScreens = [this] { registerScreens(); };
        // Only the text display test window: its field missing is a case of its own.
        parts.createWholeRunWindows = [] {
            if (!frmTestRTF) {
                try {
                    frmTestRTF = new screens::TfrmTestRTF(frmMain);
                } catch (const std::exception&) { }
            }
        };
        station = shell::Station::Start(std::move(backend), parts, std::move(loader));
        window = station->window();
        testing_support::ProcessIdle();
    }
    // The end of the main window, as at the end of the program; the backend stays.
    void end()
    {
        station->End();
        window = nullptr;
    }
    // The main window closed and created again over the same folder tree.
    void restart(const Materials& m = {})
    {
        end();
        installBackend();
        start(m);
    }

    template <class T>
    T* screen() const
    {
        return qobject_cast<T*>(CurrentFrame.data());
    }
    int currentCode() const
    {
        if (auto* p = dynamic_cast<ProbeScreen*>(CurrentFrame.data()))
            return p->code;
        if (screen<screens::TfrmTestHard>())
            return 1;
        if (screen<screens::TfrmInstruction>())
            return 5;
        if (screen<screens::TfrmRecStudID>())
            return 6;
        return 0;
    }
    bool waitForScreen(int code)
    {
        return testing_support::WaitFor([&] { return currentCode() == code; });
    }

    bool logHas(const std::string& entry) const
    {
        return std::find(fake->log.begin(), fake->log.end(), entry) != fake->log.end();
    }
    size_t logIndex(const std::string& entry) const
    {
        auto it = std::find(fake->log.begin(), fake->log.end(), entry);
        return it == fake->log.end() ? std::string::npos : size_t(it - fake->log.begin());
    }
    static std::string hex(DWORD v)
    {
        char b[16];
        std::snprintf(b, sizeof b, "%#x", v);
        return b;
    }

    QTemporaryDir dir;
    QString oldCwd;
    std::unique_ptr<audio::Backend> backend; // installed by the next start
    audio::FakeBackend* fake = nullptr;
    std::unique_ptr<shell::Station> station;
    TfrmMain* window = nullptr;
    std::map<int, int> created; // screens created, by code
};

// Clicks a button as the user would (left mouse button at its centre), after
// the application has fallen idle as it does between a person's actions.
inline void click(QWidget* w)
{
    testing_support::ProcessIdle(1);
    QTest::mouseClick(w, Qt::LeftButton);
}

// Presses a recording toggle as a person does between a start and a stop:
// not within a double click's interval of its last press, which the toggle
// takes for the second half of a double click and ignores.
inline void toggle(QWidget* w)
{
    static QElapsedTimer last;
    static QPointer<QWidget> pressed;
    if (last.isValid() && pressed == w) {
        const qint64 left = QApplication::doubleClickInterval() - last.elapsed();
        if (left >= 0)
            QTest::qWait(int(left) + 10);
    }
    click(w);
    last.start();
    pressed = w;
}

// Types one character as a key press carrying that text.
inline void typeChar(QWidget* w, QChar ch)
{
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// When the next message box opens, first runs `meanwhile` (something that
// happens while the box waits), then presses the box's button `answer`.
class AnswerAfter {
public:
    AnswerAfter(std::function<void()> meanwhile, QString answer)
        : meanwhile_(std::move(meanwhile))
        , answer_(std::move(answer))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QMessageBox* box = testing_support::OpenBox();
            if (!box)
                return;
            timer_.stop();
            meanwhile_();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer_) {
                    answered_ = true;
                    b->click();
                }
        });
        timer_.start();
    }
    bool answered() const { return answered_; }

private:
    std::function<void()> meanwhile_;
    QString answer_;
    QTimer timer_;
    bool answered_ = false;
};

// Runs `inspect` once the text display test window is shown, then presses its
// "Закрыть"; returns whether the window was seen.
class TestWindowCloser {
public:
    explicit TestWindowCloser(std::function<void()> inspect = {})
        : inspect_(std::move(inspect))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (!frmTestRTF || !frmTestRTF->isVisible() || QApplication::activeModalWidget() != frmTestRTF)
                return;
            timer_.stop();
            seen_ = true;
            if (inspect_)
                inspect_();
            QTest::mouseClick(frmTestRTF->Button1, Qt::LeftButton);
        });
        timer_.start();
    }
    bool seen() const { return seen_; }

private:
    std::function<void()> inspect_;
    QTimer timer_;
    bool seen_ = false;
};

} // namespace intake_test
