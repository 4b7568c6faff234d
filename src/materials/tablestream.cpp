#include "materials/memtable.h"

namespace materials {

void ReadTableStream(MemTable&, QIODevice&, const StreamFormat&)
{
    throw MaterialsError(QStringLiteral("Stream read error"));
}

void LoadTableFromFile(MemTable&, const QString&, const StreamFormat&)
{
    throw MaterialsError(QStringLiteral("Stream read error"));
}

}  // namespace materials
