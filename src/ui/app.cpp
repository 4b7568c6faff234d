/*
 * Stops exceptions at the edge of event handling and shows them in a modal box: RunHandler guards
 * one handler, and Application::notify catches what still escapes during event delivery.
 */
#include "ui/app.h"

#include "ui/msgbox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

namespace ui {

namespace {
QString& title()
{
    // Built on first use, and empty until a title is set.
    static QString t;
    return t;
}
} // namespace

void SetApplicationTitle(const QString& t) { title() = t; }
QString ApplicationTitle() { return title(); }

void ShowErrorBox(const QString& message)
{
    MessageBox(nullptr, message, ApplicationTitle(), Buttons::Ok, Icon::Error);
}

namespace {
QString describe(const std::exception_ptr& e)
{
    // Rethrowing recovers the type: a std::exception gives its what() read as UTF-8, while a
    // thrown int gets the fixed text.
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}
} // namespace

void RunHandler(const std::function<void()>& handler)
{
    std::exception_ptr error;
    try {
        handler();
        return;
    } catch (...) {
        error = std::current_exception();
    }
    // Shown outside the catch block: the box runs a nested event loop.
    ShowErrorBox(describe(error));
}

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{ }

bool Application::notify(QObject* receiver, QEvent* event)
{
    std::exception_ptr error;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        error = std::current_exception();
    }
    ShowErrorBox(describe(error));
    // The event is reported to its sender as not handled.
    return false;
}

} // namespace ui
