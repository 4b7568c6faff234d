// The application object and what the station's window layer adds to Qt:
// the standard error box for an error that escapes a handler, and guarded
// handlers so that no exception ever crosses Qt's event loop.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>
#include <utility>

namespace ui {

// The application title: the caption of the error box and of message boxes
// without one of their own. Kept here rather than as Qt's display name, which
// the platform would append to every window title.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Shows the standard error box: the application title as caption, the error's
// own message, an error icon and OK. Modal; returns when it is dismissed.
void ShowErrorBox(const QString& message);

// Runs one event handler; an exception that escapes it is shown in the error
// box, the rest of the handler is skipped and the station runs on.
void RunHandler(const std::function<void()>& handler);

// A slot for connect(): calls (receiver->*method)() as an event handler.
// Usage: connect(btn, &QPushButton::clicked, this, ui::Handler(this, &X::Button1Click));
template <class Receiver, class Method>
auto Handler(Receiver* receiver, Method method)
{
    return [receiver, method]() { RunHandler([&] { (receiver->*method)(); }); };
}

// QApplication that also catches, as a last line, what a handler connected
// without Handler() lets escape.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace ui
