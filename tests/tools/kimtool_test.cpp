// kimtool as authors and the build use it: the real program on real files.
#include "materials/memtable.h"
#include "materials/streamwriter.h"
#include "support/kimtool_run.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ostream>

// Runs kimtool against real files in a temporary folder and compares exit status, stdout and
// stderr with what authors should see. Most tests follow one path: build a manifest as JSON, pack
// it into a file, then dump or check that file and look at the answer. Damaged input is written
// byte by byte instead, since pack has no reason to produce it. The tests share no state; each
// builds its own files. QString gets a printer here so that a failed comparison shows readable
// text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using testing_support::kimtool;
using testing_support::ToolRun;

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder, which
// QTemporaryDir deletes with its content afterwards. Within one test files stay, and a name used
// twice refers to the same file.
class Kimtool : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // The file is closed when f goes out of scope, so a kimtool started after this call sees all
    // the bytes. ASSERT_TRUE leaves only this helper; the calling test goes on, with the failure
    // recorded.
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Without a name a second call in the same test overwrites the first manifest, so pack one
    // before building the next. The check is EXPECT because ASSERT needs a function that returns
    // void. A document named without a folder, such as doc.rtf, is put beside the manifest.
    QString manifest(const QJsonObject& m, const QString& name = QStringLiteral("manifest.json")) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(m).toJson());
        return path(name);
    }

    // Expects the dump to succeed. If it fails or is not JSON, the failure is recorded and an
    // empty object comes back, so callers assert the number of rows before they look into them.
    // Pass stream for files packed with --stream, which have no container around them.
    QJsonObject dumpJson(const QString& file, bool stream = false)
    {
        const ToolRun r = kimtool(stream ? QStringList{"dump", "--stream", file} : QStringList{"dump", file});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(r.out.toUtf8(), &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << e.errorString().toStdString();
        return d.object();
    }

    QTemporaryDir dir;
};

// A variant of the station's materials, documents given inline.
QJsonObject variant(int varNo, const QString& t19 = QStringLiteral("{\\rtf1\\ansi task}"))
{
    // A value for each field of the default table, so that the variant can also be packed in
    // format versions that cannot store a null. A test that wants a gap removes or replaces a key.
    QJsonObject v{{"VarNo", varNo},
                  {"subjid", 1},
                  {"subjname", QString::fromUtf8("Английский язык")},
                  {"ExamDate", "2026-12-20"},
                  {"Zone", 1}};
    // Each document's text is its own field name, for instance "{\rtf1\ansi P19}", so the five
    // differ from one another. T19 is added separately because tests vary it through the
    // parameter.
    for (const char* f : {"Intro", "P19", "P20", "T20", "TestRTF"})
        v.insert(f, QJsonObject{{"text", QString("{\\rtf1\\ansi %1}").arg(f)}});
    v.insert("T19", QJsonObject{{"text", t19}});
    return v;
}

// No "fields" here: pack then uses its default table, which is why these manifests can name VarNo
// or T19 without defining them. An empty "fields" list is something else and is refused.
QJsonObject materialsOf(const QJsonArray& variants) { return QJsonObject{{"variants", variants}}; }

