// The equipment check, the text display test window, the participant-code
// entry and the spoken-code recording, driven through their controls with
// the fake audio backend.
#include "intake_fixture.h"
#include "meter_checks.h"

#include "rtf/dbrichedit.h"
#include "screens/DeviceChoice.h"
#include "screens/IntakeControls.h"
#include "screens/pictures/pictures.h"
#include "station/answerpaths.h"
#include "ui/levelmeter.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <cmath>

using namespace intake_test;
using namespace testing_support;
using screens::TfrmInstruction;
using screens::TfrmRecStudID;
using screens::TfrmTestHard;

namespace {

// The name is asked of Qt's accessibility interface rather than of the widget's own accessibleName
// property, so a name that comes from a button's text or a buddy label counts as well. A widget
// with no interface gives an empty string, which the name check below treats as a failure.
QString accessibleName(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
}

// Every control a person uses on the screen is reached by Tab and has a name
// a screen reader can say.
void expectKeyboardAndNames(QWidget* screen)
{
    // findChildren searches the whole tree and returns hidden widgets too, so buttons on question
    // panels that are not showing yet are held to the same rule as the visible ones.
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w))
            continue;
        // The policy is a set of bits, and Qt::StrongFocus contains the Tab bit. Testing with &
        // therefore accepts a strong focus policy as well as plain Tab focus, while click-only
        // focus and no focus fail.
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
        EXPECT_FALSE(accessibleName(w).isEmpty()) << w->objectName().toStdString();
    }
}

} // namespace

// ---------------------------------------------------------------- screen 1

class EquipmentCheck : public Intake {
protected:
    TfrmTestHard* s() const { return screen<TfrmTestHard>(); }
    // Idle processing runs before the button is read, so the result is the state after the latest
    // typing or click has been taken in. Reading Button1 directly after an input could return the
    // earlier state.
    bool proceedEnabled()
    {
        ProcessIdle();
        return s()->Button1->isEnabled();
    }
    // Goes through one complete recording test: the first press records, the second stops and
    // plays back, and Button4 is the "Да" that sets RecTestPassed. It expects the row to be idle;
    // called in the middle of a recording, the first press would stop that one instead.
    void passRecordingTest()
    {
        toggle(s()->btnRecTest);
        toggle(s()->btnRecTest);
        click(s()->Button4);
    }
    void passTextTest()
    {
        // The closer has to exist before the click, because the window has already been shown and
        // closed again by the time click() returns. If it was not seen, ASSERT_TRUE leaves only
        // this helper, not the calling test; Button7 is then not pressed and the text test stays
        // without a pass.
        TestWindowCloser closer;
        click(s()->btnTestRTF);
        ASSERT_TRUE(closer.seen());
        click(s()->Button7);
    }
    void typeIdentity(const QString& school, const QString& room, const QString& station)
    {
        // Typing adds to what a field holds and each field has a maximum length, so old text would
        // mix with or block the new digits. The values are then typed as keys rather than set,
        // which sends them through the same input filter a person meets.
        for (QLineEdit* e : {s()->edtStationCode, s()->edtAudCode, s()->edtCompCode})
            e->clear();
        QTest::keyClicks(s()->edtStationCode, school);
        QTest::keyClicks(s()->edtAudCode, room);
        QTest::keyClicks(s()->edtCompCode, station);
    }
};

// Start-up must take the subject, date and zone from the materials and leave the check in its
// initial state: no test passed, no mark or picture shown, the identity fields empty and
// proceeding closed. The subject number 12 reaches the session as the text "12".
TEST_F(EquipmentCheck, StartReadsTheExamFromTheCurrentRowAndHidesTheBar)
{
    Materials m;
    m.subjId = 12;
    m.subjName = QStringLiteral("Немецкий язык");
    m.examDate = QStringLiteral("21.05.2018");
    m.zone = 4;
    start(m);
    ASSERT_NE(s(), nullptr);
    EXPECT_FALSE(window->Panel1->isVisible());
    // With the bar hidden the screen begins at the window's top left corner and takes the full
    // 1016 by 713 area. The positions tested further down are all measured inside this rectangle.
    EXPECT_EQ(s()->geometry(), QRect(0, 0, 1016, 713));
    EXPECT_EQ(window->SessSubjID, QStringLiteral("12"));
    EXPECT_EQ(window->SessExamDate, QStringLiteral("21.05.2018"));
    EXPECT_EQ(s()->lblSubj->text(),
              QStringLiteral("Станция для проведения\nустной части ЗУЛТ по:\nНемецкий язык\n21.05.2018 Зона 4"));
    EXPECT_EQ(s()->lblSubj->size(), QSize(237, 89));
    EXPECT_FALSE(s()->RecTestPassed);
    EXPECT_FALSE(s()->TextTestPassed);
    EXPECT_FALSE(s()->Button1->isEnabled());
    // The list type is written out because the widgets have different classes; a braced list of
    // unlike pointer types gives auto nothing to deduce.
    for (QWidget* hidden : std::initializer_list<QWidget*>{s()->lblTestREC, s()->pnlTestREC, s()->lblTestRTF,
                                                           s()->pnlTestRTF, s()->imgMic, s()->imgSpeak})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    for (QLineEdit* e : {s()->edtStationCode, s()->edtAudCode, s()->edtCompCode})
        EXPECT_TRUE(e->text().isEmpty());
    EXPECT_FALSE(s()->Timer1->isActive());
    expectKeyboardAndNames(s());
    EXPECT_EQ(accessibleName(s()->edtStationCode), QStringLiteral("Логин школы (без букв sch)"));
    // The room field is tied to its label as a buddy, which lets the label's shortcut reach the
    // field and gives a screen reader its name.
    EXPECT_EQ(s()->Label4->buddy(), s()->edtAudCode);
}

