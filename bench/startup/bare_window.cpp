// The floor for the station's start-up: a Qt Widgets window and nothing else,
// shown the way the station shows its main window (frameless, same size).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setFixedSize(1016, 713);
    window.show();
    return app.exec();
}
