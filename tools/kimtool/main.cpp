// kimtool: the materials tool of authors and organisers.
//
//   kimtool pack MANIFEST -o kim.zult     build a materials file
//   kimtool dump [--stream] FILE          print a materials file as JSON
//   kimtool check FILE                    can the station use this file?
//
// The commands register themselves (command.h); this file only dispatches.
// No command gets a Qt application object from here: one that needs a GUI
// application (rendering) creates its own.
#include "command.h"

#include "station/messageslocale.h"

#include <QLocale>
#include <QTranslator>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kimtool {

namespace {
std::vector<Command>& registry()
{
    static std::vector<Command> r;
    return r;
}
int outError = 0; // errno of the first write to stdout that failed

void noteOutError()
{
    if (!outError)
        outError = errno ? errno : EIO;
}

const QTranslator* translator()
{
    static const QTranslator* const t = [] {
        auto* tr = new QTranslator;
        if (!tr->load(station::MessagesLocale(), QStringLiteral("kimtool"), QStringLiteral("_"),
                      QStringLiteral(":/i18n"))) {
            delete tr;
            return static_cast<QTranslator*>(nullptr);
        }
        return tr;
    }();
    return t;
}
} // namespace

QString translate(const char* context, const char* source, const char* disambiguation, int n)
{
    QString text;
    if (const QTranslator* t = translator())
        text = t->translate(context, source, disambiguation, n);
    if (text.isEmpty())
        text = QString::fromUtf8(source);
    if (n >= 0)
        text.replace(QLatin1String("%n"), QString::number(n));
    return text;
}

void registerCommand(const Command& command) { registry().push_back(command); }

const std::vector<Command>& commands() { return registry(); }

void out(const QString& text)
{
    const QByteArray b = text.toUtf8();
    if (std::fwrite(b.constData(), 1, size_t(b.size()), stdout) != size_t(b.size()))
        noteOutError();
}

void err(const QString& line)
{
    const QByteArray b = line.toUtf8() + '\n';
    if (std::fflush(stdout) != 0)
        noteOutError();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

int fail(const QString& message, int status)
{
    err(message);
    return status;
}

} // namespace kimtool

namespace {

using kimtool::Tr;

void usage(std::FILE* to = stderr)
{
    QString text = Tr::tr("usage: kimtool COMMAND ARGS...") + QLatin1Char('\n');
    for (const kimtool::Command& c : kimtool::commands())
        text += QStringLiteral("  kimtool %1 %2\n      %3\n")
                    .arg(QString::fromUtf8(c.name), Tr::tr(c.usage), Tr::tr(c.summary));
    std::fputs(text.toUtf8().constData(), to);
}

// A command's output that did not reach its file (a full disk, /dev/full, a
// closed stdout) fails the command, whatever it returned.
int finish(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        kimtool::noteOutError();
    if (!kimtool::outError)
        return status;
    return kimtool::fail(
        Tr::tr("kimtool: cannot write the output: %1").arg(QString::fromLocal8Bit(std::strerror(kimtool::outError))),
        status ? status : 1);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Asked for, help and version go to the output and end the program before
    // any command is looked at.
    if (!args.isEmpty() && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        usage(stdout);
        return finish(0);
    }
    if (!args.isEmpty() && args[0] == QLatin1String("--version")) {
        kimtool::out(QStringLiteral("kimtool (zult-station) " ZULT_VERSION "\n"));
        return finish(0);
    }
    if (args.isEmpty()) {
        usage();
        return 2;
    }
    const QString name = args.takeFirst();
    for (const kimtool::Command& c : kimtool::commands())
        if (name == QLatin1String(c.name))
            return finish(c.run(args));
    usage();
    return kimtool::fail(Tr::tr("kimtool: unknown command \"%1\"").arg(name), 2);
}