// Each condition is added in turn, so the button is seen closed with no test passed, closed with
// only the recording test passed, and open with both. After that the tests stay passed and only
// the fields vary.
TEST_F(EquipmentCheck, ProceedIsEnabledOnlyWithBothTestsPassedAndThreeAcceptableFields)
{
    start();
    typeIdentity(QStringLiteral("123"), QStringLiteral("45"), QStringLiteral("3"));
    EXPECT_FALSE(proceedEnabled()) << "no test passed";
    passRecordingTest();
    EXPECT_FALSE(proceedEnabled()) << "text test not passed";
    passTextTest();
    EXPECT_TRUE(proceedEnabled());

    // One set of field texts and whether the button should be enabled for them, given that both
    // tests have passed.
    struct Case {
        const char* school;
        const char* room;
        const char* station;
        bool enabled;
    };
    // The rule looks at the text, not at its number: an empty field or a lone "0" closes the way,
    // while "00" and "000000" are accepted although they are zero too. In the row "000123", "0",
    // "3" only the room is at fault, and in "9", "9", "0" only the station.
    const Case cases[] = {
        {"123", "45", "3", true},    {"0", "45", "3", false},    {"00", "45", "3", true},
        {"000000", "45", "3", true}, {"", "45", "3", false},     {"000123", "0", "3", false},
        {"000123", "00", "3", true}, {"000123", "", "3", false}, {"9", "9", "0", false},
        {"9", "9", "9", true},       {"9", "9", "", false},      {"999999", "9999", "1", true},
    };
    for (const Case& c : cases) {
        typeIdentity(QString::fromLatin1(c.school), QString::fromLatin1(c.room), QString::fromLatin1(c.station));
        EXPECT_EQ(proceedEnabled(), c.enabled) << c.school << " / " << c.room << " / " << c.station;
    }
    // Emptying a field withdraws it at once; "0" left as the whole text too.
    typeIdentity(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"));
    // From 1 / 1 / 1 the room goes through four texts: Backspace leaves it empty, which closes the
    // button; typing 0 gives "0", still closed; typing 1 then gives "01", which opens it again.
    ASSERT_TRUE(proceedEnabled());
    QTest::keyClick(s()->edtAudCode, Qt::Key_Backspace);
    EXPECT_FALSE(proceedEnabled());
    QTest::keyClicks(s()->edtAudCode, QStringLiteral("0"));
    EXPECT_FALSE(proceedEnabled());
    QTest::keyClicks(s()->edtAudCode, QStringLiteral("1"));
    EXPECT_TRUE(proceedEnabled());
}

// The identity and the text test are settled first, so from here on Button1 depends on the
// recording test alone and shows each of its changes.
TEST_F(EquipmentCheck, RecordingTestGoesThroughItsThreeStatesAndANewTestWithdrawsThePass)
{
    start();
    typeIdentity(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"));
    passTextTest();
    BoxAnswerer boxes;

    // Idle -> Recording.
    toggle(s()->btnRecTest);
    // A handle of 0 means no recording. The assertion stops the test here, since the next lines
    // look the recording up by this handle and use the result.
    ASSERT_NE(RecChannel, 0u);
    const HRECORD rec = RecChannel;
    EXPECT_EQ(fake->recording(rec)->output, "test.ogg");
    EXPECT_EQ(s()->btnRecTest->text(), QStringLiteral("Завершить запись и воспроизвести"));
    EXPECT_TRUE(s()->imgMic->isVisible());
    EXPECT_FALSE(s()->imgSpeak->isVisible());
    EXPECT_FALSE(proceedEnabled());

    // Recording -> Judging: stopped, opened, played from its start.
    toggle(s()->btnRecTest);
    // The second press ends the recording before the file is opened for playback: the channel is
    // back to 0, the backend holds no live recording, and the stream reads the same test.ogg the
    // recorder wrote.
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_EQ(fake->liveRecordings(), 0u);
    ASSERT_NE(PlayStream, 0u);
    EXPECT_EQ(fake->stream(PlayStream)->path, "test.ogg");
    EXPECT_TRUE(fake->stream(PlayStream)->playing);
    EXPECT_TRUE(logHas("ChannelPlay(" + hex(PlayStream) + ",1)"));
    EXPECT_EQ(s()->btnRecTest->text(), QStringLiteral("Проверить качество записи"));
    // The toggle stays disabled while the question is open, so a new recording cannot start until
    // the organiser has answered.
    EXPECT_FALSE(s()->btnRecTest->isEnabled());
    EXPECT_TRUE(s()->pnlTestREC->isVisible());
    EXPECT_TRUE(s()->imgSpeak->isVisible());
    EXPECT_FALSE(s()->imgMic->isVisible());
    EXPECT_FALSE(proceedEnabled());

    // "Да": Idle with a green V; the playback is stopped.
    const HSTREAM played = PlayStream;
    // The stream's handle was copied before this click, so the check that playback stopped looks
    // at the stream that was playing, whatever the answer does to PlayStream.
    click(s()->Button4);
    EXPECT_TRUE(s()->RecTestPassed);
    EXPECT_FALSE(fake->stream(played)->playing);
    EXPECT_FALSE(s()->pnlTestREC->isVisible());
    EXPECT_TRUE(s()->btnRecTest->isEnabled());
    EXPECT_FALSE(s()->imgMic->isVisible() || s()->imgSpeak->isVisible());
    EXPECT_TRUE(s()->lblTestREC->isVisible());
    EXPECT_EQ(s()->lblTestREC->text(), QStringLiteral("V"));
    EXPECT_EQ(s()->lblTestREC->palette().color(QPalette::WindowText), screens::intake::MarkColor(true));
    EXPECT_TRUE(proceedEnabled());

    // A new test withdraws the pass and hides the mark at once.
    toggle(s()->btnRecTest);
    // The pass is lost when the new recording starts, not when it is judged. A test that is begun
    // and then left unanswered therefore cannot leave the station with an old pass.
    EXPECT_FALSE(s()->RecTestPassed);
    EXPECT_FALSE(s()->lblTestREC->isVisible());
    EXPECT_FALSE(proceedEnabled());
    toggle(s()->btnRecTest);
    // "Нет": a red X, still disabled.
    click(s()->Button5);
    EXPECT_FALSE(s()->RecTestPassed);
    EXPECT_EQ(s()->lblTestREC->text(), QStringLiteral("X"));
    EXPECT_EQ(s()->lblTestREC->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(proceedEnabled());
    // This answerer has been in place since before the first recording, so an empty list covers
    // both rounds, the "Да" as well as the "Нет".
    EXPECT_TRUE(boxes.seen().empty()) << boxes.texts().join(u'|').toStdString();
}

// The large picture shares its area with the controls, so it must be stacked below them. The test
// reads one pixel of the rendered screen with the field shown and then with the field hidden.
TEST_F(EquipmentCheck, PicturesLieBehindTheControls)
{
    start();
    toggle(s()->btnRecTest);
    ASSERT_TRUE(s()->imgMic->isVisible());
    // A point inside the room field where the microphone's body is drawn.
    const QPoint inField = s()->edtAudCode->geometry().topLeft() + QPoint(14, 18);
    const QRect pic = s()->imgMic->pictureRect().translated(s()->imgMic->pos());
    // Makes sure the picture really covers the sampled point. Without this, a picture that had
    // moved away would let the first brightness check pass without proving anything about the
    // stacking order.
    ASSERT_TRUE(pic.contains(inField));
    // Renders the whole screen anew on each call and reduces the pixel to a grey value from 0
    // (black) to 255 (white). An empty field reads above 230, the drawn microphone below 200.
    auto brightness = [&] { return qGray(s()->grab().toImage().pixel(inField)); };
    EXPECT_GT(brightness(), 230) << "the field is drawn over the picture";
    s()->edtAudCode->hide();
    EXPECT_LT(brightness(), 200) << "the picture is drawn there";
    s()->edtAudCode->show();
    // The picture is centred in the part of the screen from y = 41 down to the lower edge: 41 +
    // 672 = 713, the full height. Centring it in the whole screen would put it about 20 pixels
    // higher.
    EXPECT_EQ(pic.center(), QRect(0, 41, 1016, 672).center()) << "centred below the notice";
}

// The device row: the devices in use, chosen from those present.
class DeviceRow : public EquipmentCheck {
protected:
    // Environment variables belong to the process and not to the fixture. Left set, they would
    // choose the devices at the start-up of whichever test runs next in the same process.
    void TearDown() override
    {
        EquipmentCheck::TearDown();
        ::unsetenv("ZULT_RECORDING_DEVICE");
        ::unsetenv("ZULT_PLAYBACK_DEVICE");
    }
    screens::DeviceChoice* row() const { return s()->deviceChoice; }
    // Opens the list from the keyboard, as the organiser would, and picks
    // the item with this text.
    void choose(screens::DeviceList* list, const QString& text)
    {
        // Opening the popup makes the list read the devices again, so the item can only be looked
        // up after the key press. The activated signal is sent by hand because setCurrentIndex
        // reports a changed index but does not emit activated, which Qt keeps for a choice made by
        // the user.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
        const int i = list->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        list->hidePopup();
        list->setCurrentIndex(i);
        emit list->activated(i);
    }
    QStringList items(QComboBox* list) const
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    }
};

// The row has to name the devices in use from the start, fit into the existing layout and be
// reachable from the keyboard. With no setting given, both lists stand on the default entry, which
// also names the actual device behind it.
TEST_F(DeviceRow, NamesTheDevicesInUseBesideTheIdentityAndCoversNoDesignedControl)
{
    start();
    EXPECT_EQ(row()->cmbRecordDevice->currentText(), QStringLiteral("По умолчанию: Fake microphone"));
    EXPECT_EQ(row()->cmbOutputDevice->currentText(), QStringLiteral("По умолчанию: Fake earphones"));
    EXPECT_FALSE(row()->lblDeviceNote->isVisible());
    EXPECT_EQ(row()->cmbRecordDevice->accessibleName(), QStringLiteral("Устройство записи"));
    EXPECT_EQ(row()->cmbOutputDevice->accessibleName(), QStringLiteral("Устройство воспроизведения"));
    EXPECT_EQ(row()->lblRecordDevice->buddy(), row()->cmbRecordDevice);
    expectKeyboardAndNames(s());

    // Every control of the screen's design keeps its place, clear of the row
    // and all it may show.
    const QRect area = row()->geometry();
    EXPECT_TRUE(QRect(0, 0, 1016, 713).contains(area));
    // Only direct children are compared, since their geometry is in the screen's coordinates like
    // the row's own. The row itself and the two pictures are left out; the pictures lie behind the
    // controls and may overlap. Hidden panels are included, as they can appear later.
    for (QWidget* w : s()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == row() || w == s()->imgMic || w == s()->imgSpeak)
            continue;
        EXPECT_FALSE(w->geometry().intersects(area)) << w->objectName().toStdString();
    }
    // These positions are relative to the row, so its bounds start at 0, 0 here. The note is
    // checked too while hidden, which keeps room for it when it does appear.
    for (QWidget* w : row()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(QRect(QPoint(0, 0), area.size()).contains(w->geometry())) << w->objectName().toStdString();

    // Tab goes from the station number through both lists to the proceed button.
    s()->edtCompCode->setFocus();
    for (QWidget* next :
         {static_cast<QWidget*>(row()->cmbRecordDevice), static_cast<QWidget*>(row()->cmbOutputDevice)}) {
        // The key goes to whichever widget has the focus at that moment, so the loop follows the
        // real Tab chain. A widget that slipped in between would receive the focus and fail the
        // comparison.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
}

// A device connected after start-up must become available just by opening the list, and choosing
// it must restart only the side it belongs to.
TEST_F(DeviceRow, OpeningAListReadsItAgainAndAChoiceStartsThatDeviceUntilShutdown)
{
    start();
    ASSERT_TRUE(window->AudioReady);
    // Plugged in after start-up.
    fake->inputs.push_back({"USB headset", "usb-headset", false});
    fake->outputs.push_back({"USB headset", "usb-headset-out", false});
    // The log is emptied after start-up so that the exact comparison below sees only the calls
    // made by opening the list and choosing from it.
    fake->log.clear();
    choose(row()->cmbRecordDevice, QStringLiteral("USB headset"));
    // The first entry stands for the default device and has no index of its own; the real devices
    // follow in the backend's order. The headset is the third entry but device 1, since Fake
    // microphone is device 0.
    EXPECT_EQ(items(row()->cmbRecordDevice),
              (QStringList{QStringLiteral("По умолчанию: Fake microphone"), QStringLiteral("Fake microphone"),
                           QStringLiteral("USB headset")}));
    // The whole log is compared, so the order counts: the old recording device is released before
    // the new one is started, and the playback device is not touched by a choice in the recording
    // list.
    EXPECT_EQ(fake->log, (std::vector<std::string>{"Devices(in)", "RecordFree", "RecordInit(1)"}));
    choose(row()->cmbOutputDevice, QStringLiteral("USB headset"));
    EXPECT_EQ(fake->outputDevice, 1);
    EXPECT_TRUE(logIndex("Free") < logIndex("Init(1,44100)"));
    EXPECT_TRUE(window->AudioReady);
    EXPECT_EQ(window->RecordDevice.id, QStringLiteral("usb-headset"));
    EXPECT_EQ(window->OutputDevice.name, QStringLiteral("USB headset"));

    // Recording goes on the chosen device; the list waits while the test runs.
    toggle(s()->btnRecTest);
    // The row is disabled from the start of the recording until the question is answered, so the
    // device cannot be exchanged under a running recording or during the playback being judged.
    EXPECT_FALSE(row()->isEnabled());
    toggle(s()->btnRecTest);
    EXPECT_FALSE(row()->isEnabled());
    click(s()->Button4);
    EXPECT_TRUE(row()->isEnabled());
    EXPECT_EQ(fake->recordDevice, 1);

    // Pulled out: still named as the device in use, marked as gone.
    fake->inputs.pop_back();
    row()->cmbRecordDevice->showPopup();
    row()->cmbRecordDevice->hidePopup();
    EXPECT_EQ(row()->cmbRecordDevice->currentText(), QStringLiteral("USB headset (не подключено)"));
}

// A failed choice must leave the station without ready audio and say so, and a later choice must
// be able to bring it back without a restart.
TEST_F(DeviceRow, AChosenDeviceThatFailsGetsStartUpsBoxAndAnotherChoiceRecovers)
{
    start();
    fake->inputs.push_back({"Webcam", "webcam", false});
    fake->script.recordInitError = BASS_ERROR_BUSY;
    {
        // Each answerer lives in a block of its own, so the next one starts with an empty list and
        // counts only the boxes of its own step.
        BoxAnswerer boxes;
        choose(row()->cmbRecordDevice, QStringLiteral("Webcam"));
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Невозможно запустить устройство аудиозаписи.\n\rПроверьте "
                                                       "подключение гарнитуры с микрофоном\n(Код ошибки: 46)"));
        EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Ошибка"));
    }
    // After the failure the station does not fall back to the earlier device by itself. The next
    // press on the recording button is therefore met with the "no device" box and starts nothing.
    EXPECT_FALSE(window->AudioReady);
    {
        BoxAnswerer boxes;
        toggle(s()->btnRecTest);
        EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Нет готового устройства аудио-записи")});
    }
    // The scripted error stays in force until it is reset; without this line the second choice
    // would fail in the same way. Choosing the default entry then starts device -1, which stands
    // for the default.
    fake->script.recordInitError = BASS_OK;
    BoxAnswerer none;
    choose(row()->cmbRecordDevice, QStringLiteral("По умолчанию: Fake microphone"));
    EXPECT_TRUE(window->AudioReady);
    EXPECT_EQ(fake->recordDevice, -1);
    EXPECT_TRUE(none.seen().empty()) << none.texts().join(u'|').toStdString();
}

// When the recording device fails at start-up the playback device is not tried at all. A later
// choice in the recording list must therefore start both, otherwise the station would record but
// have nothing to play through.
TEST_F(DeviceRow, AFailedStartUpIsMendedByAChoiceThatStartsBothDevices)
{
    fake->script.recordInitError = BASS_ERROR_DEVICE;
    {
        // The box appears while start() is still running, so the answerer must be in place before
        // the call.
        BoxAnswerer startBox;
        start();
        ASSERT_EQ(startBox.seen().size(), 1u);
    }
    EXPECT_FALSE(logHas("Init(-1,44100)")) << "start-up stops at the recording device";
    fake->script.recordInitError = BASS_OK;
    fake->inputs.push_back({"USB headset", "usb-headset", false});
    choose(row()->cmbRecordDevice, QStringLiteral("USB headset"));
    EXPECT_TRUE(window->AudioReady);
    EXPECT_TRUE(fake->recordDeviceReady() && fake->outputDeviceReady());
    // Nobody chose a playback device, so it was started as -1, the default.
    EXPECT_EQ(fake->outputDevice, -1);
}

TEST_F(DeviceRow, APreferredDeviceFromTheSettingsIsFoundByAPartOfItsNameElseTheDefaultIsUsedAndSaidSo)
{
    // One combination of the two settings with the expected result. A null setting means the
    // variable is not set; -1 means the default device was started; an empty note means the note
    // label stays hidden.
    struct Case {
        const char* recording;
        const char* playback;
        int recordDevice, outputDevice;
        QString note;
    };
    // The comparison ignores case and surrounding spaces and accepts a part of the name or of the
    // id. "  HEADSET " matches "USB Headset Mono" and gives device 1, while "jabra" matches "Jabra
    // Evolve" and gives 0. "Bluetooth" matches nothing, so the default is used and the note names
    // the setting that failed.
    const Case cases[] = {
        {"headset", nullptr, 1, -1, {}},
        {"  HEADSET ", "jabra", 1, 0, {}},
        {"headset-usb-id", "headset", 1, 1, {}}, // the id counts as well as the name
        {"usb headset mono", nullptr, 1, -1, {}},
        {"Built-in", "jabra evolve", 0, 0, {}},
        {"Bluetooth", nullptr, -1, -1,
         QStringLiteral(
             "Устройство записи «Bluetooth» из настроек станции не найдено: используется устройство по умолчанию.")},
        {nullptr, "Bluetooth", -1, -1,
         QStringLiteral("Устройство воспроизведения «Bluetooth» из настроек станции не найдено: используется "
                        "устройство по умолчанию.")},
        {"", "", -1, -1, {}},
    };
    for (const Case& c : cases) {
        // Null settings are replaced by a dash because a std::string cannot be built from a null
        // pointer.
        SCOPED_TRACE(std::string(c.recording ? c.recording : "-") + " / " + (c.playback ? c.playback : "-"));
        for (auto [var, value] :
             {std::pair{"ZULT_RECORDING_DEVICE", c.recording}, std::pair{"ZULT_PLAYBACK_DEVICE", c.playback}})
            value ? ::setenv(var, value, 1) : ::unsetenv(var);
        // Every round gets a fresh backend, and the devices are listed before start(), because the
        // settings are matched against them during start-up.
        installBackend();
        fake->inputs = {{"Built-in Audio Analog Stereo", "builtin", true},
                        {"USB Headset Mono", "headset-usb-id", false}};
        // The default flag sits on the second playback device here, yet the cases without a match
        // expect -1 and not 1. The default is passed on as "the default" and is not turned into an
        // index.
        fake->outputs = {{"Jabra Evolve", "jabra-out", false}, {"USB Headset Analog Stereo", "headset-usb-out", true}};
        BoxAnswerer none;
        start();
        EXPECT_TRUE(window->AudioReady);
        EXPECT_EQ(fake->recordDevice, c.recordDevice);
        EXPECT_EQ(fake->outputDevice, c.outputDevice);
        EXPECT_EQ(row()->lblDeviceNote->isVisible(), !c.note.isEmpty());
        EXPECT_EQ(row()->lblDeviceNote->text(), c.note);
        // A device found through the setting is shown by its plain name, while the fallback is
        // shown as the default entry followed by the name of the device flagged as default.
        EXPECT_EQ(row()->cmbRecordDevice->currentText().toStdString(),
                  c.recordDevice >= 0 ? fake->inputs[size_t(c.recordDevice)].name
                                      : "По умолчанию: Built-in Audio Analog Stereo");
        EXPECT_TRUE(none.seen().empty()) << none.texts().join(u'|').toStdString();
    }
    // The organiser's choice replaces the note.
    ::setenv("ZULT_RECORDING_DEVICE", "Bluetooth", 1);
    installBackend();
    fake->inputs.push_back({"USB headset", "usb-headset", false});
    start();
    ASSERT_TRUE(row()->lblDeviceNote->isVisible());
    choose(row()->cmbRecordDevice, QStringLiteral("USB headset"));
    // The note speaks of the device in use at start-up. Once the organiser has picked another it
    // would no longer be true, so the choice takes it away.
    EXPECT_FALSE(row()->lblDeviceNote->isVisible());
}

TEST_F(EquipmentCheck, WithoutAudioEveryPressShowsOnlyTheNoDeviceBox)
{
    fake->script.recordInitError = BASS_ERROR_DEVICE;
    {
        BoxAnswerer startBox;
        start();
    }
    ASSERT_FALSE(window->AudioReady);
    // Pressing twice shows that the first press changed no state. Had it switched the row to
    // recording, the second would act as a stop and neither the box nor the caption would be the
    // same.
    for (int press = 0; press < 2; ++press) {
        BoxAnswerer boxes;
        fake->log.clear();
        toggle(s()->btnRecTest);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Нет готового устройства аудио-записи"));
        EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(boxes.seen()[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_FALSE(boxes.seen()[0].hasIcon);
        EXPECT_EQ(boxes.seen()[0].parent, window);
        // The refusal comes from the station's own knowledge that audio is not ready; the backend
        // is not called at all.
        EXPECT_TRUE(fake->log.empty()) << fake->log.front();
        EXPECT_FALSE(s()->imgMic->isVisible());
        EXPECT_EQ(s()->btnRecTest->text(), QStringLiteral("Проверить качество записи"));
    }
}

// After a failed start the caption and the recording disagree: the caption already offers to
// finish while RecChannel is 0. The next press goes by the channel, so it begins a recording
// instead of trying to stop one that does not exist.
TEST_F(EquipmentCheck, RecorderThatCannotStartStillFlipsTheCaptionAndTheNextPressTriesAgain)
{
    start();
    fake->script.recordStartError = BASS_ERROR_BUSY;
    {
        BoxAnswerer boxes;
        toggle(s()->btnRecTest);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Невозможно начать запись")));
    }
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_EQ(s()->btnRecTest->text(), QStringLiteral("Завершить запись и воспроизвести"));
    fake->script.recordStartError = BASS_OK;
    toggle(s()->btnRecTest);
    EXPECT_NE(RecChannel, 0u) << "the second press starts a recording rather than stopping";
    // The question panel belongs to a finished recording, so it must not appear after a press that
    // has only just started one.
    EXPECT_FALSE(s()->pnlTestREC->isVisible());
}

// On this screen a recording whose encoder ended can still be stopped, played and judged by the
// next press. Screen 6 behaves differently: there the same press begins a fresh recording.
TEST_F(EquipmentCheck, EncoderThatEndedDuringTheTestIsStoppedAndPlayedBackAsUsual)
{
    start();
    toggle(s()->btnRecTest);
    const HRECORD rec = RecChannel;
    fake->endEncoder(rec);
    {
        BoxAnswerer boxes; // the main window reports the interruption
        EXPECT_FALSE(fake->deliverBlock(rec));
        // The interruption box is raised from event handling and not inside deliverBlock, so the
        // test has to wait for it. It must be gone before the next press, or it would be counted
        // among the boxes of the second answerer.
        ASSERT_TRUE(WaitFor([&] { return !boxes.seen().empty(); }));
    }
    BoxAnswerer boxes;
    toggle(s()->btnRecTest);
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_TRUE(s()->pnlTestREC->isVisible());
    EXPECT_TRUE(s()->imgSpeak->isVisible());
    EXPECT_TRUE(boxes.seen().empty()) << "the organiser judges by ear";
}

// If the recorded file cannot be opened, PlayStream stays 0 but the row still goes to its
// question. The organiser, hearing nothing, can answer "Нет", so the row does not get stuck with
// its button disabled.
TEST_F(EquipmentCheck, UnplayableTestFileStillAsksTheQuestionWithoutABox)
{
    fake->script.encoderWrites.clear(); // the encoder leaves no file
    start();
    BoxAnswerer boxes;
    toggle(s()->btnRecTest);
    toggle(s()->btnRecTest);
    EXPECT_EQ(PlayStream, 0u);
    EXPECT_TRUE(s()->pnlTestREC->isVisible());
    EXPECT_TRUE(boxes.seen().empty()) << boxes.texts().join(u'|').toStdString();
    click(s()->Button5);
    EXPECT_EQ(s()->lblTestREC->text(), QStringLiteral("X"));
}

// The same run of inputs is made on all three fields, which differ only in length: 6 for the
// school, 4 for the room and 1 for the station.
TEST_F(EquipmentCheck, IdentityFieldsTakeOnlyDigitsUpToTheirLengthAlsoWhenPasted)
{
    start();
    struct Case {
        QLineEdit* edit;
        int maxLength;
    };
    const Case cases[] = {{s()->edtStationCode, 6}, {s()->edtAudCode, 4}, {s()->edtCompCode, 1}};
    for (const Case& c : cases) {
        const std::string name = c.edit->objectName().toStdString();
        // What remains of the typed "1" and "2": "12" in the two longer fields, and just "1" in
        // the station field, where the second digit no longer fits.
        const QString kept = QStringLiteral("12").left(c.maxLength);
        c.edit->setFocus();
        for (QChar ch : QStringLiteral("a 1-Б.2\r\t"))
            typeChar(c.edit, ch);
        EXPECT_EQ(c.edit->text(), kept) << name;
        QTest::keyClick(c.edit, Qt::Key_Return);
        QTest::keyClick(c.edit, Qt::Key_Enter);
        EXPECT_EQ(c.edit->text(), kept) << name;
        // The filter must let editing keys through. Backspace turns "12" into "1", and in the
        // station field "1" into an empty text.
        QTest::keyClick(c.edit, Qt::Key_Backspace);
        EXPECT_EQ(c.edit->text(), kept.chopped(1)) << name;
        c.edit->setText(kept);
        QTest::keyClick(c.edit, Qt::Key_Home);
        // X11 gives the Delete key the text DEL (0x7f).
        QTest::sendKeyEvent(QTest::Click, c.edit, Qt::Key_Delete, QString(QChar(0x7f)), Qt::NoModifier);
        EXPECT_EQ(c.edit->text(), kept.mid(1)) << name << ": Delete works as usual";
        c.edit->clear();
        // Eight digits are more than any field holds. The first ones are kept: 987654 for the
        // school, 9876 for the room and 9 for the station.
        QTest::keyClicks(c.edit, QStringLiteral("98765432"));
        EXPECT_EQ(c.edit->text(), QStringLiteral("98765432").left(c.maxLength)) << name;

        // Pasting: a text that is not all digits is refused whole, not cut
        // to the field's length first.
        for (const QString& pasted : {QStringLiteral("12a4"), QStringLiteral("1234567x"), QStringLiteral("٣")}) {
            // "1234567x" shows why the order matters: cut to six characters first it would be
            // "123456" and pass as a school number. The last text is an Arabic-Indic digit, which
            // Unicode counts as a digit but the field refuses, as only 0 to 9 are accepted.
            c.edit->clear();
            QApplication::clipboard()->setText(pasted);
            c.edit->paste();
            EXPECT_EQ(c.edit->text(), QString()) << name << " " << pasted.toStdString();
        }
        QApplication::clipboard()->setText(QStringLiteral("7"));
        QTest::keyClick(c.edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.edit->text(), QStringLiteral("7")) << name << ": the paste shortcut works for digits";
        c.edit->clear();
    }
}

// Proceeding is delayed by a timer, which leaves a moment for a second press. That press must not
// lead to a second switch or create screen 5 twice.
TEST_F(EquipmentCheck, ProceedingBuildsTheStationIdShowsTheBarAndLeadsToCodeEntryOnce)
{
    start();
    passRecordingTest();
    passTextTest();
    typeIdentity(QStringLiteral("42"), QStringLiteral("7"), QStringLiteral("3"));
    ASSERT_TRUE(proceedEnabled());
    // The guarded pointer turns null when the screen is destroyed, which is how the end of the
    // test can tell that the old screen was really released.
    QPointer<TfrmTestHard> checked = s();
    click(s()->Button1);
    EXPECT_EQ(currentCode(), 1) << "the switch waits for the timer";
    EXPECT_TRUE(s()->Timer1->isActive());
    QTest::mouseClick(s()->Button1, Qt::LeftButton); // a second press, no event handled between
    ASSERT_TRUE(waitForScreen(5));
    // Gives a wrongly restarted timer the time to fire. Checking the counter as soon as screen 5
    // appears would miss a second switch that comes a moment later.
    QTest::qWait(150);
    EXPECT_EQ(created[5], 1);
    // The parts are the exam date, the subject 7, the school padded to six digits (42 becomes
    // 000042), the room padded to four (7 becomes 0007) and the station number as typed.
    EXPECT_EQ(window->StationID, QStringLiteral("20.12.2026_7_000042_0007_3"));
    ASSERT_TRUE(WaitFor([&] { return checked.isNull(); }));
    // Screen 5 hides the bar again at its start; the check showed it first.
    EXPECT_FALSE(window->Panel1->isVisible());
}

TEST_F(EquipmentCheck, SubjectGoesIntoTheStationIdAsItsText)
{
    Materials m;
    // The number is 4294967296. Passed through a 32-bit integer it would become 0, so finding it
    // whole in the id shows that the subject is carried as text.
    m.subjId = qint64(1) << 32; // beyond what a 32-bit number holds
    start(m);
    passRecordingTest();
    passTextTest();
    typeIdentity(QStringLiteral("42"), QStringLiteral("7"), QStringLiteral("3"));
    click(s()->Button1);
    ASSERT_TRUE(waitForScreen(5));
    EXPECT_EQ(window->SessSubjID, QStringLiteral("4294967296"));
    EXPECT_EQ(window->StationID, QStringLiteral("20.12.2026_4294967296_000042_0007_3"));
}

TEST_F(EquipmentCheck, LeadingZerosOfSchoolAndRoomMakeNoDifference)
{
    // All three spellings must give 000123 and 0045. If they did not, the same station entered
    // with and without zeros would keep its answers in different folders and miss its own used
    // codes.
    const std::pair<const char*, const char*> cases[] = {{"123", "45"}, {"0123", "045"}, {"000123", "0045"}};
    for (auto [school, room] : cases) {
        start();
        passRecordingTest();
        passTextTest();
        typeIdentity(QString::fromLatin1(school), QString::fromLatin1(room), QStringLiteral("1"));
        click(s()->Button1);
        ASSERT_TRUE(waitForScreen(5)) << school;
        EXPECT_EQ(window->StationID, QStringLiteral("20.12.2026_7_000123_0045_1")) << school;
        // The program is ended before a new backend is installed, so that each round starts from a
        // clean start-up and not from the previous round's screens.
        end();
        installBackend();
    }
}

// The date and the subject, which the materials give as text, are held to
// the one folder-name rule: neither may add a folder level.
TEST_F(EquipmentCheck, ExamDateOrSubjectThatCannotNameAFolderIsReportedAndBlocksTheCheck)
{
    // One exam date, optionally with a subject given as text, and whether the two can be part of a
    // folder name.
    struct Case {
        QString date;
        bool fits;
        std::optional<QString> subject = std::nullopt; // SubjID as a String field
    };
    // Slashes, backslashes, colons, asterisks and control characters are refused. A date of ".."
    // is accepted because it never stands alone as a folder name: it is set between other parts,
    // as in "Answer_.._7_000001_0001_1", and so does not lead a level up.
    const Case cases[] = {
        {QStringLiteral("20.12.2026"), true},
        {QStringLiteral("20-12-2026"), true},
        {QStringLiteral("20/12/2026"), false},
        {QStringLiteral("..\\..\\x"), false},
        {QStringLiteral("C:"), false},
        {QStringLiteral(".."), true},
        {QStringLiteral("20*12"), false},
        {QStringLiteral("a\tb"), false},
        {QString(), true}, // "Answer__7_…" is a folder name like any other
        {QStringLiteral("20.12.2026"), true, QStringLiteral("англ")},
        {QStringLiteral("20.12.2026"), false, QStringLiteral("англ/нем")},
        {QStringLiteral("20.12.2026"), false, QStringLiteral("..\\..\\x")},
    };
    for (const Case& c : cases) {
        Materials m;
        m.examDate = c.date;
        m.subjIdText = c.subject;
        BoxAnswerer boxes;
        start(m);
        const std::string what = (c.date + u'|' + c.subject.value_or(QString())).toStdString();
        ASSERT_NE(s(), nullptr) << what;
        if (c.fits) {
            EXPECT_TRUE(boxes.seen().empty()) << what;
        } else {
            ASSERT_EQ(boxes.seen().size(), 1u) << what;
            EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("Ошибка"));
            EXPECT_TRUE(boxes.seen()[0].text.contains(QStringLiteral("Проверку оборудования нельзя завершить")))
                << what;
            if (c.subject) {
                // The subject has its own message, which quotes the offending text so that the
                // organiser can find it in the materials. The common part checked above applies to
                // dates and subjects alike.
                EXPECT_TRUE(boxes.seen()[0].text.startsWith(
                    QStringLiteral("Код предмета в файле материалов kim.zult («%1») не может быть частью имени папки "
                                   "ответов: он содержит недопустимые знаки")
                        .arg(*c.subject)))
                    << boxes.seen()[0].text.toStdString();
            }
        }
        // Once the box is gone the screen itself still says why.
        EXPECT_EQ(s()->lblDateRefused->isVisibleTo(s()), !c.fits) << what;
        if (!c.fits) {
            EXPECT_TRUE(s()->lblDateRefused->text().contains(c.subject ? QStringLiteral("код предмета")
                                                                      : QStringLiteral("дата экзамена")))
                << what;
            // The refusal label appears near the buttons and must cover neither the proceed button
            // nor Button6, which is the way out of a check that cannot be completed.
            EXPECT_FALSE(s()->lblDateRefused->geometry().intersects(s()->Button1->geometry()));
            EXPECT_FALSE(s()->lblDateRefused->geometry().intersects(s()->Button6->geometry()));
        }
        passRecordingTest();
        passTextTest();
        typeIdentity(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"));
        // Both tests are passed and the fields are valid in every round, so the date or the
        // subject is the only thing that can still keep the button closed.
        EXPECT_EQ(proceedEnabled(), c.fits) << what;
        // Not even a forced press leads on.
        s()->Action1Execute();
        QTest::qWait(150);
        // The wait before this gives the switch timer time to run, so staying on screen 1 means
        // that no switch was started and not that one is still pending.
        EXPECT_EQ(currentCode(), c.fits ? 5 : 1) << what;
        if (c.fits) {
            EXPECT_EQ(window->StationID,
                      c.date + u'_' + c.subject.value_or(QStringLiteral("7")) + QStringLiteral("_000001_0001_1"))
                << what;
        }
        // No folder exists yet after either outcome. An accepted identity only fixes the name; the
        // folder itself is made later, when a participant's code is recorded.
        EXPECT_EQ(QDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList()) << what;
        end();
        installBackend();
    }
}

// A test recording holds no participant's answer, so leaving from this screen asks nothing, even
// in the middle of one.
TEST_F(EquipmentCheck, LeavingTheProgramNeedsNoQuestionAlsoWhileATestRecordingRuns)
{
    start();
    toggle(s()->btnRecTest);
    ASSERT_NE(RecChannel, 0u);
    BoxAnswerer boxes;
    click(s()->Button6);
    EXPECT_TRUE(window->CanClose);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(boxes.seen().empty());
    end();
    // The running recording is released by the shutdown, not by the button, so it is checked only
    // after end().
    EXPECT_EQ(fake->liveRecordings(), 0u);
}

// ------------------------------------------------- text display test window

TEST_F(EquipmentCheck, TextTestWindowShowsVariantZeroAndKeepsTheMarkUntilTheNextAnswer)
{
    start();
    ASSERT_NE(frmTestRTF, nullptr);
    EXPECT_FALSE(frmTestRTF->isVisible()) << "created hidden";
    EXPECT_EQ(frmTestRTF->size(), QSize(1015, 712));
    EXPECT_TRUE(frmTestRTF->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frmTestRTF->Panel1->height(), 41);
    EXPECT_EQ(frmTestRTF->Button1->text(), QStringLiteral("Закрыть"));
    EXPECT_FALSE(frmTestRTF->RxDBRichEdit1->isEnabled());

    // Something else moved the table: the window goes back to variant 0.
    materials::SelectVariant(window->complects, 2);
    const QString label = s()->lblSubj->text();
    QString shown;
    int rowWhileShown = -1;
    // The callback runs while the window is open, the only time at which its text and the row
    // behind it can be observed. The values are kept in variables and compared after the window
    // has closed.
    TestWindowCloser closer([&] {
        shown = frmTestRTF->RxDBRichEdit1->text();
        rowWhileShown = window->complects.fieldAsString(QStringLiteral("VarNo")).toInt();
    });
    click(s()->btnTestRTF);
    ASSERT_TRUE(closer.seen());
    EXPECT_EQ(rowWhileShown, 0);
    EXPECT_EQ(shown.trimmed(), QStringLiteral("Образец 0"));
    // Moving to another row must not change the exam description on the screen behind, which was
    // read once at start-up.
    EXPECT_EQ(s()->lblSubj->text(), label);
    EXPECT_FALSE(frmTestRTF->isVisible());
    EXPECT_TRUE(s()->pnlTestRTF->isVisible());
    EXPECT_TRUE(s()->btnTestRTF->isEnabled());

    click(s()->Button7);
    EXPECT_TRUE(s()->TextTestPassed);
    EXPECT_FALSE(s()->pnlTestRTF->isVisible());
    EXPECT_EQ(s()->lblTestRTF->text(), QStringLiteral("V"));
    EXPECT_EQ(s()->lblTestRTF->palette().color(QPalette::WindowText), QColor(0, 128, 0));

    // Opening it again keeps the earlier result until the new answer.
    {
        TestWindowCloser again;
        click(s()->btnTestRTF);
        ASSERT_TRUE(again.seen());
    }
    // Showing the window again proves nothing new, so the pass remains; only the answer given
    // afterwards replaces it. The recording test differs, as it withdraws its pass when it is
    // started again.
    EXPECT_TRUE(s()->TextTestPassed);
    EXPECT_TRUE(s()->lblTestRTF->isVisible());
    click(s()->Button8);
    EXPECT_FALSE(s()->TextTestPassed);
    EXPECT_EQ(s()->lblTestRTF->text(), QStringLiteral("X"));
}

// Materials missing a variant are used: the first row is current when
// variant 0 has none, and only the codes of a missing variant are turned
// away (at code entry, below). Materials with a row for none of the variants
// could admit nobody: start-up refuses them, before any device is started.
TEST_F(EquipmentCheck, MaterialsMissingAVariantStartAndThoseWithNoVariantAreRefusedBeforeTheDevices)
{
    Materials noZero;
    noZero.variants = {{1, QStringLiteral("И1"), QStringLiteral("Образец 1")},
                       {2, QStringLiteral("И2"), QStringLiteral("Образец 2")}};
    Materials deletedTwo;
    deletedTwo.variants = {{0, QStringLiteral("И0"), QStringLiteral("О0")},
                           {1, QStringLiteral("И1"), QStringLiteral("О1")},
                           {2, QStringLiteral("И2 удалён"), QStringLiteral("О2"), materials::StatusDeleted}};
    // Neither row can be used: 5 is not among the variants 0, 1 and 2, and the row for variant 1
    // is marked deleted, which counts as missing.
    Materials none;
    none.variants = {{5, QStringLiteral("И5"), QStringLiteral("О5")},
                     {1, QStringLiteral("И1 удалён"), QStringLiteral("О1"), materials::StatusDeleted}};
    const struct {
        const Materials* materials;
        const char* current; // VarNo of the row current on screen 1; null: refused
    } cases[] = {{&noZero, "1"}, {&deletedTwo, "0"}, {&none, nullptr}};
    bool first = true;
    for (const auto& c : cases) {
        if (!first) {
            end();
            installBackend();
        }
        first = false;
        BoxAnswerer boxes;
        // Keeps hold of the backend that start-up is given, so that its log can be read after a
        // refused start, when there is no window left to ask.
        audio::FakeBackend* devices = fake;
        start(*c.materials);
        if (c.current) {
            ASSERT_NE(s(), nullptr) << c.current;
            EXPECT_TRUE(boxes.seen().empty()) << boxes.texts().join('|').toStdString();
            EXPECT_EQ(window->complects.fieldAsString(QStringLiteral("VarNo")), QLatin1String(c.current));
            EXPECT_EQ(window->SessSubjID, QStringLiteral("7"));
            continue;
        }
        EXPECT_EQ(station->exitStatus(), 1);
        EXPECT_EQ(window, nullptr);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("В материалах нет строк вариантов: 0, 1, 2 (поле VarNo). "
                                                       "Станция не может принимать участников с этими материалами."));
        // rfind with position 0 tests for a prefix. "RecordInit" needs its own test, because a
        // call beginning with it does not begin with "Init".
        for (const std::string& call : devices->log)
            EXPECT_FALSE(call.rfind("RecordInit", 0) == 0 || call.rfind("Init", 0) == 0 ||
                         call.rfind("GetVersion", 0) == 0)
                << call;
    }
}

// Without the sample field the test window is never created, so pressing the button gives an error
// box and no question. Button7 stays hidden with its panel, which leaves no way to record a pass.
TEST_F(EquipmentCheck, MaterialsWithoutTheSampleTextCannotPassTheTextTest)
{
    Materials m;
    m.withTestRtf = false;
    start(m);
    EXPECT_EQ(frmTestRTF, nullptr);
    BoxAnswerer boxes;
    click(s()->btnTestRTF);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("RxDBRichEdit1: Field 'TestRTF' not found"));
    EXPECT_FALSE(s()->pnlTestRTF->isVisible());
}

// ---------------------------------------------------------------- screen 5

class CodeEntry : public Intake {
protected:
    // Jumps straight to screen 5 without going through the equipment check, so the station id that
    // the check would have built has to be set by hand. The used-code check needs it, because it
    // looks for folders under that id.
    void SetUp() override
    {
        Intake::SetUp();
        start();
        window->StationID = QStringLiteral("20.12.2026_7_000042_0007_3");
        window->StartFrame(5);
    }
    TfrmInstruction* s() const { return screen<TfrmInstruction>(); }
    void enter(const QString& code)
    {
        // The field stops at four digits, so a code typed after an earlier one would otherwise be
        // lost or mixed with it.
        s()->Edit3->clear();
        QTest::keyClicks(s()->Edit3, code);
    }
    QString folderOf(const QString& code) const
    {
        return answers::absoluteParticipantDir(window->AppDir, window->StationID, code);
    }
};

TEST_F(CodeEntry, StartsEmptyAndFocusedWithTheInstructionOfTheCurrentRow)
{
    ASSERT_NE(s(), nullptr);
    EXPECT_FALSE(window->Panel1->isVisible());
    EXPECT_TRUE(s()->Edit3->text().isEmpty());
    EXPECT_TRUE(s()->Edit3->hasFocus());
    EXPECT_EQ(s()->Panel1->height(), 107);
    EXPECT_EQ(s()->RxDBRichEdit1->text().trimmed(), QStringLiteral("Инструкция 0"));
    EXPECT_FALSE(s()->RxDBRichEdit1->isEnabled());
    EXPECT_EQ(s()->Label1->buddy(), s()->Edit3);
    expectKeyboardAndNames(s());
}

TEST_F(CodeEntry, RefusedCodesShowTheReasonAndKeepTheTypedText)
{
    // A code counts as used when its folder exists under this station's id. An empty folder is
    // enough, so creating one stands in for an earlier participant.
    QDir().mkpath(folderOf(QStringLiteral("0042")));
    struct Case {
        QString typed;
        QString reason;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("Код участника должен состоять из 4 цифр")},
        {QStringLiteral("123"), QStringLiteral("Код участника должен состоять из 4 цифр")},
        {QStringLiteral("0042"), QStringLiteral("Участник с таким кодом уже отвечал на данной станции")},
    };
    for (const Case& c : cases) {
        enter(c.typed);
        BoxAnswerer boxes;
        click(s()->Button1);
        ASSERT_EQ(boxes.seen().size(), 1u) << c.typed.toStdString();
        EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Некорректный код участника!\n\r") + c.reason);
        EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("ЗУЛТ - 2018 (устная часть по иностранным языкам)"));
        EXPECT_EQ(boxes.seen()[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_FALSE(boxes.seen()[0].hasIcon);
        EXPECT_EQ(s()->Edit3->text(), c.typed);
        EXPECT_FALSE(s()->Timer1->isActive());
        // StudCode still holds the value it had after start-up, which shows that a refused code is
        // not stored even for a moment longer than the check.
        EXPECT_EQ(window->StudCode, QStringLiteral("1234567890123"));
    }
    // A pasted text that is no number is no code either, whatever reaches the check.
    QString reasons;
    // Calls the check directly, because the field's filter would keep the letter out and the check
    // would never see it. The reason starts with its own line break, ready to be appended to the
    // heading of the box.
    EXPECT_FALSE(screens::CheckStudCode(QStringLiteral("12a4"), reasons));
    EXPECT_EQ(reasons, QStringLiteral("\n\rКод участника должен состоять из 4 цифр"));
    EXPECT_TRUE(screens::CheckStudCode(QStringLiteral("0043"), reasons));
    // The text still held the reason from the refusal above, so an accepted code must clear it and
    // not merely leave it alone.
    EXPECT_TRUE(reasons.isEmpty());
}

// The record of used codes is the folder tree on disk and not a list in memory. That makes it last
// over a restart and keeps stations apart: changing only the final 3 to 4 leads to another folder,
// where 0042 is free.
TEST_F(CodeEntry, UsedCodesCountPerStationIdAndSurviveARestart)
{
    QDir().mkpath(folderOf(QStringLiteral("0042")));
    QString reasons;
    EXPECT_FALSE(screens::CheckStudCode(QStringLiteral("0042"), reasons));
    window->StationID = QStringLiteral("20.12.2026_7_000042_0007_4");
    EXPECT_TRUE(screens::CheckStudCode(QStringLiteral("0042"), reasons)) << "another station identity";

    restart();
    // The restarted program has not been through the equipment check, so the id is set again; the
    // lookup works only with the same id as before.
    window->StationID = QStringLiteral("20.12.2026_7_000042_0007_3");
    window->StartFrame(5);
    enter(QStringLiteral("0042"));
    BoxAnswerer boxes;
    click(s()->Button1);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(boxes.seen()[0].text.endsWith(QStringLiteral("Участник с таким кодом уже отвечал на данной станции")));
}

TEST_F(CodeEntry, AcceptedCodeSetsTheCodeChoosesTheVariantAndSelectsItsRow)
{
    // Codes from 0000 to 0009 give variant 0. From 0010 on the parity decides: even codes such as
    // 0010 and 9998 give variant 2, odd ones such as 0011 and 1235 give variant 1.
    const std::pair<const char*, int> cases[] = {{"0005", 0}, {"0010", 2}, {"1235", 1},
                                                 {"9998", 2}, {"0011", 1}, {"0000", 0}};
    for (auto [code, variant] : cases) {
        window->StartFrame(5);
        // Puts the table on a row other than the expected one, 2 when variant 1 is due and
        // otherwise 1. The row found afterwards must then have been selected by the accepted code.
        materials::SelectVariant(window->complects, variant == 1 ? 2 : 1); // somewhere else first
        enter(QString::fromLatin1(code));
        BoxAnswerer boxes;
        click(s()->Button1);
        EXPECT_TRUE(boxes.seen().empty()) << code;
        EXPECT_EQ(window->StudCode, QString::fromLatin1(code));
        EXPECT_EQ(window->CurVarNo, QString::number(variant)) << code;
        EXPECT_EQ(window->complects.fieldAsString(QStringLiteral("VarNo")), QString::number(variant)) << code;
        EXPECT_EQ(s()->RxDBRichEdit1->text().trimmed(), QStringLiteral("Инструкция %1").arg(variant)) << code;
        ASSERT_TRUE(waitForScreen(6)) << code;
        // The prompt on screen 6 ends with the code on a line of its own, so section with -1 picks
        // out exactly that last line.
        EXPECT_EQ(screen<TfrmRecStudID>()->Label2->text().section(u'\n', -1), QString::fromLatin1(code));
    }
}

// A code whose variant has no row in the materials is turned away with a
// message of its own, naming the variants there are and their codes; the
// participant is admitted with another code.
TEST_F(CodeEntry, ACodeOfAMissingVariantIsRefusedAndAnotherCodeAdmitsTheParticipant)
{
    // The rows are out of order and variant 2 is marked deleted. The message must still list the
    // variants in ascending order, 0 before 1, and must leave the deleted one out.
    Materials m;
    m.variants = {{1, QStringLiteral("Инструкция 1"), QStringLiteral("Образец 1")},
                  {2, QStringLiteral("Инструкция 2"), QStringLiteral("Образец 2"), materials::StatusDeleted},
                  {0, QStringLiteral("Инструкция 0"), QStringLiteral("Образец 0")}};
    restart(m);
    window->StationID = QStringLiteral("20.12.2026_7_000042_0007_3");
    window->StartFrame(5);
    // Both codes are even and above 0009, so both fall to variant 2, which is missing here.
    for (const char* code : {"0012", "9998"}) {
        enter(QString::fromLatin1(code));
        BoxAnswerer boxes;
        click(s()->Button1);
        ASSERT_EQ(boxes.seen().size(), 1u) << code;
        EXPECT_EQ(boxes.seen()[0].text,
                  QStringLiteral("Код участника %1 выбирает вариант 2, а заданий этого варианта нет в материалах "
                                 "станции.\n\rДопустите участника с другим кодом: в материалах есть варианты "
                                 "0 (коды от 0000 до 0009), 1 (нечётные коды от 0011).")
                      .arg(QLatin1String(code)));
        EXPECT_EQ(boxes.seen()[0].caption, QStringLiteral("ЗУЛТ - 2018 (устная часть по иностранным языкам)"));
        EXPECT_EQ(boxes.seen()[0].buttons, QStringList{QStringLiteral("OK")});
        // Nothing changed: the screen waits with the code typed.
        EXPECT_EQ(s()->Edit3->text(), QLatin1String(code));
        EXPECT_FALSE(s()->Timer1->isActive());
        EXPECT_EQ(window->StudCode, QStringLiteral("1234567890123"));
        // The variant is checked before anything is stored: neither the variant number nor the
        // participant's code is set, and no folder is made that would later mark the code as used.
        EXPECT_TRUE(window->CurVarNo.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folderOf(QLatin1String(code))));
    }
    testing_support::ProcessIdle();
    EXPECT_EQ(currentCode(), 5);

    // 0013 is odd and above 0009, so it gives variant 1, which is present. The same visit to the
    // screen can go on after the refusals.
    enter(QStringLiteral("0013"));
    BoxAnswerer boxes;
    click(s()->Button1);
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(window->CurVarNo, QStringLiteral("1"));
    EXPECT_EQ(window->complects.fieldAsString(QStringLiteral("VarNo")), QStringLiteral("1"));
    ASSERT_TRUE(waitForScreen(6));

    // With only one variant left the message says so.
    Materials one;
    one.variants = {{1, QStringLiteral("Инструкция 1"), QStringLiteral("Образец 1")}};
    restart(one);
    window->StartFrame(5);
    // 0003 falls to variant 0, which these materials lack.
    enter(QStringLiteral("0003"));
    BoxAnswerer onlyOne;
    click(s()->Button1);
    ASSERT_EQ(onlyOne.seen().size(), 1u);
    EXPECT_TRUE(onlyOne.seen()[0].text.endsWith(
        QStringLiteral("в материалах есть только вариант 1 (нечётные коды от 0011).")));
    EXPECT_EQ(currentCode(), 5);
}

