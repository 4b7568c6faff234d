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
        station::StartUpMaterials(table, [](MemTable&) { throw materials::MaterialsError(QStringLiteral("Stream read error")); });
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
        {{"SubjID", "SubjName", "ExamDate", "Zone", "VarNo", "Intro", "P19", "T19", "P20", "T20"}, "",
         "RxDBRichEdit1: Field 'TestRTF' not found"},
        {{"SubjID", "SubjName", "ExamDate", "Zone", "VarNo", "Intro", "P19", "P20", "TestRTF"},
         "RxDBRichEdit1: Field 'T19' not found", "RxDBRichEdit1: Field 'T19' not found"},
        {{"SubjID", "SubjName", "ExamDate", "Zone", "Intro"}, "complects: Field 'VarNo' not found",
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