TEST_F(Kimtool, PackThenDumpGivesBackEveryKindOfValue)
{
    // Bytes 0xCF 0xF0 0xE8 in font charset 204 are Cyrillic letters under a header that says code
    // page 1252, and the text ends in CR LF. Any decoding or newline change on the way would alter
    // the size or the hash compared below.
    write("doc.rtf",
          QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset204 Arial;}}\\f0 \\'cf\\'f0\\'e8}\r\n"));
    // The order matters: the dump gives a row's values as a plain list, and the checks below reach
    // them by position, so VarNo is 0, Name 1 and Sum 8. A field added in the middle moves the
    // ones after it.
    const QJsonArray fields = {
        QJsonObject{{"name", "VarNo"}, {"type", "Integer"}},
        QJsonObject{{"name", "Name"}, {"type", "String"}, {"size", 20}, {"required", true}, {"readOnly", false}},
        QJsonObject{{"name", "Flag"}, {"type", "Boolean"}},
        QJsonObject{{"name", "Ratio"}, {"type", "Float"}},
        QJsonObject{{"name", "Price"}, {"type", "Currency"}},
        QJsonObject{{"name", "Big"}, {"type", "LargeInt"}},
        QJsonObject{{"name", "When"}, {"type", "Date"}},
        QJsonObject{{"name", "Doc"}, {"type", "Blob"}, {"size", 10000}},
        QJsonObject{{"name", "Sum"}, {"type", "Float"}, {"kind", "Calculated"}},
    };
    // Only "unique" is set; the dump is expected to spell out the other three options as false.
    const QJsonArray indexes = {QJsonObject{{"name", "byVar"}, {"fields", "VarNo"}, {"unique", true}}};
    // The key "name" is lower case on purpose while the field is "Name": pack matches keys without
    // regard to case. Keys with a leading underscore are the row's state and not fields. Big is 2
    // to the power 62, which a double holds exactly, so the comparison needs no tolerance.
    QJsonObject row{{"VarNo", 7},       {"name", QString::fromUtf8("Зона «1»")},
                    {"Flag", true},     {"Ratio", 0.1},
                    {"Price", 12.3456}, {"Big", 4611686018427387904.0},
                    {"When", 46000.5},  {"Doc", QJsonObject{{"file", "doc.rtf"}}},
                    {"_status", 1},     {"_history", QJsonArray{QJsonObject{{"VarNo", 6}}, QJsonObject{{"VarNo", 5}}}}};
    // Leaves out Name although that field is required: pack still accepts the row, and the missing
    // values come back as null.
    QJsonObject deleted{{"VarNo", 8}, {"_status", 3}};
    const QString m = manifest(QJsonObject{
        {"version", 251}, {"fields", fields}, {"indexes", indexes}, {"variants", QJsonArray{row, deleted}}});
    const ToolRun pack = kimtool({"pack", m, "-o", path("kim.zult")});
    ASSERT_EQ(pack.status, 0) << pack.err.toStdString();

    const QJsonObject d = dumpJson(path("kim.zult"));
    EXPECT_EQ(d["version"].toInt(), 251);
    const QJsonArray f = d["fields"].toArray();
    ASSERT_EQ(f.size(), 9);
    // The manifest gave no "kind" for this field; the dump fills in "Data".
    EXPECT_EQ(f[1].toObject(), (QJsonObject{{"name", "Name"},
                                            {"type", "String"},
                                            {"size", 20},
                                            {"kind", "Data"},
                                            {"required", true},
                                            {"readOnly", false}}));
    EXPECT_EQ(f[8].toObject()["kind"].toString(), "Calculated");
    EXPECT_EQ(d["indexes"].toArray(), (QJsonArray{QJsonObject{{"name", "byVar"},
                                                              {"fields", "VarNo"},
                                                              {"descending", false},
                                                              {"caseInsensitive", false},
                                                              {"nonMaintained", false},
                                                              {"unique", true}}}));
    const QJsonArray rows = d["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject r0 = rows[0].toObject();
    EXPECT_EQ(r0["status"].toInt(), 1);
    // The dump reports how many earlier states a row has, here the two listed under _history, and
    // not their values.
    EXPECT_EQ(r0["history"].toInt(), 2);
    const QJsonArray v = r0["values"].toArray();
    EXPECT_EQ(v[0].toInt(), 7);
    EXPECT_EQ(v[1].toString(), QString::fromUtf8("Зона «1»"));
    EXPECT_EQ(v[2].toBool(), true);
    EXPECT_EQ(v[3].toDouble(), 0.1);
    // Currency comes out as a whole number of ten-thousandths: 12.3456 * 10000 = 123456. All four
    // decimals can thus be compared exactly.
    EXPECT_EQ(v[4].toInteger(), 123456);
    EXPECT_EQ(v[5].toDouble(), 4611686018427387904.0);
    EXPECT_EQ(v[6].toDouble(), 46000.5);
    QFile doc(path("doc.rtf"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QByteArray docBytes = doc.readAll();
    // A document is dumped as its size and SHA-256 instead of its content, so equal hashes show
    // that the file went in and came out byte for byte.
    EXPECT_EQ(v[7].toObject(),
              (QJsonObject{{"size", docBytes.size()},
                           {"sha256", QString::fromLatin1(
                                          QCryptographicHash::hash(docBytes, QCryptographicHash::Sha256).toHex())}}));
    // The calculated field keeps its place in the list as null, so positions in "values" still
    // match positions in "fields".
    EXPECT_TRUE(v[8].isNull());
    // Status 3 marks a deleted row. It is still stored and dumped, which is why two rows are
    // expected above.
    EXPECT_EQ(rows[1].toObject()["status"].toInt(), 3);
    EXPECT_TRUE(rows[1].toObject()["values"].toArray()[1].isNull());
}

TEST_F(Kimtool, OlderFormatVersionsRoundTrip)
{
    // According to pack's own messages 230 can store a row's status and 249 a null, so the list
    // has versions on both sides of each of these steps. The rows use neither, as the oldest
    // versions would refuse them.
    for (int version : {100, 200, 230, 249, 250}) {
        const QString m = manifest(QJsonObject{{"version", version}, {"variants", QJsonArray{variant(0), variant(1)}}});
        // --stream has to be given on both sides: pack writes the bare stream, and dumpJson is
        // told to read it as one. Each pass replaces the file of the pass before.
        ASSERT_EQ(kimtool({"pack", m, "--stream", "-o", path("s.bin")}).status, 0);
        const QJsonObject d = dumpJson(path("s.bin"), true);
        EXPECT_EQ(d["version"].toInt(), version);
        EXPECT_EQ(d["rows"].toArray().size(), 2);
        EXPECT_EQ(d["indexes"].toArray().size(), 0);
    }
}

TEST_F(Kimtool, DumpFailuresEndWithTheStationsMessage)
{
    using materials::StreamBuilder;
    // Builds the smallest stream that reaches the field checks: signature, format version 251, a
    // list with one field definition, then two empty lists. The calls write in the order in which
    // the reader expects the parts, so they cannot be rearranged. The type is free text, which
    // lets a case use a name that pack would refuse.
    auto withType = [](const char* type, const QByteArray& name) {
        StreamBuilder b;
        b.signature().integer(251).listStart().text(name).text(type).integer(0).text("").text("").integer(0);
        b.boolean(false).boolean(false).text("Data").text("").listEnd().listStart().listEnd().listStart().listEnd();
        return b.take();
    };
    const QByteArray good = withType("Integer", "VarNo");
    QByteArray longer = materials::PackContainer(good);
    // The container starts with the stream's length, lowest byte first. Raising that byte by one
    // promises a byte more than there is, so reading runs off the end. This works while the length
    // plus one fits in a byte; a longer test stream would need the next byte set as well.
    longer[0] = char(good.size() + 1);
    QByteArray gzip = materials::PackContainer(good);
    // The compressed data begins after the four bytes of the length. 1F 8B is how gzip data
    // begins, so this container appears to hold gzip where a zlib header belongs.
    gzip[4] = '\x1f';
    gzip[5] = char(0x8b);

    // The message must equal the whole last line of stderr. The first case shows that type names
    // are case-sensitive, "integer" being unknown where "Integer" is known, unlike field names.
    const struct {
        const char* file;
        QByteArray bytes;
        bool stream;
        QString message;
    } cases[] = {
        {"lower.bin", withType("integer", "VarNo"), true, "Unknown field type (integer)"},
        {"noname.bin", withType("Integer", ""), true, "complects: Field name missing"},
        {"empty.bin", "", true, "Stream read error"},
        {"longer.zult", longer, false, "Stream read error"},
        {"gzip.zult", gzip, false, "Error"},
        {"stream-as-container.zult", good, false, "Error"},
    };
    for (const auto& c : cases) {
        write(c.file, c.bytes);
        const ToolRun r = kimtool(c.stream ? QStringList{"dump", "--stream", path(c.file)}
                                           : QStringList{"dump", path(c.file)});
        EXPECT_NE(r.status, 0) << c.file;
        EXPECT_EQ(r.lastErrLine(), c.message) << c.file;
        // Nothing may reach stdout before the file has loaded completely, so that a caller never
        // takes part of a dump for a result.
        EXPECT_TRUE(r.out.isEmpty()) << c.file;
    }
    // Kept out of the table because the loop creates each case's file first.
    const ToolRun missing = kimtool({"dump", path("none.zult")});
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(missing.lastErrLine(),
              QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path("none.zult")));
}

TEST_F(Kimtool, TheBuildsDemoMaterialsPassTheCheck)
{
    // A copy: loading locks the file exclusively, and other cases read the original.
    const QString demo = path("kim.zult");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), demo));
    // Strict: not a warning either, with the fonts the package depends on.
    const ToolRun r = kimtool({"check", "--strict", demo});
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("PROBLEM"));
    // The report is searched as well as the status, so a failure shows the warning itself.
    EXPECT_FALSE(r.out.contains("warning")) << r.out.toStdString();
    const QJsonObject d = dumpJson(demo);
    const QJsonArray rows = d["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    // In the demo's table VarNo is the fifth field, position 4. Row v must hold variant v, so the
    // rows are expected in the order 0, 1, 2.
    for (int v = 0; v < 3; ++v)
        EXPECT_EQ(rows[v].toObject()["values"].toArray()[4].toInt(), v);
}

