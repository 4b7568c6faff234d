// Where the parser's finished paragraphs go: the document body, or the
// current cell of a table at the paragraph's nesting depth. Holds the row
// definitions (\trowd ... \cellx) and closes cells, rows and tables as
// \cell, \row and a change of depth end them. Internal to the RTF library.
#pragma once

#include "rtf/keywords.h"
#include "rtf/model.h"

#include <memory>
#include <vector>

namespace rtf {

class Structure {
public:
    explicit Structure(std::vector<Item>& body)
        : body_(body)
    { }

    // The items at depth (0 the body, 1 a table cell, 2 a cell of a table
    // nested in one, ...), closing deeper tables and opening missing levels.
    std::vector<Item>& container(int depth);
    void add(std::unique_ptr<Para> para, int depth) { container(depth).push_back(Item{std::move(para), nullptr}); }

    // A row definition word; false for any other word. nested: inside
    // \nesttableprops, where the rows of a nested table are defined.
    bool definitionWord(K k, int param, bool nested);

    // The cell at depth ends (its last paragraph already added).
    void endCell(int depth);
    // The row at depth ends.
    void endRow(int depth);
    // The end of the document: every table still open is closed.
    void closeAll();

private:
    struct Level {
        std::unique_ptr<TableData> table = std::make_unique<TableData>();
        RowData row;
        CellData cell;
    };

    RowDefs& defs(bool nested) { return nested ? nestDefs_ : topDefs_; }
    void closeLevel();

    std::vector<Item>& body_;
    std::vector<Level> levels_;
    RowDefs topDefs_, nestDefs_;
};

} // namespace rtf
