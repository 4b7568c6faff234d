// Test entry: one QApplication for the whole executable, on the offscreen
// platform unless the caller chose another, with the station's font.
#include <QApplication>
#include <QFont>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Arial")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