// One manifest that pack accepts, with the verdict check must give on it.
struct CheckCase {
    const char* name;
    QJsonObject manifest;
    int status;
    const char* expected; // a line of the report that must be there
};

// Most cases start from the complete set of variants 0, 1 and 2 and change one thing, so that the
// expected line can have only that cause.
TEST_F(Kimtool, CheckTellsTheAuthorWhatStandsInTheWay)
{
    QJsonObject noVariant2 = materialsOf({variant(0), variant(1)});
    QJsonObject badDate = materialsOf({variant(0), variant(1), variant(2)});
    {
        // Qt's JSON values are copies: changing v0 changes neither the array nor the manifest.
        // Each level has to be stored back, innermost first, here and in the blocks below.
        QJsonArray a = badDate["variants"].toArray();
        QJsonObject v0 = a[0].toObject();
        // Still 10 characters, the size of the ExamDate field, so pack takes it and the objection
        // is left to check.
        v0["ExamDate"] = "20/12/2026";
        a[0] = v0;
        badDate["variants"] = a;
    }
    QJsonObject deleted2 = materialsOf({variant(0), variant(1), variant(2)});
    {
        QJsonArray a = deleted2["variants"].toArray();
        QJsonObject v2 = a[2].toObject();
        // Marks the row as deleted but leaves it in the file, which must be reported differently
        // from a variant that has no row.
        v2["_status"] = 3;
        a[2] = v2;
        deleted2["variants"] = a;
    }
    QJsonObject upper{{"fields", QJsonArray{}}, {"variants", QJsonArray{}}};
    {
        QJsonArray fields;
        for (const char* n : {"SUBJID", "SUBJNAME", "EXAMDATE", "ZONE", "VARNO"})
            fields.append(
                QJsonObject{{"name", n},
                            {"type", QString(n) == "SUBJNAME" || QString(n) == "EXAMDATE" ? "String" : "Integer"},
                            {"size", QString(n) == "SUBJNAME"   ? 255
                                     : QString(n) == "EXAMDATE" ? 10
                                                                : 0}});
        for (const char* n : {"P19", "T19", "P20", "T20", "INTRO", "TESTRTF"})
            fields.append(QJsonObject{{"name", n}, {"type", "Memo"}});
        upper["fields"] = fields;
        // The rows keep their mixed-case keys, so this also makes pack match "VarNo" to "VARNO".
        upper["variants"] = QJsonArray{variant(0), variant(1), variant(2)};
    }
    QJsonObject noTestRtf = materialsOf({variant(0), variant(1), variant(2)});
    {
        QJsonArray fields;
        // Copies the declared table without one field, instead of a list written out here, so the
        // case follows changes to the table.
        for (const materials::FieldDef& f : materials::DeclaredMaterialsFields())
            if (f.name != "TestRTF")
                fields.append(QJsonObject{{"name", QString::fromLatin1(f.name)},
                                          {"type", QString::fromLatin1(materials::fieldTypeName(f.type))},
                                          {"size", f.size}});
        noTestRtf["fields"] = fields;
        QJsonArray a = noTestRtf["variants"].toArray();
        for (int i = 0; i < a.size(); ++i) {
            QJsonObject v = a[i].toObject();
            // The value has to go along with the field, as pack refuses a key that names no field
            // and the case would never get to check.
            v.remove("TestRTF");
            a[i] = v;
        }
        noTestRtf["variants"] = a;
    }

    // Warnings leave the status at 0, a PROBLEM makes it 1. Rows are counted from 1, variants from
    // 0, so variant 2 is row 3 and the empty T19 of variant 1 is reported for row 2. Code 0007
    // chooses variant 0 and code 0012, even and not below 0010, chooses variant 2; hence the
    // different code ranges in the two warnings.
    const CheckCase cases[] = {
        {"complete", materialsOf({variant(0), variant(1), variant(2)}), 0, "ok       variant 2 is row 3"},
        {"upper-case field names", upper, 0, "ok       has every field the station reads"},
        {"duplicate variant", materialsOf({variant(0), variant(1), variant(1), variant(2)}), 0,
         "warning  2 rows for variant 1: the station always takes the first"},
        {"no variant 2", noVariant2, 0,
         "warning  no row for variant 2: the station refuses the participant codes that choose it (even codes from "
         "0010) at code entry"},
        {"deleted variant 2", deleted2, 0, "         variant 2 has only deleted rows, which the station never selects"},
        {"no variant 0", materialsOf({variant(1), variant(2)}), 0,
         "warning  no row for variant 0: the station refuses the participant codes that choose it (0000 to 0009) at "
         "code entry"},
        {"no variant at all", materialsOf({variant(3)}), 1,
         "PROBLEM  the station refuses to start: \"В материалах нет строк вариантов: 0, 1, 2 (поле VarNo). "
         "Станция не может принимать участников с этими материалами.\""},
        {"date with slashes", badDate, 1,
         "PROBLEM  ExamDate \"20/12/2026\" holds \"/\", which no folder name may; it becomes part of the answers "
         "folder's name"},
        // The documents' verdict is start-up's: check quotes its refusal.
        {"empty document", materialsOf({variant(0), variant(1, ""), variant(2)}), 0,
         "warning  row 2, T19: empty, the screen would show nothing"},
        {"not RTF", materialsOf({variant(0), variant(1), variant(2, "plain text")}), 1,
         "PROBLEM  the station refuses to start: \"Документ T19 в строке 3 материалов — не документ RTF (он должен "
         "начинаться с «{\\rtf»). Станция не может принимать участников с этими материалами.\""},
        {"missing field", noTestRtf, 1,
         "PROBLEM  no field TestRTF: the station fails with \"RxDBRichEdit1: Field 'TestRTF' not found\""},
    };
    for (const CheckCase& c : cases) {
        const QString m = manifest(c.manifest);
        const ToolRun pack = kimtool({"pack", m, "-o", path("kim.zult")});
        // Pack must succeed even for the cases check rejects: these materials can be stored, and
        // the station's needs are judged afterwards. ASSERT stops here, since the file of the
        // previous case would otherwise be checked.
        ASSERT_EQ(pack.status, 0) << c.name << ": " << pack.err.toStdString();
        const ToolRun r = kimtool({"check", path("kim.zult")});
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out.toStdString();
        // Compares whole lines, so the spaces that pad the first column are part of the expected
        // text.
        EXPECT_TRUE(r.out.split('\n').contains(QString::fromUtf8(c.expected))) << c.name << "\n" << r.out.toStdString();
    }
}

