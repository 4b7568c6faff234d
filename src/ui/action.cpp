#include "ui/action.h"

#include "ui/app.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <vector>

namespace ui {

namespace {
std::vector<Action*>& liveActions()
{
    static std::vector<Action*> actions;
    return actions;
}

// Hooks the GUI thread's dispatcher once: aboutToBlock fires each time the
// thread is about to wait for events, which is what "idle" means here, and it
// fires inside nested modal loops too.
void hookIdle()
{
    static bool hooked = false;
    if (hooked)
        return;
    auto* dispatcher = QAbstractEventDispatcher::instance(
        QCoreApplication::instance() ? QCoreApplication::instance()->thread() : QThread::currentThread());
    if (!dispatcher)
        return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &Action::updateAll);
    hooked = true;
}
} // namespace

Action::Action(QObject* parent)
    : QObject(parent)
{
    liveActions().push_back(this);
    hookIdle();
}

Action::~Action()
{
    auto& v = liveActions();
    std::erase(v, this);
}

void Action::setEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    Q_EMIT enabledChanged(enabled);
}

void Action::update()
{
    if (onUpdate_)
        RunHandler([this] { onUpdate_(*this); });
}

bool Action::execute()
{
    update();
    if (!enabled_ || !onExecute_)
        return false;
    RunHandler(onExecute_);
    return true;
}

void Action::bind(QAbstractButton* button)
{
    button->setEnabled(enabled_);
    connect(this, &Action::enabledChanged, button, &QAbstractButton::setEnabled);
    connect(button, &QAbstractButton::clicked, this, [this] { execute(); });
}

void Action::updateAll()
{
    static bool running = false;
    if (running)
        return;
    running = true;
    // Copy: an update handler may destroy actions (never create them mid-walk).
    const std::vector<QPointer<Action>> actions(liveActions().begin(), liveActions().end());
    for (const auto& a : actions)
        if (a)
            a->update();
    running = false;
}

} // namespace ui
