#include "load.h"
#include "command.h"

#include "station/materialscheck.h"

#include <QTemporaryDir>

namespace kimtool {

void loadMaterialsFile(materials::MemTable& table, const QString& path, bool bareStream)
{
    if (bareStream) {
        station::StartUpMaterials(table, [&](materials::MemTable& t) { materials::LoadTableFromFile(t, path); });
        return;
    }
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw materials::MaterialsError(Tr::tr("kimtool: cannot make a temporary folder: %1").arg(tmp.errorString()));
    station::StartUpMaterials(table, [&](materials::MemTable& t) {
        materials::LoadMaterialsFrom(t, path, tmp.filePath(QStringLiteral("kim.tmp")));
    });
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

}  // namespace kimtool