TEST_F(Kimtool, CheckOfAnUnloadableFileEndsWithTheStationsMessage)
{
    // A length of 16 with no data after it. The explicit 4 is needed because the bytes contain
    // zeros, at which a plain C string would end.
    write("kim.zult", QByteArray("\x10\x00\x00\x00", 4));
    const ToolRun r = kimtool({"check", path("kim.zult")});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.lastErrLine(), "Stream read error");
}

TEST_F(Kimtool, PackRefusesWhatTheMaterialsCannotHoldAndWritesNothing)
{
    // Sets one key in an otherwise complete variant. Keys of a JSON object are case-sensitive, so
    // with("varno", 1) adds a second key beside VarNo instead of replacing it.
    auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject v = variant(0);
        v[key] = value;
        return materialsOf({v});
    };
    // Several values lie just outside a limit: 2147483648 is one more than a 32-bit integer holds,
    // and the long date has 19 characters for a field of 10. Where a case also needs a format
    // version, ["variants"][0] takes the row back out of the manifest made by with, to be wrapped
    // again. In the null case subjid is named because that row gives only VarNo.
    const struct {
        const char* name;
        QJsonObject manifest;
        const char* fragment;
    } cases[] = {
        {"unknown field", with("VarNumber", 1), "variants[0]: no field named \"VarNumber\""},
        {"missing document", with("T19", QJsonObject{{"file", "nowhere.rtf"}}), "cannot read"},
        {"text outside Windows-1251", with("subjname", QString::fromUtf8("英語")), "Windows-1251"},
        {"text longer than its field", with("ExamDate", "2026-12-20 (Sunday)"),
         "longer than the field's 10 characters"},
        {"not an integer", with("VarNo", 1.5), "must be an integer"},
        {"document as a bare string", with("P19", "p19.rtf"), "must be {\"file\": PATH} or {\"text\": TEXT}"},
        {"unknown type", QJsonObject{{"fields", QJsonArray{QJsonObject{{"name", "a"}, {"type", "integer"}}}}},
         "unknown field type \"integer\""},
        {"duplicate field",
         QJsonObject{{"fields", QJsonArray{QJsonObject{{"name", "a"}, {"type", "Integer"}},
                                           QJsonObject{{"name", "A"}, {"type", "Integer"}}}}},
         "A component named A already exists"},
        {"no fields", QJsonObject{{"fields", QJsonArray{}}}, "the table needs at least one field"},
        {"null below version 249", QJsonObject{{"version", 230}, {"variants", QJsonArray{QJsonObject{{"VarNo", 0}}}}},
         "variants[0].subjid: has no value, and format version 230 cannot store a null (249 can)"},
        {"status below version 230",
         QJsonObject{{"version", 200}, {"variants", QJsonArray{with("_status", 3)["variants"][0]}}},
         "variants[0]._status: format version 200 cannot store a row's status (230 can)"},
        {"history below version 230",
         QJsonObject{{"version", 200},
                     {"variants", QJsonArray{with("_history", QJsonArray{variant(0)})["variants"][0]}}},
         "variants[0]._history: format version 200 cannot store earlier states of a row (230 can)"},
        {"history not a list", with("_history", variant(0)), "variants[0]._history: must be a list of earlier states"},
        {"history of an earlier state", with("_history", QJsonArray{QJsonObject{{"_history", QJsonArray{}}}}),
         "variants[0]._history[0]._history: an earlier state has no history of its own"},
        {"keys differing only in case", with("varno", 1),
         "variants[0]: \"VarNo\" and \"varno\" name the same field (letter case does not count)"},
        {"integer beyond its field", with("VarNo", 2147483648.0),
         "variants[0].VarNo: must be an integer of the field's range"},
    };
    for (const auto& c : cases) {
        const QString m = manifest(c.manifest);
        const ToolRun r = kimtool({"pack", m, "-o", path("out.zult")});
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_TRUE(r.lastErrLine().contains(QString::fromUtf8(c.fragment))) << c.name << ": " << r.err.toStdString();
        // No case may leave output, and all use the same name, so a file written by one would also
        // fail those after it.
        EXPECT_FALSE(QFile::exists(path("out.zult"))) << c.name;
    }
}

