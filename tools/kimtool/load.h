// Loading a materials file for a command, by the station's own code.
#pragma once

#include "materials/memtable.h"

#include <QStringList>

namespace kimtool {

// A materials file ("kim.zult" of any name), unpacked through a kim.tmp in a
// private temporary folder; or, with bareStream, a table stream read
// directly. Loaded as the station's start-up loads it, so the table stands
// on its first row. Throws materials::MaterialsError with the station's message.
void loadMaterialsFile(materials::MemTable& table, const QString& path, bool bareStream);

// A Qt GUI application on the offscreen platform for commands that read or
// paint documents (fonts need one); main creates none. Does nothing when
// there is one already.
void ensureGuiApplication();

// The arguments "[--stream] FILE" of the commands that read one materials
// file. False when they are not of that form (a usage error).
bool parseFileArgs(const QStringList& args, QString& path, bool& bareStream);

} // namespace kimtool
