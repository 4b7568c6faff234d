#include "rtf/tablegrid.h"

#include <algorithm>
#include <climits>

namespace rtf {

namespace {

constexpr int kMaxGridColumns = 64; // columns of one table grid

// Gives every written cell a definition and drops the empty cells beyond
// them; the row's cell edges in twips, left to right.
std::vector<int> normaliseRow(RowData& row)
{
    RowDefs& d = row.defs;
    // Empty cells beyond the row's definitions (some writers end nested
    // rows with an extra \cell) are not part of the table.
    while (row.cells.size() > d.cells.size() && !hasText(row.cells.back()))
        row.cells.pop_back();
    while (d.cells.size() < row.cells.size()) { // cells without a \cellx
        CellDef extra;
        extra.right = (d.cells.empty() ? d.left : d.cells.back().right) + 1440;
        d.cells.push_back(extra);
    }
    std::vector<int> e;
    e.push_back(d.left);
    for (const CellDef& def : d.cells)
        e.push_back(std::max(def.right, e.back() + 1));
    return e;
}

// Text written into a merged-away cell is kept, after the head's own.
void moveContent(CellData* from, CellData* to)
{
    if (from && to && hasText(*from))
        for (Item& it : from->items)
            to->items.push_back(std::move(it));
}

// Places the cells of row r. vOpen: by grid column, the placed cell a
// vertical merge is open in (-1 none); updated for the rows below.
void placeRow(TableGrid& grid, RowData& row, const std::vector<int>& e, int r, std::vector<int>& vOpen)
{
    std::vector<PlacedCell>& placed = grid.cells;
    const int columns = grid.columns;
    const std::size_t n = row.defs.cells.size();
    std::vector<bool> continued(std::size_t(columns), false);
    int lastPlaced = -1;
    for (std::size_t i = 0; i < n && i < 4096; ++i) {
        int c0, c1;
        if (grid.gridded) {
            c0 = int(std::lower_bound(grid.edges.begin(), grid.edges.end(), e[i]) - grid.edges.begin());
            c1 = int(std::lower_bound(grid.edges.begin(), grid.edges.end(), e[i + 1]) - grid.edges.begin());
        } else {
            c0 = int(i);
            c1 = (i + 1 == n) ? columns : int(i) + 1;
        }
        if (c0 >= columns)
            break;
        c1 = std::clamp(c1, c0 + 1, columns);
        const CellDef& def = row.defs.cells[i];
        CellData* data = i < row.cells.size() ? &row.cells[i] : nullptr;
        if (def.hMerge && lastPlaced >= 0 && !def.hFirst) {
            PlacedCell& prev = placed[std::size_t(lastPlaced)];
            prev.cols = c1 - prev.col;
            moveContent(data, prev.data);
            continue;
        }
        if (def.vMerge && !def.vFirst && vOpen[std::size_t(c0)] >= 0) {
            PlacedCell& head = placed[std::size_t(vOpen[std::size_t(c0)])];
            if (head.col == c0 && head.cols == c1 - c0 && head.row + head.rows == r) {
                head.rows += 1;
                for (int k = c0; k < c1; ++k)
                    continued[std::size_t(k)] = true;
                moveContent(data, head.data);
                continue;
            }
        }
        placed.push_back(PlacedCell{data, &def, r, c0, 1, c1 - c0});
        lastPlaced = int(placed.size()) - 1;
        if (def.vFirst) {
            for (int k = c0; k < c1; ++k)
                vOpen[std::size_t(k)] = lastPlaced;
            continued[std::size_t(c0)] = true;
        }
    }
    for (int k = 0; k < columns; ++k)
        if (!continued[std::size_t(k)])
            vOpen[std::size_t(k)] = -1;
}

} // namespace

bool hasText(const CellData& cell)
{
    for (const Item& it : cell.items)
        if (it.table || (it.para && !it.para->frags.empty()))
            return true;
    return false;
}

TableGrid layOutTable(TableData& t)
{
    TableGrid grid;
    grid.left = INT_MAX;
    // Column grid: the union of every row's cell edges.
    std::vector<std::vector<int>> rowEdges(t.rows.size());
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        rowEdges[r] = normaliseRow(t.rows[r]);
        grid.edges.insert(grid.edges.end(), rowEdges[r].begin(), rowEdges[r].end());
        const RowDefs& d = t.rows[r].defs;
        grid.borders = grid.borders || d.borders;
        grid.left = std::min(grid.left, d.left);
        grid.gap = std::max(grid.gap, d.gap);
        if (r == 0)
            grid.align = d.align;
    }
    std::sort(grid.edges.begin(), grid.edges.end());
    grid.edges.erase(std::unique(grid.edges.begin(), grid.edges.end()), grid.edges.end());
    grid.gridded = grid.edges.size() >= 2 && int(grid.edges.size()) - 1 <= kMaxGridColumns;

    if (grid.gridded) {
        grid.columns = int(grid.edges.size()) - 1;
    } else {
        for (const RowData& row : t.rows)
            grid.columns = std::max<int>(grid.columns, int(row.defs.cells.size()));
        grid.columns = std::min(grid.columns, 4096);
    }
    grid.rows = int(t.rows.size());
    std::vector<int> vOpen(std::size_t(grid.columns), -1);
    for (int r = 0; r < grid.rows; ++r)
        placeRow(grid, t.rows[std::size_t(r)], rowEdges[std::size_t(r)], r, vOpen);
    return grid;
}

} // namespace rtf
