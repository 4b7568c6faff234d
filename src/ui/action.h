// An action with an update handler that holds its enabling rule. The rule is
// evaluated whenever the application falls idle (also inside nested modal
// loops) and once more right before the action executes, so a proceed button
// is never enabled on stale state.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractButton;

namespace ui {

class Action : public QObject {
    Q_OBJECT
public:
    explicit Action(QObject* parent = nullptr);
    ~Action() override;

    void setOnUpdate(std::function<void(Action&)> handler) { onUpdate_ = std::move(handler); }
    void setOnExecute(std::function<void()> handler) { onExecute_ = std::move(handler); }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Runs the update handler now (errors go to the error box).
    void update();
    // Update, then the execute handler if the action is still enabled.
    // Returns whether it executed.
    bool execute();

    // The button shows the action's enabled state and executes it when clicked.
    void bind(QAbstractButton* button);

    // Runs the update handler of every live action; called when the
    // application falls idle.
    static void updateAll();

Q_SIGNALS:
    void enabledChanged(bool enabled);

private:
    std::function<void(Action&)> onUpdate_;
    std::function<void()> onExecute_;
    bool enabled_ = true;
};

} // namespace ui
