// kimtool pack: builds a materials file from a JSON manifest (format in
// README.md next to this file).
#include "command.h"

#include "materials/memtable.h"
#include "materials/streamwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <stdexcept>

using namespace materials;
using kimtool::Tr;

namespace {

// A mistake in the manifest, with where it is.
struct ManifestError : std::runtime_error {
    // The message is held as UTF-8, and runPack() turns it back with fromStdString(), so Cyrillic
    // names and paths in it survive the trip through std::runtime_error.
    explicit ManifestError(const QString& m)
        : std::runtime_error(m.toStdString())
    { }
};

// Leaves by throwing, which is why callers need no return or else after it; value() even ends in a
// call to it. `where` is the place in the manifest as the callers build it up, so a message begins
// for instance "variants[2].VarNo: ".
[[noreturn]] void bad(const QString& where, const QString& what)
{
    throw ManifestError(where + QStringLiteral(": ") + what);
}

// Text of the materials: Windows-1251, refusing what it cannot hold rather
// than letting it turn into '?'.
QByteArray cp1251Text(const QString& where, const QString& text)
{
    // Converting there and back finds the loss: a character the code page lacks does not come back
    // as itself, so the two texts differ. An empty text passes and gives empty bytes.
    const QByteArray bytes = toCp1251(text);
    if (fromCp1251(bytes) != text)
        bad(where, Tr::tr("has characters that Windows-1251 cannot hold"));
    return bytes;
}

// Reads one entry of "fields". Optional keys that are absent take the defaults given below, and
// every text goes through cp1251Text(), so a label or mask that cannot be stored is refused under
// its own key.
FieldDef parseField(const QString& where, const QJsonValue& v)
{
    if (!v.isObject())
        bad(where, Tr::tr("must be an object"));
    const QJsonObject o = v.toObject();
    static const QStringList known = {"name",  "type",     "size",     "label", "mask",
                                      "width", "required", "readOnly", "kind",  "default"};
    // The match is exact, letter case included. Without this check a misspelt optional key would
    // go unnoticed and its default would be used: "Size" for "size" would leave the field with
    // size 0.
    for (const QString& k : o.keys())
        if (!known.contains(k))
            bad(where, Tr::tr("unknown key \"%1\"").arg(k));
    FieldDef d;
    d.name = cp1251Text(where + ".name", o.value("name").toString());
    const QByteArray type = o.value("type").toString().toLatin1();
    const std::optional<FieldType> t = fieldTypeByName(type);
    // Refused alike are a name that stands for no type and a type that is known but not accepted
    // for a table.
    if (!t || !fieldTypeAccepted(*t))
        bad(where + ".type", Tr::tr("unknown field type \"%1\"").arg(QString::fromLatin1(type)));
    d.type = *t;
    d.size = o.value("size").toInt(0);
    d.displayLabel = cp1251Text(where + ".label", o.value("label").toString(QString::fromLatin1(d.name)));
    d.editMask = cp1251Text(where + ".mask", o.value("mask").toString());
    d.displayWidth = o.value("width").toInt(10);
    d.required = o.value("required").toBool(false);
    // Unlike "required", this is on unless the manifest turns it off: a field that is to be
    // editable needs an explicit false.
    d.readOnly = o.value("readOnly").toBool(true);
    d.kind = fieldKindByName(o.value("kind").toString("Data").toLatin1());
    d.defaultExpression = cp1251Text(where + ".default", o.value("default").toString());
    return d;
}

// Turns a parsed manifest into table rows: build() sets up the table and calls entry() for each
// row and each earlier state, and entry() calls value() for each field key. Mistakes come out as
// ManifestError from any depth, so after a throw the table may be partly filled and is not to be
// used.
class Packer {
public:
    // Blob files are looked up from the manifest's own folder, not from the current one, so a
    // manifest packs the same wherever the command is started.
    explicit Packer(const QString& manifestPath)
        : base_(QFileInfo(manifestPath).absoluteDir())
    { }