TEST_F(Kimtool, LargeIntRangeIsExactAtBothEnds)
{
    const QJsonArray fields = {QJsonObject{{"name", "VarNo"}, {"type", "Integer"}},
                               QJsonObject{{"name", "Big"}, {"type", "LargeInt"}}};
    // qint64 keeps both numbers as integers in the JSON. As a double, INT64_MAX would round up to
    // 2 to the power 63, which is already out of range.
    const QString m = manifest(
        QJsonObject{{"fields", fields},
                    {"variants", QJsonArray{QJsonObject{{"VarNo", 0}, {"Big", qint64(INT64_MAX)}},
                                            QJsonObject{{"VarNo", 1}, {"Big", qint64(INT64_MIN)}}}}});
    const ToolRun pack = kimtool({"pack", m, "-o", path("kim.zult")});
    ASSERT_EQ(pack.status, 0) << pack.err.toStdString();
    const QJsonArray rows = dumpJson(path("kim.zult"))["rows"].toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject()["values"].toArray()[1].toInteger(), INT64_MAX);
    EXPECT_EQ(rows[1].toObject()["values"].toArray()[1].toInteger(), INT64_MIN);

    // One beyond: JSON can only hold it as a number that is no 64-bit integer.
    write("beyond.json",
          R"({"fields": [{"name": "Big", "type": "LargeInt"}], "variants": [{"Big": 9223372036854775808}]})");
    // The manifest is written as text because no qint64 can hold 9223372036854775808 for the JSON
    // classes to store.
    const ToolRun beyond = kimtool({"pack", path("beyond.json"), "-o", path("beyond.zult")});
    EXPECT_NE(beyond.status, 0);
    EXPECT_TRUE(beyond.lastErrLine().endsWith("variants[0].Big: must be an integer of the field's range"))
        << beyond.err.toStdString();
}

