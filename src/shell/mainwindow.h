// The main window: frames the whole run of the station. It owns the station
// state every screen shares, the materials table, the header bar and the one
// current screen, and its recorder is the only place that records.
#pragma once

#include "materials/memtable.h"
#include "shell/devices.h"
#include "shell/recorder.h"
#include "station/materialscheck.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace ui {
class Frame;
}

// Ends the program with this exit status, from wherever start-up is.
struct ExitProgram {
    int code;
};

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // Fills the materials table; the station's own loader reads "kim.zult"
    // from the working directory. Tests pass one of their own.
    using MaterialsLoader = station::MaterialsLoader;

    explicit TfrmMain(MaterialsLoader loader = {});
    ~TfrmMain() override;

    // Start-up, in its fixed order. Throws on a failed materials load or
    // materials start-up refuses, before the audio devices start (the caller
    // shows the error box), and ExitProgram after a failed version test.
    void FormCreate();

    // Replaces the current screen by a new one of the given screen code.
    void StartFrame(int code);
    // The only way the station ends: permits closing and closes the window.
    void StopExam();

    // The recorder's two operations, as every screen calls them.
    void StartRecording(const QString& path) { recorder.StartRecording(path); }
    void StopRecording(const QString& path, bool reportFailure = true) { recorder.StopRecording(path, reportFailure); }

    // The answer recorder and the handles it alone writes.
    Recorder recorder;

    // Station state.
    int PrepTime19 = 120;
    int AnswerTime19 = 120;
    int PrepTime20 = 120;
    int AnswerTime20 = 120;
    QString StudCode = QStringLiteral("1234567890123");
    QString CurVarNo;
    QString SessSubjID;
    QString SessExamDate;
    QString StationID;
    QString AppDir;
    bool CanClose = false;
    bool AudioReady = false;
    // The devices in use; the organiser's choice holds until shutdown.
    shell::DeviceInUse RecordDevice;
    shell::DeviceInUse OutputDevice;

    // Starts the recording (input) or output device again on the device at
    // number in the list last read (-1: the system's default), as start-up
    // starts it, with start-up's message when it fails. id and name are
    // kept as the device in use.
    bool ChooseDevice(bool input, int number, const QString& id, const QString& name);

    // Non-visual parts: the materials table and the data source the views bind to.
    materials::MemTable complects;
    materials::DataSource ds_complects;

    // Header bar.
    QFrame* Panel1 = nullptr;
    QLabel* lblProcessName = nullptr;
    QProgressBar* ProcessBar = nullptr;
    QLabel* lblProcessTime = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCloseQuery(bool& canClose);
    void FormDestroy();
    void buildHeaderBar();
    void showAudioInitError();

    MaterialsLoader loader_;
    QVBoxLayout* layout_ = nullptr;
    bool recordReady_ = false;
    bool outputReady_ = false;
};

// Module state, one value each for the whole program.
extern TfrmMain* frmMain;
extern QWidget* MainWnd;
extern QPointer<ui::Frame> CurrentFrame;

// The station's application title.
QString ApplicationTitleText();
