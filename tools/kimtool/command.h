// kimtool's commands. Each command lives in a source of its own and registers
// itself with KIMTOOL_COMMAND; main.cpp only dispatches. To add one, add a
// source file with a KIMTOOL_COMMAND line and list it in CMakeLists.txt.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace kimtool {

// Runs with the arguments after the command's name; returns the exit status.
using CommandFn = int (*)(const QStringList& args);

struct Command {
    const char* name;
    const char* usage;    // the arguments, for the usage text
    const char* summary;  // one line
    CommandFn run;
};

void registerCommand(const Command& command);
const std::vector<Command>& commands();

struct Registrar {
    explicit Registrar(const Command& c) { registerCommand(c); }
};

#define KIMTOOL_COMMAND(id, name, usage, summary, fn) \
    static const ::kimtool::Registrar kimtoolRegistrar_##id({name, usage, summary, fn})

// Output: stdout and stderr, in UTF-8. A failing command writes the station's
// message as the very last line of stderr (tests and scripts read it there).
void out(const QString& text);  // no newline added
void err(const QString& line);  // newline added
int fail(const QString& message, int status = 1);

// --- hook for "check": parsing a document of the materials.
// Returns an empty string when the RTF document parses, else what is wrong.
using DocumentParser = QString (*)(const QByteArray& rtf);
// Registered by a command that links an RTF reader in; while none is, check
// only tests that each document is RTF at all.
void setDocumentParser(DocumentParser parser);
DocumentParser documentParser();

struct DocumentParserRegistrar {
    explicit DocumentParserRegistrar(DocumentParser p) { setDocumentParser(p); }
};

}  // namespace kimtool
