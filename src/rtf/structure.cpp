/*
 * Sorts finished paragraphs into the body or into nested tables. levels_ is a stack with one open
 * table for each depth, holding its current row and cell; container grows or shrinks it to the
 * wanted depth, and a closed table becomes an item of the cell below it or of the body. Row
 * definitions are kept apart from the levels and copied into a row when it ends, so they carry
 * over to later rows until \trowd resets them.
 */
#include "rtf/structure.h"

#include <algorithm>

namespace rtf {

std::vector<Item>& Structure::container(int depth)
{
    depth = std::min(depth, kMaxTableDepth);
    while (int(levels_.size()) > depth)
        closeLevel();
    while (int(levels_.size()) < depth)
        levels_.emplace_back();
    // The reference holds only until the levels or the list change again.
    return depth == 0 ? body_ : levels_.back().cell.items;
}

namespace {

// \cellx: the cell defined so far ends at its right edge.
void endCellDef(RowDefs& d, int right)
{
    // Merge, shade and alignment words come before their \cellx, so they collect in pending and
    // start afresh for the next cell, even when this one is over the 4096 limit.
    CellDef def = d.pending;
    def.right = clampInt(right, -100'000, 1'000'000);
    d.pending = CellDef{};
    if (d.cells.size() < 4096)
        d.cells.push_back(def);
}

} // namespace

bool Structure::definitionWord(K k, int param, bool nested)
{
    RowDefs& d = defs(nested);
    switch (k) {
    case K::trowd:
        d = RowDefs{};
        return true;
    case K::trleft:
        d.left = clampInt(param, -100'000, 100'000);
        return true;
    case K::trgaph:
        d.gap = clampInt(param, 0, 10'000);
        return true;
    case K::trqc:
        d.align = Qt::AlignHCenter;
        return true;
    case K::trqr:
        d.align = Qt::AlignRight;
        return true;
    case K::trql:
        d.align = Qt::AlignLeft;
        return true;
    case K::clmgf:
        d.pending.hFirst = true;
        return true;
    case K::clmrg:
        d.pending.hMerge = true;
        return true;
    case K::clvmgf:
        d.pending.vFirst = true;
        return true;
    case K::clvmrg:
        d.pending.vMerge = true;
        return true;
    case K::clcbpat:
        d.pending.shade = param;
        return true;
    case K::clvertalt:
        d.pending.valign = 0;
        return true;
    case K::clvertalc:
        d.pending.valign = 1;
        return true;
    case K::clvertalb:
        d.pending.valign = 2;
        return true;
    case K::brdrline:
        d.borders = true;
        return true;
    case K::cellx:
        endCellDef(d, param);
        return true;
    default:
        return false;
    }
}

void Structure::closeLevel()
{
    // Taken off the stack first, so that levels_.back() below is the parent.
    Level level = std::move(levels_.back());
    levels_.pop_back();
    const bool nested = !levels_.empty();
    // Content not ended by \cell or \row is kept as a last cell and row.
    if (!level.cell.items.empty())
        level.row.cells.push_back(std::move(level.cell));
    if (!level.row.cells.empty()) {
        level.row.defs = defs(nested);
        level.table->rows.push_back(std::move(level.row));
    }
    if (level.table->rows.empty())
        return;
    std::vector<Item>& parent = nested ? levels_.back().cell.items : body_;
    parent.push_back(Item{nullptr, std::move(level.table)});
}

void Structure::endCell(int depth)
{
    // The level must already be open, with depth at least 1. An empty cell is added too, as it
    // still holds its place in the row.
    Level& level = levels_[std::size_t(depth) - 1];
    level.row.cells.push_back(std::move(level.cell));
    level.cell = CellData{};
}

void Structure::endRow(int depth)
{
    // Closes deeper tables first, so they land in this row's current cell before it is tested for
    // content.
    container(depth);
    Level& level = levels_[std::size_t(depth) - 1];
    if (!level.cell.items.empty()) {
        level.row.cells.push_back(std::move(level.cell));
        level.cell = CellData{};
    }
    level.row.defs = defs(depth != 1);
    // A row with definitions but no cells still counts as a row.
    if (!level.row.cells.empty() || !level.row.defs.cells.empty())
        level.table->rows.push_back(std::move(level.row));
    level.row = RowData{};
}

void Structure::closeAll()
{
    while (!levels_.empty())
        closeLevel();
}

} // namespace rtf
