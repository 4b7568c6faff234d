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

#include <cstdio>

namespace kimtool {

namespace {
std::vector<Command>& registry()
{
    static std::vector<Command> r;
    return r;
}
DocumentParser parser = nullptr;
}  // namespace

void registerCommand(const Command& command)
{
    registry().push_back(command);
}

const std::vector<Command>& commands()
{
    return registry();
}

void out(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void err(const QString& line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fflush(stdout);
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

int fail(const QString& message, int status)
{
    err(message);
    return status;
}

void setDocumentParser(DocumentParser p)
{
    parser = p;
}

DocumentParser documentParser()
{
    return parser;
}

}  // namespace kimtool

namespace {

void usage()
{
    QString text = QStringLiteral("usage: kimtool COMMAND ARGS...\n");
    for (const kimtool::Command& c : kimtool::commands())
        text += QStringLiteral("  kimtool %1 %2\n      %3\n")
                    .arg(QString::fromUtf8(c.name), QString::fromUtf8(c.usage), QString::fromUtf8(c.summary));
    std::fputs(text.toUtf8().constData(), stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        usage();
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    for (const kimtool::Command& c : kimtool::commands())
        if (name == QLatin1String(c.name))
            return c.run(args);
    usage();
    return kimtool::fail(QStringLiteral("kimtool: unknown command \"%1\"").arg(name), 2);
}
