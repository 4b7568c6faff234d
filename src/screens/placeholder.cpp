/*
 * Shows its screen code and one button which, 100 ms after a click, starts the screen given by
 * next, or ends the program when next is 0.
 */
#include "screens/placeholder.h"

#include "shell/mainwindow.h"
#include "ui/app.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace screens {

PlaceholderScreen::PlaceholderScreen(int code, int next, QWidget* parent)
    : ui::Frame(parent)
    , code_(code)
    , next_(next)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Экран %1").arg(code_), this));
    auto* on = new QPushButton(next_ ? QStringLiteral("Далее") : QStringLiteral("Выйти из программы"), this);
    layout->addWidget(on);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(100);
    // Another click within the 100 ms restarts the single-shot timer, so quick repeated clicks
    // still lead to one change of screen.
    connect(on, &QPushButton::clicked, timer, qOverload<>(&QTimer::start));
    connect(timer, &QTimer::timeout, this, [this] {
        if (next_)
            frmMain->StartFrame(next_);
        else
            frmMain->StopExam();
    });
}

void PlaceholderScreen::Start() { frmMain->Panel1->hide(); }

} // namespace screens