// Output that cannot be written fails the command, whichever it is.
TEST_F(Kimtool, WriteErrorsFailTheCommand)
{
    const QString demo = path("kim.zult");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), demo));
    const QStringList commands[] = {
        {"dump", demo}, {"check", demo}, {"render", demo, "--variant", "0", "--field", "T19", "--text"}};
    for (const QStringList& args : commands) {
        // The second argument gives environment changes, none here, and the file that stdout goes
        // to. Writes to /dev/full fail with "no space left". If output is buffered, that shows
        // only when it is flushed, so the command must not report success before then.
        const ToolRun r = kimtool(args, {{}, "/dev/full"});
        EXPECT_NE(r.status, 0) << args.join(' ').toStdString();
        EXPECT_EQ(r.lastErrLine(), "kimtool: cannot write the output: No space left on device")
            << args.join(' ').toStdString();
    }

    // Files are replaced, nothing else: a pipe (or a device) of the name stays.
    const QString pipe = path("pipe");
    // Opening a pipe for writing normally waits for a reader, and there is none. The command
    // therefore has to look at the kind of file before it opens it, or the test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString m = manifest(materialsOf({variant(0)}));
    const struct {
        QStringList args;
        QString message;
    } writers[] = {
        {{"render", demo, "--variant", "0", "--field", "T19", "--png", pipe},
         QStringLiteral("kimtool render: cannot write %1: not a regular file").arg(pipe)},
        {{"pack", m, "-o", pipe}, QStringLiteral("kimtool pack: cannot write \"%1\": not a regular file").arg(pipe)},
    };
    for (const auto& w : writers) {
        const ToolRun r = kimtool(w.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.lastErrLine(), w.message);
        // Still there and still no regular file: the pipe was neither removed nor replaced by a
        // finished file moved over it.
        EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    }
}

