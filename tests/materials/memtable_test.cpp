// The materials table as the screens use it: variant selection, reading a
// field by name, change notification.
#include "streamfixtures.h"

#include "materials/variantrule.h"

#include <QSignalSpy>

using namespace mt;
using materials::MaterialsError;
using materials::SelectVariant;

namespace {

// One row to be written into a test stream. The status byte goes out with the row's values. The
// cases below treat 3 as a deleted row, while rows with 0 or 2 stay visible.
struct Variant {
    qint64 varNo;
    quint8 status;
    const char* t19;
};

// A loaded table with one row per variant, in the given order.
void loadVariants(MemTable& t, const std::vector<Variant>& variants, const char* varNoName = "VarNo",
                  const char* t19Name = "T19")
{
    const std::vector<FieldDef> fields = {field(varNoName, FieldType::Integer), field(t19Name, FieldType::Blob)};
    // Each row sits in a list of its own inside one outer list. With no variants the outer list is
    // simply empty, and the table must still load without an error.
    StreamBuilder b = withFields(251, fields);
    b.listStart();
    for (const Variant& v : variants)
        b.listStart().entry(fields, {v.status, {v.varNo, QByteArray(v.t19)}}, 251).listEnd();
    b.listEnd();
    ASSERT_EQ(readInto(t, b.take()), QString());
}

struct SelectionCase {
    const char* name;
    std::vector<Variant> rows;
    std::vector<int> selections; // SelectVariant calls, in order
    const char* shown;           // T19 of the current row afterwards
};

class Selection : public ::testing::TestWithParam<SelectionCase> { };

TEST_P(Selection, MakesTheFirstVisibleMatchCurrentOrChangesNothing)
{
    const SelectionCase& c = GetParam();
    MemTable t;
    loadVariants(t, c.rows);
    // The calls share one table, so each starts from the row the last one left. With selections
    // {1, 2} and no variant 2, the first call moves to "v1" and the second must leave it there.
    for (int v : c.selections)
        SelectVariant(t, v);
    EXPECT_EQ(t.fieldBytes("T19"), c.shown);
}

const std::vector<Variant> kThree = {{0, 0, "v0"}, {1, 0, "v1"}, {2, 0, "v2"}};

// Two cases pin the search itself. In the duplicates case, selecting 0 puts the table on the
// second row, yet selecting 1 must go back to "first", so the search starts from the top and not
// from the current row. In the exact integers case, 1 must not match 10, and -1 is a number like
// any other.
INSTANTIATE_TEST_SUITE_P(
    All, Selection,
    ::testing::Values(
        SelectionCase{"OddCode", kThree, {0, 1}, "v1"}, SelectionCase{"EvenCode", kThree, {0, 2}, "v2"},
        SelectionCase{"CodeStartingWith000", kThree, {2, 0}, "v0"},
        SelectionCase{"MissingVariantKeepsTheCurrentRow", {{0, 0, "v0"}, {1, 0, "v1"}}, {1, 2}, "v1"},
        SelectionCase{"NothingSelectedYetStaysOnTheFirstRow", {{2, 0, "v2"}, {1, 0, "v1"}}, {0}, "v2"},
        SelectionCase{
            "DuplicatesTakeTheFirstInRowOrder", {{1, 0, "first"}, {0, 0, "v0"}, {1, 0, "second"}}, {0, 1}, "first"},
        SelectionCase{"DeletedRowIsNeverSelected", {{0, 0, "v0"}, {1, 3, "deleted"}, {2, 0, "v2"}}, {1}, "v0"},
        SelectionCase{
            "DeletedRowIsSkippedForALaterMatch", {{1, 3, "deleted"}, {0, 0, "v0"}, {1, 2, "added"}}, {1}, "added"},
        SelectionCase{"ExactIntegers", {{10, 0, "v10"}, {-1, 0, "minus"}}, {1, -1}, "minus"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaterialsTable, FieldsAreFoundWhateverTheirLetterCase)
{
    MemTable t;
    // The stored names differ in case both from those read below and from the usual ones
    // SelectVariant works with in the other tests.
    loadVariants(t, kThree, "VARNO", "t19");
    SelectVariant(t, 2);
    EXPECT_EQ(t.fieldBytes("T19"), "v2");
    EXPECT_EQ(t.fieldAsString("VarNo"), "2");
}

TEST(MaterialsTable, FieldAsTextByType)
{
    const std::vector<FieldDef> fields = {
        field("SubjID", FieldType::Integer), field("subjname", FieldType::String, 255),
        field("Zone", FieldType::SmallInt),  field("ExamDate", FieldType::String, 10),
        field("Intro", FieldType::Blob),     field("Price", FieldType::Currency),
        field("Flag", FieldType::Boolean)};
    MemTable t;
    ASSERT_EQ(readInto(t, tableStream(251, fields,
                                      {{qint64(-17), cp("Английский язык"), Value(), QByteArray("2026-12-20"), Value(),
                                        qint64(-12500), true}})),
              QString());
    EXPECT_EQ(t.fieldAsString("subjid"), "-17");
    EXPECT_EQ(t.fieldAsString("SUBJNAME"), QString::fromUtf8("Английский язык"));
    // A null reads as empty text, so only fieldIsNull can tell it from an empty string.
    EXPECT_EQ(t.fieldAsString("zone"), "");
    EXPECT_TRUE(t.fieldIsNull("zone"));
    EXPECT_EQ(t.fieldAsString("examdate"), "2026-12-20");
    EXPECT_EQ(t.fieldAsString("Intro"), "");
    EXPECT_EQ(t.fieldBytes("Intro"), QByteArray());
    // Currency is held in ten-thousandths: -12500 / 10000 = -1.25.
    EXPECT_EQ(t.fieldAsString("Price"), "-1.25");
    EXPECT_EQ(t.fieldAsString("Flag"), "True");
}

TEST(MaterialsTable, UnknownFieldCarriesTheTablesMessage)
{
    MemTable t;
    loadVariants(t, kThree);
    for (const char* name : {"SubjID", "Варнo", ""}) {
        try {
            (void)t.fieldAsString(QString::fromUtf8(name));
            // Reached only when nothing was thrown. It doesn't end the test, so the remaining
            // names are still tried.
            ADD_FAILURE() << name;
        } catch (const MaterialsError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("complects: Field '%1' not found").arg(QString::fromUtf8(name)));
        }
    }
    // An unknown field throws here too, unlike a value that no row holds.
    EXPECT_THROW(t.locate("Nope", 1), MaterialsError);
}

TEST(MaterialsTable, SelectionNotifiesTheViewsOnlyWhenARowIsFound)
{
    MemTable t;
    loadVariants(t, kThree);
    materials::DataSource ds(&t);
    EXPECT_FALSE(ds.autoEdit());
    EXPECT_EQ(ds.dataSet(), &t);
    // The spy counts from its creation, so whatever loading the table emitted is left out.
    QSignalSpy spy(&ds, &materials::DataSource::changed);
    SelectVariant(t, 1);
    EXPECT_EQ(spy.count(), 1);
    SelectVariant(t, 7);
    EXPECT_EQ(spy.count(), 1);
}

TEST(MaterialsTable, EmptyTableHasNoCurrentRowAndReadsNull)
{
    MemTable t;
    loadVariants(t, {});
    EXPECT_EQ(t.currentRow(), -1);
    EXPECT_EQ(t.recordCount(), 0);
    EXPECT_EQ(t.fieldAsString("VarNo"), "");
    // Selecting in an empty table must neither throw nor move off -1.
    SelectVariant(t, 0);
    EXPECT_EQ(t.currentRow(), -1);
}

TEST(MaterialsTable, NavigationSkipsDeletedRows)
{
    MemTable t;
    // Only 6 and 8 are visible, with deleted rows before, between and after them, so both ends and
    // the gap are tried: last() passes over 9, prior() over 7, and the second prior() finds only
    // the deleted 5.
    loadVariants(t, {{5, 3, "a"}, {6, 0, "b"}, {7, 3, "c"}, {8, 0, "d"}, {9, 3, "e"}});
    t.last();
    EXPECT_EQ(t.fieldBytes("T19"), "d");
    EXPECT_TRUE(t.prior());
    EXPECT_EQ(t.fieldBytes("T19"), "b");
    EXPECT_FALSE(t.prior());
    t.first();
    EXPECT_TRUE(t.next());
    EXPECT_FALSE(t.next());
    EXPECT_EQ(t.recordCount(), 2);
}

TEST(MaterialsTable, DeclaredFieldsAreTheElevenTheStationReads)
{
    MemTable t;
    materials::DeclareMaterialsFields(t);
    EXPECT_TRUE(t.isReadOnly());
    EXPECT_FALSE(t.isOpen());
    const char* names[] = {"subjid", "subjname", "ExamDate", "Zone",  "VarNo",  "P19",
                           "T19",    "P20",      "T20",      "Intro", "TestRTF"};
    // Must stop the test on a mismatch, since the loop indexes eleven definitions. Their order and
    // exact letter case are both checked.
    ASSERT_EQ(t.fieldCount(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(t.fieldDefs()[size_t(i)].name, names[i]);
        EXPECT_TRUE(t.fieldDefs()[size_t(i)].readOnly);
    }
    EXPECT_EQ(t.fieldDefs()[2].size, 10);
    EXPECT_EQ(t.fieldDefs()[1].size, 255);
}

// The codes the messages name for a variant are exactly those that choose it.
TEST(VariantRule, CodesNamedForAVariantAreTheCodesThatChooseIt)
{
    for (int v = 0; v <= 2; ++v) {
        const materials::VariantCodes codes = materials::CodesOfVariant(v);
        for (int n = 0; n <= 9999; ++n) {
            // Pads to four digits: 7 becomes 10007, then "0007". Equal width makes the text
            // comparison with the bounds below agree with numeric order.
            const QString code = QString::number(n + 10000).mid(1);
            const bool inRange = code >= codes.from && code <= codes.to;
            const bool parity = codes.parity == materials::VariantCodes::Parity::All ||
                                (n % 2 == 1) == (codes.parity == materials::VariantCodes::Parity::Odd);
            // Comparing the two truths checks both directions: a code named but not chosen fails,
            // and so does one chosen but not named.
            ASSERT_EQ(materials::VariantOfCode(code) == v, inRange && parity) << code.toStdString() << " " << v;
        }
    }
}

TEST(Cp1251, RoundTripsEveryByteButTheUnassignedOne)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // All 256 values take part, zero and the unassigned 0x98 included, so no byte may be dropped
    // or merged with another.
    EXPECT_EQ(materials::toCp1251(materials::fromCp1251(all)), all);
    EXPECT_EQ(materials::fromCp1251(cp("ЁёЇїҐґ№€")), QString::fromUtf8("ЁёЇїҐґ№€"));
    // The emoji takes two UTF-16 units in a QString but must give a single question mark, so
    // replacement goes by character.
    EXPECT_EQ(materials::toCp1251(QString::fromUtf8("ü😀")), "??");
}

} // namespace
