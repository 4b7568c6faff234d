#include "load.h"
#include "command.h"

#include "station/materialscheck.h"
#include "station/textviews.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace kimtool {

void loadMaterialsFile(materials::MemTable& table, const QString& path, bool bareStream)
{
    if (bareStream) {
        station::StartUpMaterials(table, [&](materials::MemTable& t) { materials::LoadTableFromFile(t, path); });
        return;
    }
    station::StartUpMaterials(table, station::PrivateCopyMaterials(path));
}

void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder and warns on every start without one
    // (root's terminal has none): a folder of our own for this run.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        if (runtime.isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    static int argc = 1;
    static char name[] = "kimtool";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    // As the station's: text that names no font is laid out as it shows it.
    QGuiApplication::setFont(QFont(QString::fromLatin1(station::kStationFontFamily)));
}

bool parseFileArgs(const QStringList& args, QString& path, bool& bareStream)
{
    bareStream = false;
    path.clear();
    for (const QString& a : args) {
        if (a == QLatin1String("--stream"))
            bareStream = true;
        else if (path.isEmpty())
            path = a;
        else
            return false;
    }
    return !path.isEmpty();
}

} // namespace kimtool
