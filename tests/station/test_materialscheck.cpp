// The materials' share of start-up and what it refuses, on tables built in
// memory. Whether the station and kimtool agree on whole files is asked of
// the built programs in tests/screens/test_materials_verdict.cpp.
#include "station/materialscheck.h"

#include <gtest/gtest.h>

using materials::FieldDef;
using materials::FieldType;
using materials::MemTable;
using materials::Value;

namespace {

void fill(MemTable& t, const std::vector<const char*>& names, const std::vector<std::vector<Value>>& rows)
{
    t.clearFields();
    for (const char* name : names) {
        FieldDef d;
        d.name = name;
        d.type = FieldType::Integer;
        t.addField(d);
    }
    for (const auto& values : rows) {
        materials::Row row;
        row.entry.values = values;
        t.appendRow(row);
    }
}

// VarNo and one document field; row r is of variant r % 3.
void documentTable(MemTable& t, const char* field, const std::vector<QByteArray>& documents, int deletedRow = -1)
{
    t.clearFields();
    for (const char* name : {"VarNo", field}) {
        FieldDef d;
        d.name = name;
        d.type = name == field ? FieldType::Blob : FieldType::Integer;
        t.addField(d);
    }
    for (size_t r = 0; r < documents.size(); ++r) {
        materials::Row row;
        row.entry.values = {qint64(r % 3), documents[r]};
        if (int(r) == deletedRow)
            row.entry.status = materials::StatusDeleted;
        t.appendRow(row);
    }
    t.open();
}

} // namespace

TEST(StartUpMaterials, MovesToVariantZeroOrStaysOnTheFirstRow)
{
    struct Case {
        std::vector<std::vector<Value>> rows;
        QString current;
    } cases[] = {{{{qint64(2)}, {qint64(0)}, {qint64(1)}}, "0"}, {{{qint64(2)}, {qint64(1)}}, "2"}};
    for (const Case& c : cases) {
        MemTable table;
        station::StartUpMaterials(table, [&](MemTable& t) { fill(t, {"VarNo"}, c.rows); });
        EXPECT_TRUE(table.isOpen());
        EXPECT_EQ(table.fieldAsString("varno"), "2") << "the first row after the load";
        materials::SelectVariant(table, 0);
        EXPECT_EQ(table.fieldAsString("varno"), c.current);
    }
}

TEST(StartUpMaterials, AFailedLoadEscapesWithItsMessage)
{
    MemTable table;
    try {
        station::StartUpMaterials(
            table, [](MemTable&) { throw materials::MaterialsError(QStringLiteral("Stream read error")); });
        ADD_FAILURE() << "no error";
    } catch (const materials::MaterialsError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stream read error"));
    }
}

// Which missing field start-up refuses, and with which of the station's messages.
TEST(MaterialsCheck, MissingFieldsInTheOrderTheStationMeetsThem)
{
    struct Case {
        std::vector<const char*> fields;
        QString refusal; // empty: start-up goes on
        QString first;   // the first missing field's message, empty if none
    } cases[] = {
        {{"SUBJID", "subjname", "examdate", "zone", "varno", "intro", "p19", "t19", "p20", "t20", "testrtf"}, "", ""},
        {{"SubjID", "SubjName", "ExamDate", "Zone", "VarNo", "Intro", "P19", "T19", "P20", "T20"},
         "",
         "RxDBRichEdit1: Field 'TestRTF' not found"},
        {{"SubjID", "SubjName", "ExamDate", "Zone", "VarNo", "Intro", "P19", "P20", "TestRTF"},
         "RxDBRichEdit1: Field 'T19' not found",
         "RxDBRichEdit1: Field 'T19' not found"},
        {{"SubjID", "SubjName", "ExamDate", "Zone", "Intro"},
         "complects: Field 'VarNo' not found",
         "complects: Field 'VarNo' not found"},
        {{"VarNo", "Intro", "P19", "T19", "P20", "T20", "TestRTF", "Zone"}, "", "complects: Field 'SubjID' not found"},
    };
    for (const Case& c : cases) {
        MemTable table;
        fill(table, c.fields, {});
        const auto missing = station::MissingFields(table);
        EXPECT_EQ(missing.empty() ? QString() : missing.front().message, c.first);
        QString refusal;
        try {
            station::RefuseUnusableMaterials(table);
        } catch (const materials::MaterialsError& e) {
            refusal = e.message();
        }
        EXPECT_EQ(refusal, c.refusal) << c.first.toStdString();
    }
}

