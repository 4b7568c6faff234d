#include "shell/startup.h"

#include "ui/app.h"

#include <QGuiApplication>
#include <QScreen>
#include <exception>

namespace shell {

std::unique_ptr<Station> Station::Start(std::unique_ptr<audio::Backend> backend, StationParts parts,
                                        station::MaterialsLoader loader)
{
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
        station::RefuseUnusableMaterials(s->window_->complects);
    } catch (const ExitProgram& e) {
        s->exitStatus_ = e.code;
    } catch (const std::exception& e) {
        // Without usable materials nothing can go on: the box, then a failing exit.
        ui::ShowErrorBox(QString::fromUtf8(e.what()));
        s->exitStatus_ = 1;
    }
    if (s->exitStatus_) {
        s->window_.reset();
        return s;
    }

    if (s->parts_.createWholeRunWindows)
        s->parts_.createWholeRunWindows();
    TfrmMain& window = *s->window_;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->geometry().center() - window.rect().center());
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
    const int status = QCoreApplication::exec();
    End();
    return status;
}

void Station::End()
{
    if (!window_)
        return;
    window_.reset();
    if (parts_.destroyWholeRunWindows)
        parts_.destroyWholeRunWindows();
}

int RunStation(std::unique_ptr<audio::Backend> backend, StationParts parts)
{
    return Station::Start(std::move(backend), std::move(parts))->Run();
}

} // namespace shell
