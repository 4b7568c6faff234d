// Whether the station can use a set of materials: the part of start-up that
// loads them, what start-up refuses, and what a run would meet later (fields
// it reads, the rows of the variants it selects, the documents its views
// show). The station's start-up and kimtool's check both judge through these
// functions, so they cannot disagree about the same file.
#pragma once

#include "materials/memtable.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace station {

// Fills the materials table: the station reads "kim.zult" from its working
// directory, kimtool a file of any name, tests tables of their own.
using MaterialsLoader = std::function<void(materials::MemTable&)>;

// The station's own loader: "kim.zult" in the working directory, through
// "kim.tmp" beside it. It keeps the working directory itself locked (and
// "kim.zult" with it) for as long as it lives, so one station runs per folder
// whatever happens to the files in it; a second one is refused, before it
// writes anything, with SecondStationMessage(). PrivateCopyMaterials gives
// the same refusal for a file in a folder where a station runs.
MaterialsLoader WorkingDirectoryMaterials();
QString SecondStationMessage();

// A materials file of any name and place, unpacked through a kim.tmp in a
// private temporary folder, so that checking a station's file writes
// nothing beside it. Throws MaterialsError with the station's message (and
// for a temporary folder that cannot be made, one of ours).
MaterialsLoader PrivateCopyMaterials(const QString& containerPath);

// The materials' share of start-up: the declared fields, the load, the table
// opened and moved to its last and then its first row. Throws MaterialsError
// with the load's message.
void StartUpMaterials(materials::MemTable& table, const MaterialsLoader& load);

// A field the station asks for by name and the materials lack.
struct MissingField {
    QString name;    // spelt as the station asks for it
    QString message; // what the station then says
    bool
        refusesStart; // start-up refuses the materials; otherwise the station starts and fails where it reads the field
};
// In the order the station meets them: variant selection at start-up, the
// task texts' views (refused at start-up), the sample text of the display
// test, the subject fields the equipment check reads.
std::vector<MissingField> MissingFields(const materials::MemTable& table);

// The largest single document the station takes: the view lays a document
// out on the GUI thread when its screen opens, and one of this size takes
// under a second at the instruction screen's view on a two-core machine
// (docs/PERFORMANCE.md).
constexpr qsizetype kMaxDocumentSize = 3 * 1024 * 1024;

// A document field of a visible row holding more than kMaxDocumentSize bytes.
struct OversizedDocument {
    int row;
    QString field;
    qsizetype size;
};
std::vector<OversizedDocument> OversizedDocuments(const materials::MemTable& table);

// The longest run of text without a line-break opportunity a document may
// hold. The view's line breaking is quadratic in such a run (a 3 MB word
// takes minutes); one of this length lays out in a few milliseconds, and no
// real word comes near it (docs/PERFORMANCE.md).
constexpr qsizetype kMaxUnbrokenRun = 2000;

// The longest stretch of text between two line-break opportunities (spaces,
// hyphens, line ends, and wherever the script allows a break), linear in the
// text.
qsizetype LongestUnbrokenRun(const QString& text);

// The longest unbroken run of a document's text as the station's reader
// reads it. Reads, never lays out.
qsizetype DocumentLongestRun(const QByteArray& bytes);

// A document field of a visible row (within kMaxDocumentSize) whose text
// holds a run longer than kMaxUnbrokenRun.
struct UnbrokenDocument {
    int row;
    QString field;
    qsizetype run;
};
std::vector<UnbrokenDocument> UnbrokenDocuments(const materials::MemTable& table);

// Task 20 is about its pictures: a picture drawn as a box there leaves the
// participant without the task.
bool PictureBoxesAreProblems(const QString& field);

// The one verdict on one document the station would show in `field`: the
// station's message refusing it, empty when the station takes it. Refused
// are a document that is not RTF, one above kMaxDocumentSize, one
// whose text holds a run longer than kMaxUnbrokenRun, and in task 20 one with
// a picture the station draws as a box; an empty one shows as an empty page
// and is taken. Judged from the bytes by a scan that
// bounds what the reader can make of them (rtf/bytescan.h); only where the
// bound is not enough is the document read (never laid out).
QString DocumentRefusal(const QString& field, const QByteArray& bytes, int row);

// Every refused document of the visible rows, in field and row order.
struct RefusedDocument {
    int row;
    QString field;
    QString message;
};
std::vector<RefusedDocument> RefusedDocuments(const materials::MemTable& table);

// Everything start-up refuses, in the order it looks: a missing field a
// participant's run needs (the task texts' views find their fields only
// when their screen is created, so they are asked for here, with the message
// the view would give), materials in which none of the variants has a visible
// row (no participant could be admitted; one variant missing only refuses its
// codes at code entry), the refused documents (DocumentRefusal). Empty when
// the station may use the materials. Reads sizes and scans bytes: what only
// laying out can tell is kimtool check's.
QStringList StartUpRefusals(const materials::MemTable& table);

// Start-up's refusal: throws MaterialsError with the first of
// StartUpRefusals; returns when the materials may be used.
void RefuseUnusableMaterials(const materials::MemTable& table);

// The station's whole judgement of a materials file before its window
// opens: the load and start-up's refusals, with the message start-up would
// show; empty when the station may start with it. Through a private kim.tmp.
QString StartUpVerdict(const QString& containerPath);

// The fields whose content the screens show as documents.
const QStringList& DocumentFields();

bool IsIntegerField(const materials::MemTable& table, const QString& name);
bool HoldsText(const materials::MemTable& table, const QString& name);

// The variants the station selects and where their rows are, found by the
// very comparison the selection makes, whatever VarNo's type.
struct VariantRows {
    int variant = 0;
    int first = -1;  // the row the station selects, -1 for none
    int visible = 0; // rows with this variant that the station can see
    int deleted = 0; // rows with this variant that it never selects
};
// Empty when VarNo is missing: then no variant is ever selected.
std::vector<VariantRows> FindVariantRows(const materials::MemTable& table);

// The variants without a visible row, in order: a participant whose code
// chooses one would silently get the texts of whatever row is current, so
// the code entry refuses such a code and kimtool's check warns of them.
// Empty when VarNo is missing (refused at start-up on its own).
std::vector<int> MissingVariants(const materials::MemTable& table);

// The bytes a document field of one row holds for its view (empty for null).
QByteArray DocumentBytes(const materials::MemTable& table, int row, const QString& field);

} // namespace station