// kimtool's own messages follow the locale; the station's messages it quotes
// stay as the station shows them.
TEST_F(Kimtool, MessagesInTheLanguageOfTheLocale)
{
    // Qt keeps the keys of an object sorted, and capitals sort before small letters, so the
    // message names "VarNo" first whatever the order of insertion.
    const QString m = manifest(materialsOf({[] {
        QJsonObject v = variant(0);
        v["varno"] = 1;
        return v;
    }()}));
    write("empty.bin", "");
    const QString demo = path("kim.zult");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), demo));
    // The first failing condition is chosen so that each message comes from a different place:
    // usage, unknown command, pack, an option's range (0 is just below the allowed 1), writing,
    // and loading. The system's reason, "No space left on device", is expected in English in both
    // languages.
    const struct {
        QStringList args;
        const char* english;
        const char* russian;
        QString stdoutFile;
    } cases[] = {
        {{"dump"}, "usage: kimtool dump [--stream] FILE", "использование: kimtool dump [--stream] ФАЙЛ", {}},
        {{"unpack"}, "kimtool: unknown command \"unpack\"", "kimtool: неизвестная команда \"unpack\"", {}},
        {{"pack", m, "-o", path("out.zult")},
         "variants[0]: \"VarNo\" and \"varno\" name the same field (letter case does not count)",
         "variants[0]: \"VarNo\" и \"varno\" — одно и то же поле (регистр букв не различается)",
         {}},
        {{"render", demo, "--variant", "0", "--field", "T19", "--png", path("t.png"), "--width", "0"},
         "kimtool render: --width wants a number of pixels from 1 to 20000",
         "kimtool render: после --width нужно число пикселей от 1 до 20000",
         {}},
        {{"dump", demo},
         "kimtool: cannot write the output: No space left on device",
         "kimtool: не удалось записать вывод: No space left on device",
         "/dev/full"},
        {{"dump", "--stream", path("empty.bin")}, "Stream read error", "Stream read error", {}},
    };
    // "NAME=value" sets a variable and a bare "NAME" removes it. The last two entries remove
    // LC_ALL because it overrides the others; after it LC_MESSAGES comes before LANG, so the last
    // entry is Russian in spite of LANG=C.
    const struct {
        QStringList env;
        bool russian;
    } locales[] = {
        {{"LC_ALL=C"}, false},
        {{"LC_ALL=C", "LANG=ru_RU.UTF-8", "LANGUAGE=ru"}, false}, // C wins, as in the C library
        {{"LC_ALL=ru_RU.UTF-8"}, true},
        {{"LC_ALL", "LANG=ru_RU.UTF-8"}, true},
        {{"LC_ALL", "LC_MESSAGES=ru_RU.UTF-8", "LANG=C"}, true},
    };
    // Five environments with six commands make 30 runs of the program.
    for (const auto& l : locales)
        for (const auto& c : cases) {
            const ToolRun r = kimtool(c.args, {l.env, c.stdoutFile});
            EXPECT_NE(r.status, 0);
            const QString expected = QString::fromUtf8(l.russian ? c.russian : c.english);
            // Only the end is compared, since some messages have the program's name or a file in
            // front.
            EXPECT_TRUE(r.lastErrLine().endsWith(expected))
                << l.env.join(' ').toStdString() << ": " << c.args.join(' ').toStdString() << "\n"
                << r.err.toStdString();
        }
}

// Warnings alone leave the verdict "usable" unless --strict; in Russian the
// check's own words are translated and the station's quoted message is not.
TEST_F(Kimtool, CheckWarningsCountOnlyWhenStrictInEitherLanguage)
{
    // RTF counts font sizes in half points, so fs28 is 14 points. Sixty such lines need to be only
    // a little over 10 px each to exceed the 614 px of the view, so the text is cut off with
    // plenty to spare.
    QString tall = "{\\rtf1\\ansi\\fs28 ";
    for (int i = 0; i < 60; ++i)
        tall += QString("Line %1\\par ").arg(i);
    tall += "}";
    const QString m = manifest(materialsOf({variant(0, tall), variant(1), variant(2)}));
    ASSERT_EQ(kimtool({"pack", m, "-o", path("kim.zult")}).status, 0);
    // All four runs check the same file, so the change from 0 to 1 comes from --strict alone. The
    // verdict is looked for in the last line of stderr, the details in the report on stdout.
    const struct {
        QStringList env;
        bool strict;
        int status;
        const char* lastLineEnds;
        const char* says;
    } cases[] = {
        {{"LC_ALL=C"},
         false,
         0,
         "warning(s) about what will not show as written",
         "are cut off and cannot be scrolled to"},
        {{"LC_ALL=C"}, true, 1, "warning(s), which --strict counts as problems", "the view on screen 11 shows 614 px"},
        {{"LC_ALL=ru_RU.UTF-8"},
         false,
         0,
         "что будет показано не так, как написано: ",
         "поле на экране 11 показывает 614 пикс."},
        {{"LC_ALL=ru_RU.UTF-8"}, true, 1, ", с --strict они считаются проблемами", "обрезаны, прокрутить к ним нельзя"},
    };
    for (const auto& c : cases) {
        QStringList args{"check"};
        if (c.strict)
            args << "--strict";
        const ToolRun r = kimtool(args << path("kim.zult"), {c.env, {}});
        EXPECT_EQ(r.status, c.status) << c.env.join(' ').toStdString() << "\n" << r.out.toStdString();
        EXPECT_TRUE(r.lastErrLine().contains(QString::fromUtf8(c.lastLineEnds))) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.says))) << r.out.toStdString();
    }

    // This replaces manifest.json, which is no longer needed, but the package gets a name of its
    // own. Both the field and its values are left out, since pack would refuse a T19 without a
    // field.
    const QString noT19 = manifest(QJsonObject{
        {"fields",
         [] {
             QJsonArray fields;
             for (const materials::FieldDef& f : materials::DeclaredMaterialsFields())
                 if (QByteArray(f.name) != "T19")
                     fields.append(QJsonObject{{"name", QString::fromLatin1(f.name)},
                                               {"type", QString::fromLatin1(materials::fieldTypeName(f.type))},
                                               {"size", f.size}});
             return fields;
         }()},
        {"variants", [] {
             QJsonArray a;
             for (int v = 0; v < 3; ++v) {
                 QJsonObject o = variant(v);
                 o.remove("T19");
                 a.append(o);
             }
             return a;
         }()}});
    ASSERT_EQ(kimtool({"pack", noT19, "-o", path("no-t19.zult")}).status, 0);
    const ToolRun r = kimtool({"check", path("no-t19.zult")}, {{"LC_ALL=ru_RU.UTF-8"}, {}});
    // Status 1 without --strict: a missing field is a problem and not a warning. The word PROBLEM
    // stays the same in the Russian report.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains(
        QString::fromUtf8("PROBLEM  станция откажется запускаться: «RxDBRichEdit1: Field 'T19' not found»")))
        << r.out.toStdString();
}