// Enter must not submit the code, so a stray key cannot admit a participant before the code has
// been read over. Only the button leads on.
TEST_F(CodeEntry, EnterAndLettersDoNothingAndTheFieldStopsAtFour)
{
    s()->Edit3->setFocus();
    for (QChar ch : QStringLiteral("1a Ж2"))
        typeChar(s()->Edit3, ch);
    // Of "1a Ж2" only the digits remain. Typing 3456 after them adds just 3 and 4, since the field
    // is then full at "1234".
    EXPECT_EQ(s()->Edit3->text(), QStringLiteral("12"));
    QTest::keyClicks(s()->Edit3, QStringLiteral("3456"));
    EXPECT_EQ(s()->Edit3->text(), QStringLiteral("1234"));
    BoxAnswerer boxes;
    QTest::keyClick(s()->Edit3, Qt::Key_Return);
    QTest::keyClick(s()->Edit3, Qt::Key_Enter);
    QTest::qWait(150);
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(currentCode(), 5);
    EXPECT_FALSE(s()->Timer1->isActive());
    EXPECT_EQ(window->StudCode, QStringLiteral("1234567890123"));
    QApplication::clipboard()->setText(QStringLiteral("12a4"));
    s()->Edit3->clear();
    s()->Edit3->paste();
    EXPECT_TRUE(s()->Edit3->text().isEmpty());
}

