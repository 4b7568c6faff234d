// kimtool dump: the whole table of a materials file as one JSON object, read
// by the station's own loader.
#include "command.h"
#include "load.h"

#include <QCryptographicHash>

#include <charconv>
#include <cmath>

using namespace materials;
using kimtool::Tr;

namespace {

// Quotes a text for JSON, quotation marks included, so callers append the result as it is. Field
// names, index names and string values all pass through here; a quote or backslash copied
// unescaped would end or corrupt the JSON string.
QString jsonString(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString jsonBool(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Shortest text that reads back as the same double; JSON has no NaN or
// infinity, so those are given as strings.
QString jsonNumber(double d)
{
    if (std::isnan(d))
        return QStringLiteral("\"NaN\"");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("\"Infinity\"") : QStringLiteral("\"-Infinity\"");
    char buf[64];
    // to_chars ignores the locale, so the decimal sign is always a point. It writes no terminating
    // zero, hence the length taken from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// The field's type picks which alternative of the variant is read, so the two must agree: std::get
// throws on a mismatch. Null holds monostate whatever the type and has to be tested first.
QString jsonValue(FieldType type, const Value& v)
{
    if (std::holds_alternative<std::monostate>(v))
        return QStringLiteral("null");
    switch (valueClassOf(type)) {
    case ValueClass::Integer:
    case ValueClass::Money:
    case ValueClass::LargeInt:
        // Money is printed as the stored 64-bit integer, with no scaling. A reader that parses
        // numbers as doubles loses exactness beyond 2^53.
        return QString::number(std::get<qint64>(v));
    case ValueClass::Boolean:
        return jsonBool(std::get<bool>(v));
    case ValueClass::Float:
        return jsonNumber(std::get<double>(v));
    case ValueClass::String:
        return jsonString(fromCp1251(std::get<QByteArray>(v)));
    case ValueClass::Bytes:
    case ValueClass::Blob: {
        const QByteArray& b = std::get<QByteArray>(v);
        // Binary content is given by size and hash only, enough to tell whether two files differ
        // without printing the bytes.
        return QStringLiteral("{\"size\": %1, \"sha256\": \"%2\"}")
            .arg(b.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex()));
    }
    case ValueClass::None:
        break;
    }
    return QStringLiteral("null");
}

// Values stand in the order of the "fields" array, which is how a reader matches them to names.
// The entry must hold a value for every field.
QString jsonValues(const MemTable& t, const Entry& e)
{
    QStringList parts;
    for (int f = 0; f < t.fieldCount(); ++f)
        parts << jsonValue(t.fieldDefs()[size_t(f)].type, e.values[size_t(f)]);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

int runDump(const QStringList& args)
{
    bool bare = false;
    QString path;
    if (!kimtool::parseFileArgs(args, path, bare))
        return kimtool::fail(Tr::tr("usage: kimtool dump [--stream] FILE"), 2);

    MemTable t;
    try {
        // Loading comes before the first output, so a refused file yields a message and status 1
        // rather than half a JSON object.
        kimtool::loadMaterialsFile(t, path, bare);
    } catch (const MaterialsError& e) {
        return kimtool::fail(e.message());
    }

    // Built by concatenation: texts from the file may hold '%' signs.
    const QString sep1 = QStringLiteral("\n  "), sepN = QStringLiteral(",\n  ");
    QString o = QStringLiteral("{\"version\": ") + QString::number(t.streamVersion()) +
                QStringLiteral(",\n \"fields\": [");
    for (int f = 0; f < t.fieldCount(); ++f) {
        const FieldDef& d = t.fieldDefs()[size_t(f)];
        // The separator goes before each item, so no comma trails the last one; with no fields the
        // array is simply [].
        o += (f ? sepN : sep1) + QStringLiteral("{\"name\": ") + jsonString(d.displayName()) +
             QStringLiteral(", \"type\": ") + jsonString(QString::fromLatin1(fieldTypeName(d.type))) +
             QStringLiteral(", \"size\": ") + QString::number(d.size) + QStringLiteral(", \"kind\": ") +
             jsonString(QString::fromLatin1(fieldKindName(d.kind))) + QStringLiteral(", \"required\": ") +
             jsonBool(d.required) + QStringLiteral(", \"readOnly\": ") + jsonBool(d.readOnly) + QLatin1Char('}');
    }
    o += QStringLiteral("],\n \"indexes\": [");
    for (size_t i = 0; i < t.indexDefs().size(); ++i) {
        const IndexDef& d = t.indexDefs()[i];
        o += (i ? sepN : sep1) + QStringLiteral("{\"name\": ") + jsonString(fromCp1251(d.name)) +
             QStringLiteral(", \"fields\": ") + jsonString(fromCp1251(d.fields)) +
             QStringLiteral(", \"descending\": ") + jsonBool(d.descending) + QStringLiteral(", \"caseInsensitive\": ") +
             jsonBool(d.caseInsensitive) + QStringLiteral(", \"nonMaintained\": ") + jsonBool(d.nonMaintained) +
             QStringLiteral(", \"unique\": ") + jsonBool(d.unique) + QLatin1Char('}');
    }
    o += QStringLiteral("],\n \"rows\": [");
    // The head goes out here and each row follows by itself, so the text of the whole table never
    // builds up in memory.
    kimtool::out(o);
    for (int r = 0; r < t.rowCount(); ++r) {
        const Row& row = t.row(r);
        // Rows that are not visible are listed too, with their status number. Of the history only
        // the number of entries is given.
        kimtool::out((r ? sepN : sep1) + QStringLiteral("{\"status\": ") + QString::number(row.entry.status) +
                     QStringLiteral(", \"values\": ") + jsonValues(t, row.entry) + QStringLiteral(", \"history\": ") +
                     QString::number(row.history.size()) + QLatin1Char('}'));
    }
    kimtool::out(QStringLiteral("]}\n"));
    return 0;
}

} // namespace

KIMTOOL_COMMAND(dump, "dump", QT_TRANSLATE_NOOP("kimtool", "[--stream] FILE"),
                QT_TRANSLATE_NOOP("kimtool",
                                  "print a materials file (or with --stream a bare table stream) as one JSON object"),
                runDump);