// Text that names no font is laid out in the station's own (the
// application's font, Arial), not in whatever the tool's platform offers:
// check measures it as the screen shows it.
TEST_F(Kimtool, CheckLaysOutTextWithoutAFontInTheStationsFont)
{
    QString lines;
    for (int i = 0; i < 60; ++i)
        lines += QString("Line %1 of a text long enough\\par ").arg(i);
    // Packs the text as T19 of variant 0, which is row 1, and reads the height from check's
    // warning. The warning appears because the text is taller than the view, so the sample must
    // stay long, and LC_ALL=C is needed because the pattern matches the English wording.
    auto heightOf = [&](const QString& rtf) {
        const QString m = manifest(materialsOf({variant(0, rtf), variant(1), variant(2)}));
        EXPECT_EQ(kimtool({"pack", m, "-o", path("kim.zult")}).status, 0);
        const ToolRun r = kimtool({"check", path("kim.zult")}, {{"LC_ALL=C"}, {}});
        const QRegularExpressionMatch found =
            QRegularExpression(QStringLiteral("row 1, T19: the text is (\\d+) px tall")).match(r.out);
        EXPECT_TRUE(found.hasMatch()) << r.out.toStdString();
        return found.captured(1).toInt();
    };
    // If no warning was found, heightOf returns 0. Without this check two failed measurements
    // would count as equal heights.
    const int unnamed = heightOf("{\\rtf1\\ansi\\fs28 " + lines + "}");
    EXPECT_GT(unnamed, 0);
    EXPECT_EQ(unnamed, heightOf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs28 " + lines + "}"));
}

// The Russian help is Russian all through: besides the names of the
// program, its commands and options and the files' extensions no Latin word
// is left.
TEST_F(Kimtool, TheRussianHelpHasNoEnglishLeft)
{
    const ToolRun r = kimtool({"--help"}, {{"LC_ALL=ru_RU.UTF-8"}, {}});
    EXPECT_EQ(r.status, 0);
    QString help = r.out; // asked for, the help is the output
    // A command's name is removed only after "kimtool", and only lower-case options are. A command
    // mentioned by itself, or a new placeholder in Latin letters, therefore fails the test until
    // it is translated or added here.
    help.remove(QRegularExpression(QStringLiteral("-{1,2}[a-z]+|kimtool( (pack|dump|check|render))?|\\.(rtf|zult|png)\\b|\\bJSON\\b|\\bN\\b")));
    EXPECT_FALSE(help.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("kimtool check [--strict] [--stream] ФАЙЛ"))) << r.out.toStdString();
}

// A terminal without a runtime folder (root's, for one) gets no Qt warning.
TEST_F(Kimtool, NoStrayQtWarningWithoutARuntimeFolder)
{
    const QString demo = path("kim.zult");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), demo));
    // Both variables are removed explicitly because the test program's main sets them if they are
    // empty, and a child process would inherit them. Without QT_QPA_PLATFORM the tool also has to
    // manage with no platform chosen for it.
    const ToolRun r = kimtool({"check", demo}, {{"XDG_RUNTIME_DIR", "QT_QPA_PLATFORM"}, {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.err.contains("XDG_RUNTIME_DIR")) << r.err.toStdString();
    EXPECT_TRUE(r.lastErrLine().startsWith(demo + ": the station can use it")) << r.err.toStdString();
    // One line break means the verdict is all there is on stderr, so any other stray warning fails
    // the test too.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
}

// Usage errors have a status of their own, 2, apart from the 1 that check gives for unusable
// materials. The files "x" and "m.json" do not exist: the arguments must be judged before a file
// is opened. Running without arguments is an error, while asking for the help is not.
TEST_F(Kimtool, UnknownCommandAndMissingArgumentsAreUsageErrors)
{
    EXPECT_EQ(kimtool({"unpack", "x"}).status, 2);
    EXPECT_EQ(kimtool({"dump"}).status, 2);
    EXPECT_EQ(kimtool({"pack", "m.json"}).status, 2);
    EXPECT_EQ(kimtool({}).status, 2);
    EXPECT_EQ(kimtool({"--help"}).status, 0);
}

} // namespace
