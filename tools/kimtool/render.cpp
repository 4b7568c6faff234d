// kimtool render: shows an author what a participant will see of a
// document: its text as the view holds it, or a picture of the view.
//
//   kimtool render FILE.rtf (--text | --png OUT.png [--width W --height H])
//   kimtool render FILE.zult [--stream] --variant N --field NAME (--text | --png ...)
//
#include "command.h"
#include "load.h"

#include "materials/streamwriter.h"
#include "rtf/documenttext.h"
#include "rtf/render.h"
#include "rtf/rtfreader.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>

#include <climits>
#include <optional>

namespace {

constexpr int kDefaultWidth = 1016; // the station's main window
constexpr int kDefaultHeight = 713;

using kimtool::Tr;

int usageError()
{
    return kimtool::fail(
        Tr::tr("usage: kimtool render FILE.rtf (--text | --png OUT.png [--width W --height H])\n"
               "       kimtool render FILE.zult [--stream] --variant N --field NAME (--text | --png OUT.png ...)"),
        2);
}

struct RenderArgs {
    QString input, png, field;
    bool text = false, bare = false;
    int width = kDefaultWidth, height = kDefaultHeight;
    std::optional<int> variant;
};

// The command line; on a usage error, the exit status to end with.
std::optional<int> parseArgs(const QStringList& args, RenderArgs& r)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString* out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        auto number = [&](int* out, int min) {
            QString v;
            bool ok = false;
            if (!value(&v))
                return false;
            const int n = v.toInt(&ok);
            if (!ok || n < min)
                return false;
            *out = n;
            return true;
        };
        int n = 0;
        if (a == QLatin1String("--text"))
            r.text = true;
        else if (a == QLatin1String("--stream"))
            r.bare = true;
        else if (a == QLatin1String("--png")) {
            if (!value(&r.png))
                return usageError();
        } else if (a == QLatin1String("--field")) {
            if (!value(&r.field))
                return usageError();
        } else if (a == QLatin1String("--width")) {
            if (!number(&r.width, 1) || r.width > 20000)
                return kimtool::fail(Tr::tr("kimtool render: --width wants a number of pixels from 1 to 20000"), 2);
        } else if (a == QLatin1String("--height")) {
            if (!number(&r.height, 1) || r.height > 20000)
                return kimtool::fail(Tr::tr("kimtool render: --height wants a number of pixels from 1 to 20000"), 2);
        } else if (a == QLatin1String("--variant")) {
            if (!number(&n, INT_MIN))
                return kimtool::fail(Tr::tr("kimtool render: --variant wants an integer"), 2);
            r.variant = n;
        } else if (r.input.isEmpty() && !a.startsWith(QLatin1String("--")))
            r.input = a;
        else
            return usageError();
    }
    if (r.input.isEmpty() || (!r.text && r.png.isEmpty()) || (r.variant.has_value() != !r.field.isEmpty()))
        return usageError();
    return std::nullopt;
}

// The document's bytes: a field of a variant's row, or an RTF file; on a
// failure, the exit status to end with.
std::optional<int> readDocument(const RenderArgs& r, QByteArray& bytes)
{
    if (r.variant) {
        materials::MemTable table;
        try {
            kimtool::loadMaterialsFile(table, r.input, r.bare);
            table.open();
            if (!table.locate(QStringLiteral("VarNo"), *r.variant))
                return kimtool::fail(
                    Tr::tr("kimtool render: %1 has no row for variant %2").arg(r.input).arg(*r.variant));
            bytes = table.fieldBytes(r.field); // an unknown field fails with the station's message
        } catch (const materials::MaterialsError& e) {
            return kimtool::fail(e.message());
        }
        return std::nullopt;
    }
    QFile f(r.input);
    if (!f.open(QIODevice::ReadOnly))
        return kimtool::fail(Tr::tr("kimtool render: cannot read %1: %2").arg(r.input, f.errorString()));
    bytes = f.readAll();
    return std::nullopt;
}

int runRender(const QStringList& args)
{
    RenderArgs r;
    if (const std::optional<int> status = parseArgs(args, r))
        return *status;
    QByteArray bytes;
    if (const std::optional<int> status = readDocument(r, bytes))
        return *status;

    kimtool::ensureGuiApplication();
    QTextDocument doc;
    doc.setDocumentMargin(4); // as the view has it
    const rtf::ReadReport report = bytes.isEmpty() ? rtf::ReadReport{} : rtf::RtfReader::read(bytes, &doc);
    if (!report.problems().isEmpty())
        kimtool::err(Tr::tr("warning: %1").arg(report.problems()));
    if (r.text) {
        doc.setTextWidth(r.width);
        kimtool::out(rtf::documentText(doc));
    }
    if (!r.png.isEmpty()) {
        // Written whole or not at all, and only over a regular file.
        QByteArray picture;
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        const QString why = rtf::renderDocument(&doc, QSize(r.width, r.height)).save(&buffer, "PNG")
                                ? materials::WriteFileAtomically(r.png, picture)
                                : QStringLiteral("the picture cannot be encoded");
        if (!why.isEmpty())
            return kimtool::fail(Tr::tr("kimtool render: cannot write %1: %2").arg(r.png, why));
    }
    return 0;
}

} // namespace

KIMTOOL_COMMAND(render, "render",
                QT_TRANSLATE_NOOP("kimtool", "FILE.rtf | FILE.zult [--stream] --variant N --field NAME; "
                                             "--text, --png OUT.png [--width W --height H] or both"),
                QT_TRANSLATE_NOOP("kimtool",
                                  "print a document's text as the view holds it, or paint it as the station shows it"),
                runRender);