    // Converts one JSON value to the form the field's class is stored in, or throws. There is no
    // conversion between JSON types: the text "5" is refused for an integer field.
    Value value(const QString& where, const FieldDef& f, const QJsonValue& v)
    {
        // Whether a null is allowed depends on the format version, which is not known here;
        // entry() decides that once all keys are read.
        if (v.isNull() || v.isUndefined())
            return Value();
        switch (valueClassOf(f.type)) {
        case ValueClass::Integer:
        case ValueClass::LargeInt: {
            // JSON integers are read as 64-bit integers, so a LargeInt's range
            // is exact at both ends; a number that is none gives either default.
            const qint64 i = v.toInteger(0);
            // Asking twice with different defaults tells a real 0 from a failed conversion: 2.5
            // gives 0 and then 1 and is refused, while 0 gives 0 both times.
            const bool integral = v.isDouble() && i == v.toInteger(1);
            // An Integer must also survive narrowing to 32 bits: 2147483648 turns into
            // -2147483648, differs and is refused. For a LargeInt the same number is fine.
            if (!integral || (valueClassOf(f.type) == ValueClass::Integer && qint32(i) != i))
                bad(where, Tr::tr("must be an integer of the field's range"));
            return i;
        }
        case ValueClass::Boolean:
            if (!v.isBool())
                bad(where, Tr::tr("must be true or false"));
            return v.toBool();
        case ValueClass::Float:
            if (!v.isDouble())
                bad(where, Tr::tr("must be a number"));
            return v.toDouble();
        case ValueClass::Money:
            // The bound keeps the scaling below from overflowing: 9.2e14 times 10000 is 9.2e18,
            // just under the 64-bit limit of about 9.22e18.
            if (!v.isDouble() || std::fabs(v.toDouble()) > 9.2e14)
                bad(where, Tr::tr("must be an amount"));
            // Amounts are kept as whole ten-thousandths: 12.5 becomes 125000. Finer digits are
            // rounded, so 0.00016 becomes 2.
            return qint64(std::llround(v.toDouble() * 10000.0));
        case ValueClass::String:
        case ValueClass::Bytes: {
            if (!v.isString())
                bad(where, Tr::tr("must be a text"));
            const QByteArray text = cp1251Text(where, v.toString());
            // The length is counted after conversion, at one byte a character, so Cyrillic letters
            // do not count double as they would in UTF-8. A field whose size is 0 takes only an
            // empty text.
            if (valueClassOf(f.type) == ValueClass::String && text.size() > f.size)
                bad(where, Tr::tr("is longer than the field's %1 characters").arg(f.size));
            return text;
        }
        case ValueClass::Blob: {
            const QJsonObject o = v.toObject();
            // Exactly one key is wanted, so giving both "file" and "text" is refused rather than
            // one of them being quietly preferred.
            if (!v.isObject() || o.size() != 1 || !(o.contains("file") || o.contains("text")))
                bad(where, Tr::tr("must be {\"file\": PATH} or {\"text\": TEXT}"));
            if (o.contains("text"))
                return cp1251Text(where, o.value("text").toString());
            // A file's bytes are taken as they are, with no conversion, while "text" goes through
            // Windows-1251. An absolute path stays as given.
            const QString path = base_.absoluteFilePath(o.value("file").toString());
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                bad(where, Tr::tr("cannot read \"%1\": %2").arg(path, file.errorString()));
            return file.readAll();
        }
        case ValueClass::None:
            break;
        }
        bad(where, Tr::tr("field type cannot hold values"));
    }