namespace {

// A table of one VarNo field of the given type, a row per value (a null
// Value is a null field), opened as a load leaves it.
MemTable& varNoTable(MemTable& t, FieldType type, const std::vector<Value>& values, int deletedRow = -1)
{
    FieldDef d;
    d.name = "VarNo";
    d.type = type;
    d.size = type == FieldType::String ? 10 : 0;
    t.addField(d);
    for (size_t i = 0; i < values.size(); ++i) {
        materials::Row row;
        row.entry.values = {values[i]};
        if (int(i) == deletedRow)
            row.entry.status = materials::StatusDeleted;
        t.appendRow(row);
    }
    t.open();
    return t;
}

// The refusal for missing variants (the table lacks the document fields,
// which start-up refuses too).
QString refusalOf(const MemTable& t)
{
    const QStringList found = station::StartUpRefusals(t).filter(QStringLiteral("VarNo"));
    return found.isEmpty() ? QString() : found.front();
}

QString noVariants(const char* list)
{
    return QStringLiteral("В материалах нет строк вариантов: %1 (поле VarNo). "
                          "Станция не может принимать участников с этими материалами.")
        .arg(QLatin1String(list));
}

} // namespace

// The variants without a visible row, by the comparison the row selection
// makes whatever VarNo's type: start-up refuses the materials only when none
// of them has one; where rows exist, the row the check names is the one the
// selection makes current.
TEST(MaterialsCheck, VariantsWithoutAVisibleRowAndTheMaterialsWithNone)
{
    const struct Case {
        const char* name;
        FieldType type;
        std::vector<Value> values;
        int deletedRow;
        std::vector<int> missing;
    } cases[] = {
        {"integers", FieldType::Integer, {qint64(0), qint64(1), qint64(2)}, -1, {}},
        {"no variant 2", FieldType::Integer, {qint64(0), qint64(1), qint64(3)}, -1, {2}},
        {"none but 1", FieldType::SmallInt, {qint64(1)}, -1, {0, 2}},
        {"no rows", FieldType::Integer, {}, -1, {0, 1, 2}},
        {"only other variants", FieldType::Integer, {qint64(3), qint64(-1)}, -1, {0, 1, 2}},
        {"the one row deleted", FieldType::Integer, {qint64(1)}, 0, {0, 1, 2}},
        {"variant 1 deleted", FieldType::Integer, {qint64(0), qint64(1), qint64(2)}, 1, {1}},
        {"a duplicate", FieldType::Integer, {qint64(2), qint64(0), qint64(1), qint64(2)}, -1, {}},
        {"a null VarNo", FieldType::Integer, {qint64(0), std::monostate{}, qint64(2)}, -1, {1}},
        {"texts", FieldType::String, {QByteArray("0"), QByteArray("1"), QByteArray("2")}, -1, {}},
        {"texts with a blank", FieldType::String, {QByteArray("0"), QByteArray("1 "), QByteArray("2")}, -1, {1}},
        {"floating point", FieldType::Float, {0.0, 1.0, 2.0}, -1, {}},
        {"fractions", FieldType::Float, {0.0, 1.5, 2.0}, -1, {1}},
        {"large integers", FieldType::LargeInt, {qint64(0), qint64(1), qint64(2)}, -1, {}},
    };
    for (const Case& c : cases) {
        MemTable t;
        varNoTable(t, c.type, c.values, c.deletedRow);
        EXPECT_EQ(station::MissingVariants(t), c.missing) << c.name;
        EXPECT_EQ(refusalOf(t), c.missing.size() == 3 ? noVariants("0, 1, 2") : QString()) << c.name;
        for (const station::VariantRows& v : station::FindVariantRows(t)) {
            t.first();
            const int before = t.currentRow();
            materials::SelectVariant(t, v.variant);
            EXPECT_EQ(v.first, v.first < 0 ? -1 : t.currentRow()) << c.name << " variant " << v.variant;
            if (v.first < 0) {
                EXPECT_EQ(t.currentRow(), before) << c.name;
            }
        }
    }
    // Without VarNo no variant is missing: the field itself is refused.
    MemTable none;
    fill(none, {"Intro"}, {{qint64(1)}});
    none.open();
    EXPECT_TRUE(station::MissingVariants(none).empty());
}

