// The station's start-up and its run, as one call the program makes and the
// tests and benchmarks make too: whatever refuses a start, and whatever exit
// status a run ends with, is then the real program's.
#pragma once

#include "audio/audiolib.h"
#include "shell/mainwindow.h"
#include "station/materialscheck.h"

#include <functional>
#include <memory>
#include <optional>

namespace shell {

// The exit status of a station ended by SIGTERM, SIGHUP or SIGINT (the system
// shutting down, or someone stopping it), so that whoever started it can tell
// that from a station the organiser ended (0) or one that could not start (1).
constexpr int kExitStoppedBySystem = 5;

// While it lives, SIGTERM, SIGHUP and SIGINT end the station as StopExam does:
// the signal is passed through a pipe into the event loop, where the station
// is closed and the message loop (nested ones too) left with
// kExitStoppedBySystem; Station::Run then ends the run, so a running recording
// is stopped and its file finished and the devices released. A second signal
// meanwhile ends the process at once with the same status. One per process.
class SystemStop {
public:
    SystemStop();
    ~SystemStop();
    SystemStop(const SystemStop&) = delete;
    SystemStop& operator=(const SystemStop&) = delete;
    // A signal has asked the station to end.
    static bool requested();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What a station is made of beyond the shell, handed in by whoever starts it:
// its screens and the two windows that live for the whole run. The shell
// knows screens only through the registry these fill.
struct StationParts {
    std::function<void()> registerScreens;        // fills ui::ScreenRegistry
    std::function<void()> createWholeRunWindows;  // after start-up, hidden
    std::function<void()> destroyWholeRunWindows; // after the main window
};

// One run of the station, from start-up to the end of its main window.
class Station {
public:
    // Start-up, in the program's order: the backend installed, the screens
    // registered, the main window created and its FormCreate run (materials,
    // and materials refused that a participant's run could not finish, before
    // anything else; station state, version test, audio devices, screen 1),
    // the whole-run windows created, and the main window shown at the centre
    // of the screen. A
    // refused start has shown its box and ended the main window; exitStatus()
    // then says how the program ends. A loader fills the materials table in
    // place of "kim.zult" from the working directory.
    static std::unique_ptr<Station> Start(std::unique_ptr<audio::Backend> backend, StationParts parts,
                                          station::MaterialsLoader loader = {});
    ~Station();

    // Empty while the station runs; after a refused start the exit status.
    std::optional<int> exitStatus() const { return exitStatus_; }
    // The main window; null after a refused start or after End().
    TfrmMain* window() const { return window_.get(); }

    // Runs the message loop until the station is closed (StopExam), then
    // ends the run; the exit status.
    int Run();
    // The end of the run: the main window (its shutdown destroys the screen
    // and releases the devices), then the whole-run windows. The backend stays
    // installed until the Station is destroyed.
    void End();

private:
    Station() = default;
    StationParts parts_;
    std::unique_ptr<QWidget> backdrop_; // under the main window without window frames
    audio::Backend* backend_ = nullptr;
    std::unique_ptr<TfrmMain> window_;
    std::optional<int> exitStatus_;
};

// The whole program after its application object: start-up, the run, and
// what main() returns; a SystemStop covers both.
int RunStation(std::unique_ptr<audio::Backend> backend, StationParts parts);

} // namespace shell