    // One entry: a row, or with `earlier` one of its earlier states.
    Entry entry(const QString& where, const MemTable& t, const QJsonValue& v, int version, bool earlier)
    {
        if (!v.isObject())
            bad(where, Tr::tr("must be an object"));
        const QJsonObject o = v.toObject();
        Entry e;
        // Every field starts without a value, so one the manifest does not mention is still seen
        // as null by the version check at the end.
        e.values.resize(size_t(t.fieldCount()));
        std::vector<QString> keyOf(e.values.size()); // the key that gave each field its value
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() == QLatin1String("_status")) {
                // Anything that is not a whole number reads as -1 and so fails the range check
                // too.
                const int s = it.value().toInt(-1);
                if (s < 0 || s > 255)
                    bad(where + "._status", Tr::tr("must be 0 to 255"));
                // Below 230 every row is stored unchanged: a deleted row would show.
                if (s != 0 && version < 230)
                    bad(where + "._status",
                        Tr::tr("format version %1 cannot store a row's status (230 can)").arg(version));
                e.status = quint8(s);
                continue;
            }
            if (it.key() == QLatin1String("_history")) {
                if (earlier)
                    bad(where + "._history", Tr::tr("an earlier state has no history of its own"));
                if (!it.value().isArray())
                    bad(where + "._history", Tr::tr("must be a list of earlier states"));
                // An empty list has nothing to store, so it is accepted in every version.
                if (!it.value().toArray().isEmpty() && version < 230)
                    bad(where + "._history",
                        Tr::tr("format version %1 cannot store earlier states of a row (230 can)").arg(version));
                // The list is only checked here. build() converts the states, calling this method
                // again for each with `earlier` set.
                continue;
            }
            const int f = t.fieldIndex(it.key());
            if (f < 0)
                bad(where, Tr::tr("no field named \"%1\"").arg(it.key()));
            // Field names are matched without regard to case: two such keys
            // would leave one of their values silently unused.
            if (!keyOf[size_t(f)].isNull())
                bad(where, Tr::tr("\"%1\" and \"%2\" name the same field (letter case does not count)")
                               .arg(keyOf[size_t(f)], it.key()));
            keyOf[size_t(f)] = it.key();
            e.values[size_t(f)] = value(where + "." + it.key(), t.fieldDefs()[size_t(f)], it.value());
        }
        // Below 249 the stream has no null flags; a null would silently turn
        // into 0 or an empty text, so the author must give every value.
        if (version < 249)
            for (size_t f = 0; f < e.values.size(); ++f)
                if (std::holds_alternative<std::monostate>(e.values[f]))
                    bad(where + "." + t.fieldDefs()[f].displayName(),
                        Tr::tr("has no value, and format version %1 cannot store a null (249 can)").arg(version));
        return e;
    }

    // The whole manifest into a table.
    int build(const QJsonObject& m, MemTable& t)
    {
        static const QStringList known = {"version", "fields", "indexes", "variants"};
        for (const QString& k : m.keys())
            if (!known.contains(k))
                bad(QStringLiteral("manifest"), Tr::tr("unknown key \"%1\"").arg(k));
        // The version decides what entry() accepts: row statuses and histories from 230, nulls
        // from 249. The default, 251, allows all of them.
        const int version = m.value("version").toInt(251);
        if (version < 0 || version > 32767)
            bad(QStringLiteral("version"), Tr::tr("must be 0 to 32767"));

        std::vector<FieldDef> fields;
        // Leaving "fields" out and giving an empty list differ: the first takes the declared
        // materials fields, the second is refused below.
        if (m.contains("fields")) {
            const QJsonArray a = m.value("fields").toArray();
            for (int i = 0; i < a.size(); ++i)
                fields.push_back(parseField(QStringLiteral("fields[%1]").arg(i), a[i]));
        } else {
            fields = DeclaredMaterialsFields();
        }
        if (fields.empty())
            bad(QStringLiteral("fields"), Tr::tr("the table needs at least one field"));
        try {
            for (const FieldDef& f : fields)
                t.addField(f);
        } catch (const MaterialsError& e) {
            // runPack() catches only ManifestError around build(), so the table's own complaint
            // about a field is passed on as one.
            bad(QStringLiteral("fields"), e.message());
        }
        const QJsonArray ix = m.value("indexes").toArray();
        for (int i = 0; i < ix.size(); ++i) {
            const QJsonObject o = ix[i].toObject();
            IndexDef d;
            d.name = cp1251Text(QStringLiteral("indexes[%1].name").arg(i), o.value("name").toString());
            d.fields = cp1251Text(QStringLiteral("indexes[%1].fields").arg(i), o.value("fields").toString());
            d.descending = o.value("descending").toBool();
            d.caseInsensitive = o.value("caseInsensitive").toBool();
            d.nonMaintained = o.value("nonMaintained").toBool();
            d.unique = o.value("unique").toBool();
            t.addIndex(d);
        }
        // The fields must all be in by now, because entry() sizes each row by the table's field
        // count and finds its keys among the field definitions.
        t.open();
        const QJsonArray rows = m.value("variants").toArray();
        for (int i = 0; i < rows.size(); ++i) {
            const QString where = QStringLiteral("variants[%1]").arg(i);
            Row r;
            // This call comes before the history is read: it has made sure that the row is an
            // object and "_history", if given, a list, so the lenient conversions on the next line
            // cannot hide a wrong type.
            r.entry = entry(where, t, rows[i], version, false);
            const QJsonArray h = rows[i].toObject().value("_history").toArray();
            for (int j = 0; j < h.size(); ++j)
                r.history.push_back(entry(where + QStringLiteral("._history[%1]").arg(j), t, h[j], version, true));
            t.appendRow(std::move(r));
        }
        // The caller must write the stream in this same version, since the rows were checked
        // against its limits.
        return version;
    }

