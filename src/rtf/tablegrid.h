// A table of the model laid out on one column grid: the union of every
// row's cell edges, each written cell placed on it with its row and column
// spans, horizontal and vertical merges resolved. Internal to the RTF library.
#pragma once

#include "rtf/model.h"

#include <vector>

namespace rtf {

struct PlacedCell {
    CellData* data; // nullptr: a cell defined but never written
    const CellDef* def;
    int row, col, rows, cols;
};

struct TableGrid {
    int rows = 0;
    int columns = 1;
    // Column edges in twips; when there are too many for a grid (gridded
    // false), cells take one column each in the order written.
    std::vector<int> edges;
    bool gridded = false;
    bool borders = false;
    int left = 0; // INT_MAX when no row says
    int gap = 0;
    Qt::Alignment align = Qt::AlignLeft;
    std::vector<PlacedCell> cells;
};

// Lays table out. Rows get a definition for every cell written (some
// writers leave the last out) and lose empty cells beyond their
// definitions; text written into a merged-away cell moves, after the
// head's own, into the cell that covers it.
TableGrid layOutTable(TableData& table);

// A cell with any content.
bool hasText(const CellData& cell);

} // namespace rtf
