#include "load.h"
#include "command.h"

#include <QTemporaryDir>

namespace kimtool {

void loadMaterialsFile(materials::MemTable& table, const QString& path, bool bareStream)
{
    materials::DeclareMaterialsFields(table);
    if (bareStream) {
        materials::LoadTableFromFile(table, path);
        return;
    }
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw materials::MaterialsError(Tr::tr("kimtool: cannot make a temporary folder: %1").arg(tmp.errorString()));
    materials::LoadMaterialsFrom(table, path, tmp.filePath(QStringLiteral("kim.tmp")));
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
