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
    const char* usage;   // the arguments, for the usage text, marked like the summary
    const char* summary; // one line, marked with QT_TRANSLATE_NOOP("kimtool", ...)
    CommandFn run;
};

void registerCommand(const Command& command);
const std::vector<Command>& commands();

struct Registrar {
    explicit Registrar(const Command& c) { registerCommand(c); }
};

#define KIMTOOL_COMMAND(id, name, usage, summary, fn)                                                                  \
    static const ::kimtool::Registrar kimtoolRegistrar_##id({name, usage, summary, fn})

// Output: stdout and stderr, in UTF-8. A failing command writes the station's
// message as the very last line of stderr (tests and scripts read it there).
// Whether stdout took everything is settled by main once the command has
// run: a command need not check its writes.
void out(const QString& text); // no newline added
void err(const QString& line); // newline added
int fail(const QString& message, int status = 1);

// kimtool's own messages are written in English and shown in the language of
// the locale (LC_ALL, LC_MESSAGES, LANG: the first one set, station::MessagesLocale),
// from the translations built into the program (translations/*.ts). A class
// that writes messages says KIMTOOL_TR_FUNCTIONS(kimtool) and calls tr(); the
// translation tools read that line as Qt's own Q_DECLARE_TR_FUNCTIONS, which
// would need an application object that kimtool does not make. The station's
// messages that kimtool quotes are never translated.
QString translate(const char* context, const char* source, const char* disambiguation = nullptr, int n = -1);

#define KIMTOOL_TR_FUNCTIONS(context)                                                                                  \
public:                                                                                                                \
    static QString tr(const char* source, const char* disambiguation = nullptr, int n = -1)                            \
    {                                                                                                                  \
        return ::kimtool::translate(#context, source, disambiguation, n);                                              \
    }                                                                                                                  \
                                                                                                                       \
private:

// For messages outside a class of their own: Tr::tr("...").
struct Tr {
    KIMTOOL_TR_FUNCTIONS(kimtool)
};

} // namespace kimtool
