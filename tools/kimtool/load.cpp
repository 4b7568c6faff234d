#include "load.h"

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
        throw materials::MaterialsError(QStringLiteral("kimtool: cannot make a temporary folder: %1").arg(tmp.errorString()));
    materials::LoadMaterialsFrom(table, path, tmp.filePath(QStringLiteral("kim.tmp")));
}

}  // namespace kimtool
