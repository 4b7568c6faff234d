// The bound view on a real materials table: which row it shows, when it
// follows the table, and how it fails on a field the table lacks.
#include "rtfview/dbrichedit.h"

#include "materials/memtable.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include "rtftest.h"

using materials::DataSource;
using materials::FieldDef;
using materials::FieldType;
using materials::MaterialsError;
using materials::MemTable;

namespace {

// Sets only name, type and size; the other members of FieldDef keep their defaults, since the
// tables here are built in memory and never go through a stream.
FieldDef field(const char* name, FieldType type, int size = 0)
{
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    return f;
}

// The values are matched to fields by position, so varNo and t19 must stay in the order in which
// fill adds VARNO and t19.
materials::Row row(qint64 varNo, materials::Value t19, quint8 status = materials::StatusUnchanged)
{
    materials::Row r;
    r.entry.status = status;
    r.entry.values = {varNo, std::move(t19)};
    return r;
}

// The space after \ansi ends that control word. Without it the text would run into its name and
// "zero" would be read as part of \ansizero. The closing \par is why the tests expect "zero\n".
QByteArray doc(const char* text) { return QByteArray("{\\rtf1\\ansi ") + text + "\\par}"; }

// A table as the stream may spell it: "VARNO" and "t19" in other letter cases.
struct Materials : ::testing::Test {
    MemTable table;
    // Declared after table because it holds a pointer to it: members are destroyed in reverse
    // order, so the source goes before the table it points to.
    DataSource ds{&table};

    // Fields come first, then rows, and opening last. Each call adds both fields again, so a test
    // calls it once. With open set to false the table is filled but closed, for tests that bind
    // before the load.
    void fill(std::vector<materials::Row> rows, bool open = true)
    {
        table.addField(field("VARNO", FieldType::Integer));
        table.addField(field("t19", FieldType::Blob, 10000));
        for (auto& r : rows)
            table.appendRow(std::move(r));
        if (open)
            table.open();
    }
};

// Row 0 is current once the table is open, so bind shows it at once. After that the test only
// moves the table; the view has to follow through the data source, with no refresh call from here.
TEST_F(Materials, ShowsTheCurrentRowAndFollowsSelection)
{
    fill({row(0, doc("zero")), row(1, doc("one")), row(2, doc("two"))});
    rtf::DBRichEdit view;
    EXPECT_EQ(view.objectName(), "RxDBRichEdit1");
    view.bind(&ds, "T19");
    EXPECT_EQ(view.text(), "zero\n");
    materials::SelectVariant(table, 2);
    EXPECT_EQ(view.text(), "two\n");
    materials::SelectVariant(table, 7); // no such variant: nothing changes
    EXPECT_EQ(view.text(), "two\n");
    materials::SelectVariant(table, 1);
    EXPECT_EQ(view.text(), "one\n");
}

TEST_F(Materials, DeletedRowIsNeverShown)
{
    // Both the deleted and the live row carry variant 1, and the deleted one comes first, so a
    // search that ignored the status would stop at the wrong row.
    fill({row(0, doc("zero")), row(1, doc("deleted"), materials::StatusDeleted), row(1, doc("live"))});
    rtf::DBRichEdit view;
    view.bind(&ds, "t19");
    materials::SelectVariant(table, 1);
    EXPECT_EQ(view.text(), "live\n");
}

TEST_F(Materials, NullAndEmptyFieldsShowAnEmptyView)
{
    fill({row(0, doc("zero")), row(1, std::monostate{}), row(2, QByteArray())});
    rtf::DBRichEdit view;
    view.bind(&ds, "T19");
    materials::SelectVariant(table, 1);
    EXPECT_TRUE(view.document()->isEmpty());
    // Going back to row 0 puts text into the view again; otherwise the last check could pass on
    // the emptiness left over from row 1.
    materials::SelectVariant(table, 0);
    materials::SelectVariant(table, 2);
    EXPECT_TRUE(view.document()->isEmpty());
}

TEST_F(Materials, MissingFieldFailsWithTheViewsName)
{
    fill({row(0, doc("zero"))});
    rtf::DBRichEdit view;
    try {
        view.bind(&ds, "P20");
        // Without this a bind that throws nothing would skip the handler, and the test would go on
        // as if the error had been seen.
        FAIL() << "bind did not fail";
    } catch (const MaterialsError& e) {
        EXPECT_EQ(e.message(), "RxDBRichEdit1: Field 'P20' not found");
    }
    // It stays unbound: the table's changes do not reach it.
    materials::SelectVariant(table, 0);
    EXPECT_TRUE(view.document()->isEmpty());
    EXPECT_EQ(view.dataSource(), nullptr);
}

TEST_F(Materials, BoundBeforeTheLoadShowsTheRowOnceTheTableSaysSo)
{
    fill({row(0, doc("zero")), row(1, doc("one"))}, /*open=*/false);
    rtf::DBRichEdit view;
    view.bind(&ds, "T19"); // a closed table: nothing to look up yet
    EXPECT_TRUE(view.document()->isEmpty());
    table.open();
    materials::SelectVariant(table, 1);
    EXPECT_EQ(view.text(), "one\n");
}

TEST_F(Materials, ControlsDisabledHoldBackTheRefreshUntilEnabled)
{
    fill({row(0, doc("zero")), row(1, doc("one"))});
    rtf::DBRichEdit view;
    view.bind(&ds, "T19");
    table.disableControls();
    // The table's current row moves at once, but the view keeps the old text; enableControls must
    // then deliver the change that was held back.
    materials::SelectVariant(table, 1);
    EXPECT_EQ(view.text(), "zero\n");
    table.enableControls();
    EXPECT_EQ(view.text(), "one\n");
}

TEST_F(Materials, RebindingFollowsOnlyTheNewField)
{
    // Builds its own table instead of calling fill because it needs two document fields. Their
    // texts differ, so the view's text tells which binding is in force.
    table.addField(field("VarNo", FieldType::Integer));
    table.addField(field("P19", FieldType::Blob, 10000));
    table.addField(field("T19", FieldType::Blob, 10000));
    materials::Row r;
    r.entry.values = {qint64(0), doc("prep"), doc("task")};
    table.appendRow(r);
    table.open();
    rtf::DBRichEdit view;
    view.bind(&ds, "P19");
    view.bind(&ds, "T19");
    EXPECT_EQ(view.text(), "task\n");
    EXPECT_EQ(view.dataField(), "T19");
}

TEST_F(Materials, TableDestroyedBeforeTheView)
{
    auto ds2 = std::make_unique<DataSource>(&table);
    fill({row(0, doc("zero"))});
    rtf::DBRichEdit view;
    view.bind(ds2.get(), "T19");
    // It is the data source that goes away here, while the table lives on. The refresh must not
    // reach for the destroyed source and has to leave the view empty.
    ds2.reset();
    view.refresh();
    EXPECT_TRUE(view.document()->isEmpty());
}

} // namespace