// The first press starts the delayed switch and the second arrives before any event is handled.
// The wait after screen 6 has appeared would let a second switch show itself in the counter.
TEST_F(CodeEntry, TwoQuickPressesLeadOnOnce)
{
    enter(QStringLiteral("1235"));
    click(s()->Button1);
    QTest::mouseClick(s()->Button1, Qt::LeftButton); // no event handled between
    ASSERT_TRUE(waitForScreen(6));
    QTest::qWait(150);
    EXPECT_EQ(currentCode(), 6);
    EXPECT_EQ(created[6], 1);
    EXPECT_EQ(window->StudCode, QStringLiteral("1235"));
}

TEST_F(CodeEntry, FinishAsksAndOnlyYesEndsTheStation)
{
    enter(QStringLiteral("12"));
    {
        // This answerer ends with its block, so the question raised by the second click is left to
        // the one that presses "Да".
        BoxAnswerer no(QStringLiteral("Нет"));
        click(s()->Button2);
        ASSERT_EQ(no.seen().size(), 1u);
        EXPECT_EQ(no.seen()[0].text, QStringLiteral("Завершить прием ЗУЛТ на станции?"));
        EXPECT_EQ(no.seen()[0].caption, QStringLiteral("Внимание!"));
        EXPECT_EQ(no.seen()[0].buttons, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
        EXPECT_EQ(no.seen()[0].parent, nullptr);
        EXPECT_FALSE(no.seen()[0].hasIcon);
    }
    // "Нет" must leave everything as it was: the station stays open and the half-typed code is
    // still in the field.
    EXPECT_FALSE(window->CanClose);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(s()->Edit3->text(), QStringLiteral("12"));
    BoxAnswerer yes(QStringLiteral("Да"));
    click(s()->Button2);
    EXPECT_TRUE(window->CanClose);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CodeEntry, AnswerToTheFinishQuestionAfterTheScreenWasReplacedTouchesNothing)
{
    // The old screen is held by a guarded pointer because s() would no longer find it once screen
    // 50 has taken its place.
    QPointer<TfrmInstruction> asked = s();
    // The action runs while the question is open and replaces the screen; only then is "Да"
    // pressed. The answer belongs to a screen that is gone, so it must not end the station.
    AnswerAfter yes([this] { window->StartFrame(50); }, QStringLiteral("Да"));
    click(asked->Button2);
    EXPECT_TRUE(yes.answered());
    EXPECT_EQ(currentCode(), 50);
    EXPECT_FALSE(window->CanClose) << "the answer reached a screen that was gone";
    EXPECT_TRUE(window->isVisible());
}

// The question must not block the screen, because a participant may be admitted while it is still
// open. Once the code leads on, the question has lost its screen and has to close by itself.
TEST_F(CodeEntry, FinishQuestionLeavesTheScreenUsableAndClosesWhenACodeLeadsOn)
{
    enter(QStringLiteral("1235"));
    QPointer<TfrmInstruction> asked = s();
    // The condition holds while the asking screen both exists and is the current one. The watch
    // needs it to tell a question that is still in place from one that has outlived its screen.
    QuestionWatch watch([&] { return !asked.isNull() && CurrentFrame.data() == asked.data(); });
    bool ledOn = false, closedAtOnce = false;
    AnswerAfter yes(
        [&] {
            // The screen behind the question still takes the code.
            ClickThroughWindow(asked->Button1);
            ledOn = waitForScreen(6);
            // Read inside the action, right after screen 6 has appeared and before "Да" is tried,
            // so it shows that the change of screen closed the question and not the answer.
            closedAtOnce = OpenBox() == nullptr;
        },
        QStringLiteral("Да"));
    click(asked->Button2);
    EXPECT_TRUE(yes.answered());
    EXPECT_TRUE(ledOn);
    EXPECT_TRUE(closedAtOnce);
    EXPECT_TRUE(watch.seen());
    EXPECT_FALSE(watch.wasModal());
    EXPECT_FALSE(watch.outlivedItsScreen());
    EXPECT_EQ(currentCode(), 6);
    EXPECT_EQ(window->StudCode, QStringLiteral("1235"));
    EXPECT_FALSE(window->CanClose) << "the late answer reached a screen that was gone";
    EXPECT_TRUE(window->isVisible());
}

// Going away and coming back must not bring back the previous participant's digits.
TEST_F(CodeEntry, EveryVisitStartsWithAnEmptyField)
{
    enter(QStringLiteral("77"));
    window->StartFrame(50);
    window->StartFrame(5);
    EXPECT_TRUE(s()->Edit3->text().isEmpty());
}

// ---------------------------------------------------------------- screen 6

class CodeRecording : public Intake {
protected:
    void SetUp() override
    {
        Intake::SetUp();
        start();
        window->StationID = QStringLiteral("20.12.2026_7_000042_0007_3");
        window->StudCode = QStringLiteral("0042");
        // The bar is shown on purpose before screen 6 starts, so that finding it hidden afterwards
        // proves that the screen hides it.
        window->Panel1->show();
        window->StartFrame(6);
    }
    TfrmRecStudID* s() const { return screen<TfrmRecStudID>(); }
    bool proceedEnabled()
    {
        ProcessIdle();
        return s()->Button1->isEnabled();
    }
    // One recording answered with the given button; returns the stream played.
    HSTREAM recordAndAnswer(const QString& answer)
    {
        toggle(s()->btnRecID);
        toggle(s()->btnRecID);
        // The handle is taken before the answer, so the caller can check the stream that was
        // played even if the answer resets PlayStream. The answerer is created after both presses
        // and therefore gathers only the boxes that the answer itself raises.
        const HSTREAM played = PlayStream;
        BoxAnswerer boxes;
        click(answer == QStringLiteral("Да") ? s()->Button4 : s()->Button5);
        lastBoxes = boxes.texts();
        return played;
    }
    // A relative path, so the folder is looked for under the directory the test runs in. It is the
    // station id with "Answer_" in front.
    const QString station = QStringLiteral("Answer_20.12.2026_7_000042_0007_3");
    QStringList lastBoxes;
};

TEST_F(CodeRecording, StartAsksForTheCodeAndKeepsProceedingClosed)
{
    ASSERT_NE(s(), nullptr);
    EXPECT_FALSE(window->Panel1->isVisible());
    EXPECT_EQ(s()->Label1->text(), QStringLiteral("Запись кода участника ЗУЛТ"));
    EXPECT_EQ(s()->Label2->text(),
              QStringLiteral(
                  "Нажмите кнопку \"Запись кода участника\"\nи четко произнесите на русском языке свой код \n0042"));
    EXPECT_FALSE(s()->RecIDConfirmed);
    EXPECT_FALSE(proceedEnabled());
    EXPECT_FALSE(s()->lblRecID->isVisible());
    EXPECT_FALSE(s()->pnlTestREC->isVisible());
    EXPECT_EQ(s()->btnRecID->text(), QStringLiteral("Запись кода участника"));
    expectKeyboardAndNames(s());
}

TEST_F(CodeRecording, RecordsIntoTheParticipantFolderAndPlaysItBack)
{
    toggle(s()->btnRecID);
    ASSERT_NE(RecChannel, 0u);
    // The folder is made when the recording starts and not when it is confirmed, because the
    // recorder needs a place for its file.
    EXPECT_TRUE(QFileInfo(station + QStringLiteral("/0042")).isDir());
    // The file lies in the participant's own folder and repeats the code in its name, with 00 as
    // the number of this recording.
    EXPECT_EQ(fake->recording(RecChannel)->output, "./" + station.toStdString() + "/0042/0042_00.ogg");
    EXPECT_EQ(s()->btnRecID->text(), QStringLiteral("Завершить запись и воспроизвести"));
    EXPECT_TRUE(s()->imgMic->isVisible());

    toggle(s()->btnRecID);
    EXPECT_EQ(RecChannel, 0u);
    ASSERT_NE(PlayStream, 0u);
    EXPECT_EQ(fake->stream(PlayStream)->path, "./" + station.toStdString() + "/0042/0042_00.ogg");
    EXPECT_TRUE(logHas("ChannelPlay(" + hex(PlayStream) + ",1)"));
    EXPECT_FALSE(s()->btnRecID->isEnabled());
    EXPECT_TRUE(s()->pnlTestREC->isVisible());
    EXPECT_TRUE(s()->imgSpeak->isVisible());
    EXPECT_FALSE(s()->imgMic->isVisible());
    EXPECT_EQ(s()->btnRecID->text(), QStringLiteral("Запись кода участника"));
    EXPECT_TRUE(QFile::exists(station + QStringLiteral("/0042/0042_00.ogg")));
}

TEST_F(CodeRecording, NoShowsTheOrganiserMessageAndOnlyYesOpensTheWay)
{
    // Answering "Нет" twice shows that a refusal can be repeated: each time the message appears,
    // the button is ready again and proceeding stays closed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HSTREAM played = recordAndAnswer(QStringLiteral("Нет"));
        EXPECT_EQ(lastBoxes, QStringList{QStringLiteral(
                                 "Пригласите организатора в аудитории и сообщите о проблеме записи кода участника.")});
        // The backend may have released the stream altogether, in which case the lookup gives
        // null. A released stream and a stopped one are equally good here.
        EXPECT_FALSE(fake->stream(played) && fake->stream(played)->playing);
        EXPECT_EQ(s()->lblRecID->text(), QStringLiteral("X"));
        EXPECT_EQ(s()->lblRecID->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_TRUE(s()->btnRecID->isEnabled());
        EXPECT_FALSE(s()->pnlTestREC->isVisible());
        EXPECT_FALSE(proceedEnabled()) << attempt;
    }
    recordAndAnswer(QStringLiteral("Да"));
    EXPECT_TRUE(lastBoxes.isEmpty());
    EXPECT_EQ(s()->lblRecID->text(), QStringLiteral("V"));
    EXPECT_EQ(s()->lblRecID->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_TRUE(proceedEnabled());

    // Every attempt went to the same file in the one participant folder.
    QDir stationDir(station);
    EXPECT_EQ(stationDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("0042")});
    // Three recordings were made and only one file remains, since each attempt writes over the one
    // before. A maintainer who numbers the attempts would change which file holds the spoken code.
    EXPECT_EQ(QDir(station + QStringLiteral("/0042")).entryList(QDir::Files),
              QStringList{QStringLiteral("0042_00.ogg")});
    // A new recording after "Да" keeps the way open while it runs.
    toggle(s()->btnRecID);
    // This is the opposite of the equipment check, where a new recording withdraws the pass at
    // once. Here the confirmation stays, so proceeding during a recording is possible and has to
    // be handled.
    EXPECT_TRUE(s()->RecIDConfirmed);
    EXPECT_TRUE(proceedEnabled());
}

// Joins the two screens: the folder made by recording on screen 6 is what the code check on screen
// 5 finds when the same code is typed again.
TEST_F(CodeRecording, ARecordedCodeIsRefusedForTheNextParticipant)
{
    toggle(s()->btnRecID); // the folder exists from the start of the first recording
    toggle(s()->btnRecID);
    click(s()->Button4);
    window->StartFrame(5);
    auto* entry = screen<TfrmInstruction>();
    QTest::keyClicks(entry->Edit3, QStringLiteral("0042"));
    BoxAnswerer boxes;
    click(entry->Button1);
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(boxes.seen()[0].text.endsWith(QStringLiteral("Участник с таким кодом уже отвечал на данной станции")));
    EXPECT_EQ(currentCode(), 5);
}

TEST_F(CodeRecording, ProceedingEnsuresTheFoldersShowsTheBarAndLeadsToPreparation)
{
    recordAndAnswer(QStringLiteral("Да"));
    // The folder was removed behind the station's back: proceeding makes it again.
    QDir(station).removeRecursively();
    // The folder is ensured once more on proceeding, because the task screens that follow belong
    // to the same participant folder and the first recording may no longer be there to vouch for
    // it.
    click(s()->Button1);
    QTest::mouseClick(s()->Button1, Qt::LeftButton); // no event handled between
    ASSERT_TRUE(waitForScreen(10));
    EXPECT_TRUE(QFileInfo(station + QStringLiteral("/0042")).isDir());
    EXPECT_TRUE(window->Panel1->isVisible());
    QTest::qWait(150);
    EXPECT_EQ(created[10], 1);
}

// Proceeding stays open during a repeated recording, so the press must stop that recording itself.
// Otherwise it would run on into the preparation and its file would stay unfinished.
TEST_F(CodeRecording, ProceedingWhileARecordingRunsFinishesItsFileFirst)
{
    recordAndAnswer(QStringLiteral("Да"));
    toggle(s()->btnRecID); // a new recording after "Да"
    const HRECORD running = RecChannel;
    ASSERT_NE(running, 0u);
    BoxAnswerer boxes;
    click(s()->Button1);
    ASSERT_TRUE(waitForScreen(10));
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_EQ(fake->liveRecordings(), 0u) << "no recording left behind for the task screens";
    EXPECT_TRUE(logHas("ChannelStop(" + hex(running) + ")"));
    EXPECT_TRUE(QFile::exists(station + QStringLiteral("/0042/0042_00.ogg")));
    // Stopping with the button normally starts playback. On the way to the next screen it must
    // not, so either no stream is open or the open one is silent.
    EXPECT_TRUE(PlayStream == 0 || !fake->stream(PlayStream)->playing) << "nothing plays into the preparation";
    EXPECT_TRUE(boxes.seen().empty()) << boxes.texts().join(u'|').toStdString();
}

// The caption still offers to finish, but there is nothing left worth finishing. The press
// therefore drops the ended recording and starts another, and the caption stays as it is.
TEST_F(CodeRecording, EncoderThatEndedMakesTheNextPressStartAFreshRecording)
{
    toggle(s()->btnRecID);
    const HRECORD first = RecChannel;
    fake->endEncoder(first);
    {
        BoxAnswerer boxes;
        fake->deliverBlock(first);
        ASSERT_TRUE(WaitFor([&] { return !boxes.seen().empty(); }));
        EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Запись прервана"))) << "says what happened";
    }
    // The recording state stays on the screen.
    EXPECT_EQ(s()->btnRecID->text(), QStringLiteral("Завершить запись и воспроизвести"));
    EXPECT_TRUE(s()->imgMic->isVisible());
    toggle(s()->btnRecID);
    EXPECT_NE(RecChannel, 0u);
    EXPECT_NE(RecChannel, first);
    // Exactly one live recording means the old handle was freed when the new one was made. A count
    // of 2 would mean that every interruption leaks a recording.
    EXPECT_EQ(fake->liveRecordings(), 1u) << "the ended recording was released";
    EXPECT_EQ(s()->btnRecID->text(), QStringLiteral("Завершить запись и воспроизвести"));
    EXPECT_FALSE(s()->pnlTestREC->isVisible());
}

// As on the equipment check, a failed start leaves the row looking as if it were recording, while
// RecChannel is 0. The next press sees the missing channel and tries to start again.
TEST_F(CodeRecording, RecorderThatCannotStartLeavesTheNextPressToTryAgain)
{
    fake->script.recordStartError = BASS_ERROR_BUSY;
    {
        BoxAnswerer boxes;
        toggle(s()->btnRecID);
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_TRUE(boxes.seen()[0].text.startsWith(QStringLiteral("Невозможно начать запись.")));
    }
    EXPECT_EQ(s()->btnRecID->text(), QStringLiteral("Завершить запись и воспроизвести"));
    EXPECT_TRUE(s()->imgMic->isVisible());
    fake->script.recordStartError = BASS_OK;
    toggle(s()->btnRecID);
    EXPECT_NE(RecChannel, 0u);
}

TEST_F(CodeRecording, AnswerToTheOrganiserMessageAfterTheScreenWasReplacedTouchesNothing)
{
    toggle(s()->btnRecID);
    toggle(s()->btnRecID);
    QPointer<TfrmRecStudID> asked = s();
    // The screen is replaced while the organiser message is open, so the code that runs after the
    // box closes must notice that its own screen is gone.
    AnswerAfter ok([this] { window->StartFrame(50); }, QStringLiteral("OK"));
    click(asked->Button5);
    EXPECT_TRUE(ok.answered());
    EXPECT_EQ(currentCode(), 50);
    // The old screen must still be destroyed after the message has returned; a box that kept hold
    // of it would leave it alive.
    ASSERT_TRUE(WaitFor([&] { return asked.isNull(); }));
}

// ---------------------------------------------------------------- pictures

TEST(IntakePictures, AreSquareTransparentAndDrawnInTheMiddleOfTheirArea)
{
    for (const QImage& img : {screens::MicrophonePicture(), screens::SpeakerPicture()}) {
        EXPECT_EQ(img.size(), QSize(256, 256));
        EXPECT_TRUE(img.hasAlphaChannel());
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(img.pixel(255, 255)), 0);
        // Samples every fourth pixel both ways, 64 by 64 or 4096 points, and counts those that are
        // almost opaque. More than 200 of them rules out a picture that is empty or barely
        // visible.
        int opaque = 0;
        for (int y = 0; y < 256; y += 4)
            for (int x = 0; x < 256; x += 4)
                opaque += qAlpha(img.pixel(x, y)) > 200;
        EXPECT_GT(opaque, 200) << "something is drawn";
    }
    EXPECT_NE(screens::MicrophonePicture(), screens::SpeakerPicture());

    screens::intake::PictureBox box(screens::MicrophonePicture());
    box.resize(1016, 672);
    // The picture keeps its 256 pixels in a larger area and is only moved: (1016 - 256) / 2 = 380
    // from the left and (672 - 256) / 2 = 208 from the top.
    EXPECT_EQ(box.pictureRect(), QRect(380, 208, 256, 256)) << "centred, never enlarged";
    box.resize(300, 128);
    // The smaller side of the area decides. With 300 by 128 the height limits the picture to 128,
    // and the width follows so that it stays square.
    EXPECT_EQ(box.pictureRect().size(), QSize(128, 128)) << "scaled down proportionally";
    // The box spans a large area behind the controls, so mouse events must pass through it.
    EXPECT_TRUE(box.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// The level meter and the silence box of ours, around the recording rows.
TEST_F(EquipmentCheck, MeterShowsTheLevelBelowTheMicrophoneWhileTheTestRecordsAndCoversNothing)
{
    start();
    // The meter exists from the start of the screen and is only shown and hidden, so this pointer
    // stays usable after the recording has ended.
    auto* meter = s()->levelMeter;
    EXPECT_FALSE(meter->isVisible());
    toggle(s()->btnRecTest);
    ASSERT_NE(RecChannel, 0u);
    ASSERT_TRUE(meter->isVisible());
    // Every control stays clear of it, the hidden question panels too.
    EXPECT_TRUE(ControlsCoveredBy(meter, s(), {s()->imgMic, s()->imgSpeak}).isEmpty())
        << ControlsCoveredBy(meter, s(), {s()->imgMic, s()->imgSpeak}).join(u' ').toStdString();
    const QRect pic = s()->imgMic->pictureRect().translated(s()->imgMic->pos());
    // The lower edge of the picture is moved into the screen's coordinates first. The meter then
    // has to start below it, with a gap of less than 30 pixels.
    EXPECT_GT(meter->geometry().top(), pic.bottom());
    EXPECT_LT(meter->geometry().top() - pic.bottom(), 30) << "just below the microphone";
    EXPECT_TRUE(QRect(0, 0, 1016, 713).contains(meter->geometry()));

    fake->setLevel(RecChannel, -20, -9);
    // The meter is refreshed by hand, so the new level is read at once and the test does not
    // depend on when the meter would next update itself.
    meter->refresh();
    EXPECT_NEAR(meter->shownRmsDbfs(), -20, 0.5);
    EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("Уровень -21 дБ: хорошо"));
    fake->setLevel(RecChannel, -8, -1);
    meter->refresh();
    EXPECT_EQ(meter->accessibleDescription(), QStringLiteral("Уровень -9 дБ: слишком громко"));

    BoxAnswerer boxes;
    toggle(s()->btnRecTest);
    EXPECT_FALSE(meter->isVisible()) << "gone with the recording";
    EXPECT_TRUE(boxes.seen().empty()) << "a recording with voice raises no box";
}

// A silent recording usually points to the wrong device, so the box names the device that was
// recorded from. It informs only: the question still follows, and "Да" passes the test even so.
TEST_F(EquipmentCheck, ASilentTestRecordingIsNamedInABoxBeforeTheQualityQuestion)
{
    start();
    fake->script.recorded = {88200, 2.0, -HUGE_VAL, 0.0, 2.0};
    fake->script.deviceName = "Monitor of Built-in Audio";
    toggle(s()->btnRecTest);
    // Starts as true, the failing value, so that the expectation below can only hold if the
    // callback really ran and found the panel hidden.
    bool questionWhileBox = true;
    SeenBox box;
    AnswerAfter answer(
        [&] {
            questionWhileBox = s()->pnlTestREC->isVisible();
            QMessageBox* b = OpenBox();
            // The box exists only while it is open, so its title, text, icon and parent are copied
            // here and compared after it has been answered.
            box = {b->windowTitle(), b->text(), {}, b->icon() != QMessageBox::NoIcon, b->parentWidget()};
            for (QAbstractButton* button : b->buttons())
                box.buttons << button->text();
        },
        QStringLiteral("OK"));
    toggle(s()->btnRecTest);
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(box.parent, window);
    EXPECT_FALSE(box.hasIcon);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(box.text.contains(QStringLiteral("не записал звука")));
    EXPECT_TRUE(box.text.contains(QStringLiteral("гарнитура подключена")));
    EXPECT_TRUE(box.text.contains(QStringLiteral("«Monitor of Built-in Audio»")));
    EXPECT_FALSE(questionWhileBox) << "the box comes before the question";
    // The question follows and the organiser still decides.
    EXPECT_TRUE(s()->pnlTestREC->isVisible());
    click(s()->Button4);
    EXPECT_TRUE(s()->RecTestPassed);
}

TEST_F(CodeRecording, MeterBelowTheMicrophoneAndTheSilenceBoxBeforeTheQuestion)
{
    auto* meter = s()->levelMeter;
    toggle(s()->btnRecID);
    ASSERT_TRUE(meter->isVisible());
    EXPECT_TRUE(ControlsCoveredBy(meter, s(), {s()->imgMic, s()->imgSpeak}).isEmpty())
        << ControlsCoveredBy(meter, s(), {s()->imgMic, s()->imgSpeak}).join(u' ').toStdString();
    const QRect pic = s()->imgMic->pictureRect().translated(s()->imgMic->pos());
    EXPECT_GT(meter->geometry().top(), pic.bottom());
    EXPECT_LT(meter->geometry().top() - pic.bottom(), 30) << "below the microphone";

    // Only the voiced time is lowered and the rest of the scripted recording stays as it was. The
    // box must therefore also appear for a recording that is not fully silent but has too little
    // voice for a code.
    fake->script.recorded.voicedSeconds = 0.2; // a cough, no code
    BoxAnswerer boxes;
    toggle(s()->btnRecID);
    EXPECT_FALSE(meter->isVisible());
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(boxes.seen()[0].text.contains(QStringLiteral("«default»")));
    EXPECT_TRUE(s()->pnlTestREC->isVisible());
}

// ---------------------------------------------------------------- the two recording toggles

namespace {

// A screen's recording row: the toggle and what it shows.
struct RecordingRow {
    QPushButton* toggle;
    QFrame* question;
    QPushButton* yes;
    QWidget* mic;
    QWidget* speak;
    QString idle;
};

// The parameter is the number of the screen, 1 for the equipment check and 6 for the recording of
// the code.
class RecordingToggles : public Intake, public ::testing::WithParamInterface<int> {
protected:
    // Screen 1 after start-up, or screen 6 of participant 0042.
    RecordingRow open()
    {
        start();
        if (GetParam() == 1) {
            auto* t = screen<TfrmTestHard>();
            return {t->btnRecTest, t->pnlTestREC, t->Button4,
                    t->imgMic,     t->imgSpeak,   QStringLiteral("Проверить качество записи")};
        }
        // Screen 6 is entered directly, so the station id and the code that the earlier screens
        // would have set are given here. The path of the recording is built from both.
        window->StationID = QStringLiteral("20.12.2026_7_000042_0007_3");
        window->StudCode = QStringLiteral("0042");
        window->StartFrame(6);
        auto* r = screen<TfrmRecStudID>();
        return {r->btnRecID, r->pnlTestREC, r->Button4,
                r->imgMic,   r->imgSpeak,   QStringLiteral("Запись кода участника")};
    }
};

} // namespace

// People used to double-clicking would otherwise start a recording and stop it in the same
// gesture. A press that follows the start within the double-click interval is therefore ignored.
TEST_P(RecordingToggles, ADoubleClickStartsARecordingThatItsSecondClickLeavesRunning)
{
    const RecordingRow row = open();
    BoxAnswerer boxes;
    QSignalSpy clicks(row.toggle, &QAbstractButton::clicked);
    ProcessIdle(1);
    DoubleClickThroughWindow(row.toggle);
    // Both clicks must really have reached the button. If the second had been lost on the way, the
    // recording would still be running and the test would pass without showing that the press was
    // ignored.
    ASSERT_EQ(clicks.count(), 2) << "the button took both clicks";
    ASSERT_NE(RecChannel, 0u);
    EXPECT_EQ(fake->liveRecordings(), 1u);
    EXPECT_EQ(row.toggle->text(), QStringLiteral("Завершить запись и воспроизвести"));
    EXPECT_TRUE(row.mic->isVisible());
    EXPECT_FALSE(row.question->isVisible());
    // A key press as soon after is taken for it too.
    QTest::keyClick(row.toggle, Qt::Key_Space);
    EXPECT_NE(RecChannel, 0u);
    // A press after the double click's interval stops it as usual.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    click(row.toggle);
    EXPECT_EQ(RecChannel, 0u);
    EXPECT_TRUE(row.question->isVisible());
    EXPECT_TRUE(boxes.seen().empty()) << boxes.texts().join(u'|').toStdString();
}

// A recording can be both silent and too short. The shortness has to win, because with so little
// sound nothing can be said about the headset, and there is nothing to judge either.
TEST_P(RecordingToggles, ARecordingTooShortToJudgeIsNotCalledSilentAndIsRecordedAgain)
{
    const RecordingRow row = open();
    fake->script.recorded = {8820, 0.2, -HUGE_VAL, 0.0, 0.2}; // as silent as it is short
    toggle(row.toggle);
    const HRECORD first = RecChannel;
    ASSERT_NE(first, 0u);
    BoxAnswerer boxes;
    // Remembers where the log stood before the stop, so that the search for playback calls looks
    // only at what this press caused.
    const size_t from = fake->log.size();
    toggle(row.toggle);
    EXPECT_EQ(RecChannel, 0u);
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.texts().join(u'|').toStdString();
    const SeenBox& box = boxes.seen()[0];
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Запись слишком короткая"))) << box.text.toStdString();
    // The message quotes the idle caption of the button to press again, and that caption differs
    // between the two screens.
    EXPECT_TRUE(box.text.contains(QStringLiteral("«") + row.idle + QStringLiteral("»"))) << box.text.toStdString();
    EXPECT_FALSE(box.text.contains(QStringLiteral("Микрофон"))) << "no headset is blamed";
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    // Nothing to judge: no question, nothing played, the toggle ready.
    EXPECT_FALSE(row.question->isVisible());
    for (size_t i = from; i < fake->log.size(); ++i)
        EXPECT_NE(fake->log[i].rfind("ChannelPlay(", 0), 0u) << fake->log[i];
    EXPECT_TRUE(row.toggle->isEnabled());
    EXPECT_EQ(row.toggle->text(), row.idle);
    EXPECT_FALSE(row.mic->isVisible());
    EXPECT_FALSE(row.speak->isVisible());
    // The lookup gives null on screen 6, so this part runs only for the equipment check, where a
    // recording that was not judged must leave neither a pass nor a mark.
    if (auto* check = screen<TfrmTestHard>()) {
        EXPECT_FALSE(check->RecTestPassed);
        EXPECT_FALSE(check->lblTestREC->isVisible());
    }

    // Recorded again, long enough: judged as usual.
    fake->script.recorded = {88200, 2.0, -12.0, 2.0, 0.0};
    toggle(row.toggle);
    ASSERT_NE(RecChannel, 0u);
    EXPECT_NE(RecChannel, first);
    toggle(row.toggle);
    EXPECT_TRUE(row.question->isVisible());
    // The count is still 1 because the same answerer has been collecting since the short
    // recording; the long one has added no box.
    EXPECT_EQ(boxes.seen().size(), 1u) << boxes.texts().join(u'|').toStdString();
    click(row.yes);
}

// Runs each of the tests above once per screen. The lambda replaces the plain index in the test
// names with the screen's name, so a failure shows which screen it concerns.
INSTANTIATE_TEST_SUITE_P(Intake, RecordingToggles, ::testing::Values(1, 6),
                         [](const auto& info) { return info.param == 1 ? "EquipmentCheck" : "CodeRecording"; });
