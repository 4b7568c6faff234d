// Turns the document model into a QTextDocument: character and block
// formats (made once per distinct state and reused), paragraphs, tables
// with their merges and cell formats, and pictures as image resources.
// Internal to the RTF library.
#pragma once

#include "rtf/model.h"

#include <QHash>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextTableFormat>

#include <unordered_map>
#include <vector>

class QTextCursor;
class QTextDocument;
class QTextTable;

namespace rtf {

struct TableGrid;

class DocumentBuilder {
public:
    DocumentBuilder(QTextDocument* out, Document& model);

    // Writes the whole model into the (empty) document.
    void build();

private:
    struct CharStateHash {
        std::size_t operator()(const CharState& c) const;
    };

    static QString pictureName(int index); // of the picture's resource
    void addPictures();
    void emitItems(QTextCursor& c, std::vector<Item>& items, bool& fresh);
    void emitPara(QTextCursor& c, Para& p, bool& fresh);
    void emitTable(QTextCursor& c, TableData& t, bool& fresh);
    void fillCells(QTextTable* table, const TableGrid& grid);
    QTextTableFormat tableFormat(const TableGrid& grid) const;
    QTextCharFormat charFormat(const CharState& s);
    QTextCharFormat makeCharFormat(const CharState& s) const;
    QTextBlockFormat blockFormat(const Para& p);

    QTextDocument* out_;
    Document& model_;

    qint64 cellBudget_;

    std::unordered_map<CharState, QTextCharFormat, CharStateHash> formats_;
    CharState lastCs_;
    QTextCharFormat lastFmt_;
    bool haveLastFmt_ = false;
    ParaState lastPs_;
    bool lastPageBreak_ = false;
    QTextBlockFormat lastBf_;
    bool haveLastBf_ = false;
};

} // namespace rtf
