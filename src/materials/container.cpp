#include "materials/memtable.h"

namespace materials {

void LoadMaterials(MemTable& table, const QString& dir)
{
    LoadMaterialsFrom(table, dir + "/kim.zult", dir + "/kim.tmp");
}

void LoadMaterialsFrom(MemTable&, const QString&, const QString&)
{
    throw MaterialsError(QStringLiteral("Stream read error"));
}

}  // namespace materials
