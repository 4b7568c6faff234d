// Test entry: one QApplication for the whole executable, on the offscreen
// platform unless the caller chose another, with the station's font.
#include "ui/app.h"

#include <QApplication>
#include <QFont>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; without one it warns on every start.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        ::mkdir(ZULT_TEST_RUNTIME_DIR, 0700);
        ::chmod(ZULT_TEST_RUNTIME_DIR, 0700);
        qputenv("XDG_RUNTIME_DIR", ZULT_TEST_RUNTIME_DIR);
    }
    ui::Application app(argc, argv);
    ui::SetApplicationTitle(QStringLiteral("ЗУЛТ - 2018 (устная часть по иностранным языкам)"));
    QApplication::setFont(QFont(QStringLiteral("Arial")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