private:
    QDir base_;
};

// Everything is built in memory and the output is touched only by the last step, so a mistake in
// the manifest leaves an existing file as it was.
int runPack(const QStringList& args)
{
    QString manifest, output;
    bool bare = false;
    for (int i = 0; i < args.size(); ++i) {
        // An -o with nothing after it matches no branch and ends in the usage error. If -o is
        // given twice, the last one counts.
        if (args[i] == QLatin1String("-o") && i + 1 < args.size())
            output = args[++i];
        else if (args[i] == QLatin1String("--stream"))
            bare = true;
        else if (manifest.isEmpty() && !args[i].startsWith('-'))
            manifest = args[i];
        else
            return kimtool::fail(Tr::tr("usage: kimtool pack MANIFEST [--stream] -o OUTPUT"), 2);
    }
    if (manifest.isEmpty() || output.isEmpty())
        return kimtool::fail(Tr::tr("usage: kimtool pack MANIFEST [--stream] -o OUTPUT"), 2);

    QFile file(manifest);
    if (!file.open(QIODevice::ReadOnly))
        return kimtool::fail(Tr::tr("kimtool pack: cannot read \"%1\": %2").arg(manifest, file.errorString()));
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject())
        return kimtool::fail(Tr::tr("kimtool pack: %1: not a JSON object (%2 at offset %3)")
                                 .arg(manifest, perr.errorString(), QString::number(perr.offset)));

    MemTable table;
    int version = 251;
    try {
        version = Packer(manifest).build(doc.object(), table);
    } catch (const ManifestError& e) {
        return kimtool::fail(QStringLiteral("kimtool pack: %1: %2").arg(manifest, QString::fromStdString(e.what())));
    }
    const QByteArray stream = WriteTableStream(table, version);
    // The limit is 2147483647 bytes and applies to the table stream before compression, so it is
    // the same with and without --stream.
    if (stream.size() > 0x7FFFFFFF)
        return kimtool::fail(Tr::tr("kimtool pack: the materials exceed 2 GiB"));
    const QByteArray bytes = bare ? stream : PackContainer(stream);
    // PackContainer() gives no reason for a failure; an empty result is taken as one.
    if (bytes.isEmpty())
        return kimtool::fail(Tr::tr("kimtool pack: compression failed"));
    const QString why = WriteFileAtomically(output, bytes);
    if (!why.isEmpty())
        return kimtool::fail(Tr::tr("kimtool pack: cannot write \"%1\": %2").arg(output, why));
    // The summary goes to stderr, so standard output stays empty even on success.
    kimtool::err(Tr::tr("%1: %2 variants, %3 bytes of table stream, %4 bytes written")
                     .arg(output, QString::number(table.rowCount()), QString::number(stream.size()),
                          QString::number(bytes.size())));
    return 0;
}

} // namespace

// QT_TRANSLATE_NOOP only marks the texts for the translators. They are stored in English and
// translated when usage() prints them.
KIMTOOL_COMMAND(pack, "pack", QT_TRANSLATE_NOOP("kimtool", "MANIFEST [--stream] -o OUTPUT"),
                QT_TRANSLATE_NOOP("kimtool",
                                  "build a materials file (or with --stream a bare table stream) from a JSON manifest"),
                runPack);