// One document too large to lay out in time is refused, in whichever row
// and document field it stands; deleted rows are never shown.
TEST(MaterialsCheck, ADocumentAboveTheBoundIsRefused)
{
    auto table = [](MemTable& t, qsizetype size, bool deleted) {
        documentTable(t, "Intro",
                      {QByteArray(10, 'x'), QByteArray(10, 'x'), QByteArray(10, 'x'), QByteArray(size, 'x')},
                      deleted ? 3 : -1);
    };
    MemTable at, above, deleted;
    table(at, station::kMaxDocumentSize, false);
    table(above, station::kMaxDocumentSize + 1, false);
    table(deleted, station::kMaxDocumentSize + 1, true);
    EXPECT_TRUE(station::OversizedDocuments(at).empty());
    EXPECT_TRUE(station::OversizedDocuments(deleted).empty());
    ASSERT_EQ(station::OversizedDocuments(above).size(), 1u);
    EXPECT_EQ(
        station::StartUpRefusals(above).last(),
        QStringLiteral("Документ Intro в строке 4 материалов слишком велик: %1 байт, допустимо не больше %2 байт. "
                       "Станция не может принимать участников с этими материалами.")
            .arg(station::kMaxDocumentSize + 1)
            .arg(station::kMaxDocumentSize));
}

// A run without a break opportunity ends at spaces, tabs, line ends and after
// hyphens, whatever the script; the bound itself passes.
TEST(MaterialsCheck, TheLongestUnbrokenRunEndsWhereALineMayBreak)
{
    const qsizetype bound = station::kMaxUnbrokenRun;
    const struct {
        QString text;
        qsizetype run;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("one three two"), 5},
        {QStringLiteral("ab\tcdef\tg"), 4},
        {QStringLiteral("abc\ndefgh"), 5},
        {QStringLiteral("abc") + QChar(0x2029) + QStringLiteral("defgh"), 5},
        {QStringLiteral("abcdef-gh"), 7},
        {QStringLiteral("Здравствуйте, мир"), 13},
        {QStringLiteral("漢字漢字漢字"), 1},
        {QString(bound, QLatin1Char('a')) + QStringLiteral(" b"), bound},
        {QStringLiteral("b ") + QString(bound + 1, QChar(0x0436)), bound + 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(station::LongestUnbrokenRun(c.text), c.run) << c.text.left(40).toStdString();
}

// The run is measured in the text the reader reads, not in the RTF source:
// control words and hex escapes are not text, a paragraph end is a break.
TEST(MaterialsCheck, ADocumentWithARunPastTheBoundIsRefused)
{
    const QByteArray word(station::kMaxUnbrokenRun, 'a');
    EXPECT_EQ(station::DocumentLongestRun("{\\rtf1\\ansi\\b " + word + "\\par " + word + "}"),
              station::kMaxUnbrokenRun);
    EXPECT_EQ(station::DocumentLongestRun("{\\rtf1\\ansi\\ansicpg1251 \\'e0\\'e1\\'e2 xy}"), 3);
    EXPECT_EQ(station::DocumentLongestRun("{\\rtf1\\ansi\\b " + word + "\\b0 a}"), station::kMaxUnbrokenRun + 1);

    MemTable t;
    documentTable(t, "T19", {"{\\rtf1 x}", "{\\rtf1 x}", "{\\rtf1 x " + word + "a}"});
    const std::vector<station::UnbrokenDocument> found = station::UnbrokenDocuments(t);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].row, 2);
    EXPECT_EQ(
        station::StartUpRefusals(t).last(),
        QStringLiteral("В документе T19 в строке 3 материалов слишком длинный текст без пробелов: %1 знаков "
                       "подряд, допустимо не больше %2. Станция не может принимать участников с этими материалами.")
            .arg(station::kMaxUnbrokenRun + 1)
            .arg(station::kMaxUnbrokenRun));
}
