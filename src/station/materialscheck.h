// Whether the station can use a set of materials: the part of start-up that
// loads them, what start-up refuses, and what a run would meet later (fields
// it reads, the rows of the variants it selects, the documents its views
// show). The station's start-up and kimtool's check both judge through these
// functions, so they cannot disagree about the same file.
#pragma once

#include "materials/memtable.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace station {

// Fills the materials table: the station reads "kim.zult" from its working
// directory, kimtool a file of any name, tests tables of their own.
using MaterialsLoader = std::function<void(materials::MemTable&)>;

// The station's own loader: "kim.zult" in the working directory, through
// "kim.tmp" beside it. It keeps "kim.zult" locked for as long as it lives, so
// one station runs per folder; a second one is refused, before it writes
// anything, with SecondStationMessage().
MaterialsLoader WorkingDirectoryMaterials();
QString SecondStationMessage();

// The materials' share of start-up: the declared fields, the load, the table
// opened and moved to its last and then its first row. Throws MaterialsError
// with the load's message.
void StartUpMaterials(materials::MemTable& table, const MaterialsLoader& load);

// A field the station asks for by name and the materials lack.
struct MissingField {
    QString name;      // spelt as the station asks for it
    QString message;   // what the station then says
    bool refusesStart; // start-up refuses the materials; otherwise the station starts and fails where it reads the field
};
// In the order the station meets them: variant selection at start-up, the
// task texts' views (refused at start-up), the sample text of the display
// test, the subject fields the equipment check reads.
std::vector<MissingField> MissingFields(const materials::MemTable& table);

// Start-up's refusal: the task texts' views find their fields only when their
// screen is created, in the middle of a participant's run, so materials that
// lack one are refused before anyone starts, with the message the view would
// give. Throws MaterialsError; returns when the materials may be used.
void RefuseUnusableMaterials(const materials::MemTable& table);

// The fields whose content the screens show as documents.
const QStringList& DocumentFields();

bool IsIntegerField(const materials::MemTable& table, const QString& name);
bool HoldsText(const materials::MemTable& table, const QString& name);

// The variants the station selects and where their rows are.
struct VariantRows {
    int variant = 0;
    int first = -1;   // the row the station selects, -1 for none
    int visible = 0;  // rows with this variant that the station can see
    int deleted = 0;  // rows with this variant that it never selects
};
// Empty when VarNo is missing or no integer field: then no variant is ever selected.
std::vector<VariantRows> FindVariantRows(const materials::MemTable& table);

// What a document field of one row holds for its view.
enum class DocumentFault { None, Empty, NotRtf, Unreadable };
struct DocumentCheck {
    DocumentFault fault = DocumentFault::None;
    QString why;   // for Unreadable: the parser's reason
    qsizetype size = 0;
};
// Returns an empty string when the RTF document reads, else what is wrong.
using DocumentParser = std::function<QString(const QByteArray& rtf)>;
// Without a parser only the start of an RTF document is looked for.
DocumentCheck CheckDocument(const materials::MemTable& table, int row, const QString& field,
                            const DocumentParser& parse = {});

} // namespace station
