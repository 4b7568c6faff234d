#include "shell/startup.h"

#include "station/answerpaths.h"
#include "ui/app.h"
#include "ui/journal.h"
#include "ui/msgbox.h"

#include <QDir>

#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace shell {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
std::atomic<int> g_signalsSeen{0};
std::atomic<bool> g_stopRequested{false};
int g_wakeWrite = -1;

// Runs on whatever thread the signal meets: only what is safe there.
void onStopSignal(int)
{
    if (g_signalsSeen.fetch_add(1) > 0)
        ::_exit(kExitStoppedBySystem); // the shutdown itself hangs or is too slow for the system
    const int saved = errno;
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &one, 1);
    errno = saved;
}

} // namespace

struct SystemStop::Impl {
    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(kStopSignals)]{};
};

SystemStop::SystemStop()
    : d(std::make_unique<Impl>())
{
    g_signalsSeen = 0;
    g_stopRequested = false;
    if (::pipe2(d->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default: the station ends at once, as before
    g_wakeWrite = d->pipe[1];
    d->notifier = std::make_unique<QSocketNotifier>(d->pipe[0], QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(), [fd = d->pipe[0]] {
        char drain[16];
        while (::read(fd, drain, sizeof drain) > 0) { }
        if (g_stopRequested.exchange(true))
            return;
        if (frmMain)
            frmMain->StopExam();
        // Leaves every running loop, the nested loop of an open box too.
        QCoreApplication::exit(kExitStoppedBySystem);
    });
    struct sigaction sa { };
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &sa, &d->previous[i]);
}

SystemStop::~SystemStop()
{
    if (!d->notifier)
        return;
    for (size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &d->previous[i], nullptr);
    d->notifier.reset();
    g_wakeWrite = -1;
    ::close(d->pipe[0]);
    ::close(d->pipe[1]);
}

bool SystemStop::requested() { return g_stopRequested.load(); }

std::unique_ptr<Station> Station::Start(std::unique_ptr<audio::Backend> backend, StationParts parts,
                                        station::MaterialsLoader loader)
{
    // Before anything is written, kim.tmp included.
    answers::keepAnswersPrivate();
    ui::journal::Notice(QStringLiteral("запуск станции в папке %1").arg(QDir::currentPath()));
    std::unique_ptr<Station> s(new Station);
    s->parts_ = std::move(parts);
    s->backend_ = backend.get();
    audio::setBackend(std::move(backend));
    if (s->parts_.registerScreens)
        s->parts_.registerScreens();

    s->window_ = std::make_unique<TfrmMain>(std::move(loader));
    frmMain = s->window_.get();
    try {
        s->window_->FormCreate();
    } catch (const ExitProgram& e) {
        s->exitStatus_ = e.code;
    } catch (const std::exception& e) {
        // Without usable materials nothing can go on: the box, then a failing exit.
        ui::ShowErrorBox(QString::fromUtf8(e.what()));
        s->exitStatus_ = 1;
    }
    if (s->exitStatus_) {
        ui::journal::Warning(QStringLiteral("станция не запущена (код выхода %1)").arg(*s->exitStatus_));
        s->window_.reset();
        return s;
    }
    ui::journal::Info(QStringLiteral("материалы загружены: строк %1").arg(s->window_->complects.rowCount()));

    if (s->parts_.createWholeRunWindows)
        s->parts_.createWholeRunWindows();
    TfrmMain& window = *s->window_;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->geometry().center() - window.rect().center());
    // A kiosk compositor puts a window that stands on no other at its top
    // left: on a black backdrop the station stands centred instead.
    if (ui::NoWindowFrames()) {
        s->backdrop_ = ui::ShowBackdrop(window.screen(), &window);
        ui::StandOn(&window, s->backdrop_.get());
    }
    window.show();
    return s;
}

Station::~Station()
{
    End();
    // Only its own: a later station may have installed another already.
    if (audio::backend() == backend_)
        audio::setBackend(nullptr);
}

int Station::Run()
{
    if (exitStatus_)
        return *exitStatus_;
    // A signal during start-up has closed the window already.
    const int status = SystemStop::requested() ? kExitStoppedBySystem : QCoreApplication::exec();
    End();
    if (SystemStop::requested()) {
        ui::journal::Warning(QStringLiteral("станция остановлена системой (сигнал)"));
        return kExitStoppedBySystem;
    }
    ui::journal::Notice(QStringLiteral("работа станции завершена (код выхода %1)").arg(status));
    return status;
}

void Station::End()
{
    if (!window_)
        return;
    window_.reset();
    backdrop_.reset();
    if (parts_.destroyWholeRunWindows)
        parts_.destroyWholeRunWindows();
}

int RunStation(std::unique_ptr<audio::Backend> backend, StationParts parts)
{
    const SystemStop stop;
    return Station::Start(std::move(backend), std::move(parts))->Run();
}

} // namespace shell
