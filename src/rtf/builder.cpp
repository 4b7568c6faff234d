#include "rtf/builder.h"

#include "rtf/spacer.h"
#include "rtf/tablegrid.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace rtf {

namespace {

constexpr int kMaxBoxSide = 1024; // pixels of a placeholder box image
// Qt lays out a table cell in tens of microseconds: past these bounds (which
// no task text comes near) tables are shown as their cells' paragraphs.
constexpr qint64 kMaxGridCells = 10'000;     // cells of one table grid
constexpr qint64 kMaxDocumentCells = 20'000; // cells of all tables of a document
constexpr qint64 kMergeBudget = 10'000'000;  // grid cells rebuilt by merges, per table

// What stands in for a picture we cannot draw: a grey box of its size, crossed.
QImage boxImage(int w, int h)
{
    QImage img(std::clamp(w, 2, kMaxBoxSide), std::clamp(h, 2, kMaxBoxSide), QImage::Format_RGB32);
    img.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&img);
    painter.setPen(QColor(0xA0, 0xA0, 0xA0));
    painter.drawRect(0, 0, img.width() - 1, img.height() - 1);
    painter.drawLine(0, 0, img.width() - 1, img.height() - 1);
    painter.drawLine(0, img.height() - 1, img.width() - 1, 0);
    return img;
}

// Qt measures tab stops from where the first line starts, RTF from the
// paragraph's left edge; a hanging indent is a stop of its own (unless a
// written stop comes before it), as list numbers rely on.
QList<QTextOption::Tab> tabStops(const ParaState& p)
{
    const double origin = std::max(0.0, twipsToPx(p.li)) + twipsToPx(p.fi);
    QList<QTextOption::Tab> tabs;
    for (QTextOption::Tab t : p.tabs) {
        t.position -= origin;
        if (t.position > 0)
            tabs.append(t);
    }
    if (p.fi < 0) {
        const double hanging = -twipsToPx(p.fi);
        if (tabs.isEmpty() || tabs.front().position > hanging)
            tabs.prepend(QTextOption::Tab(hanging, QTextOption::LeftTab));
    }
    std::sort(tabs.begin(), tabs.end(),
              [](const QTextOption::Tab& a, const QTextOption::Tab& b) { return a.position < b.position; });
    return tabs;
}

QTextBlockFormat makeBlockFormat(const Para& para)
{
    const ParaState& p = para.ps;
    QTextBlockFormat f;
    f.setAlignment(p.align);
    if (p.li)
        f.setLeftMargin(std::max(0.0, twipsToPx(p.li)));
    if (p.ri)
        f.setRightMargin(std::max(0.0, twipsToPx(p.ri)));
    if (p.fi)
        f.setTextIndent(twipsToPx(p.fi));
    if (p.sb)
        f.setTopMargin(twipsToPx(p.sb));
    if (p.sa)
        f.setBottomMargin(twipsToPx(p.sa));
    if (p.sl != 0) {
        if (p.slmult && p.sl > 0)
            f.setLineHeight(p.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.sl > 0)
            f.setLineHeight(twipsToPx(p.sl), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(twipsToPx(-p.sl), QTextBlockFormat::FixedHeight);
    }
    if (const QList<QTextOption::Tab> tabs = tabStops(p); !tabs.isEmpty())
        f.setTabPositions(tabs);
    if (para.pageBreak)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    return f;
}

// A table cannot be the first thing of a document or cell, nor follow
// another table directly: the empty block Qt keeps before it is made as
// small as it can be, and is no paragraph of the text.
void shrinkToSpacer(QTextCursor& c)
{
    QTextBlockFormat tiny;
    tiny.setProperty(kSpacerProperty, true);
    tiny.setLineHeight(1, QTextBlockFormat::FixedHeight);
    c.setBlockFormat(tiny);
    QTextCharFormat small;
    small.setFontPointSize(1);
    c.setBlockCharFormat(small);
}

// Each merge makes the table rebuild its grid; past a budget the rest are
// left unmerged (their text still shows, in the first cell of the span).
void mergeCells(QTextTable* table, const TableGrid& grid)
{
    qint64 mergeBudget = kMergeBudget;
    const qint64 gridCells = qint64(grid.rows) * grid.columns;
    for (const PlacedCell& p : grid.cells) {
        if (p.rows == 1 && p.cols == 1)
            continue;
        if (mergeBudget < gridCells)
            break;
        mergeBudget -= gridCells;
        table->mergeCells(p.row, p.col, p.rows, p.cols);
    }
}

} // namespace

DocumentBuilder::DocumentBuilder(QTextDocument* out, Document& model)
    : out_(out)
    , model_(model)
    , cellBudget_(kMaxDocumentCells)
{ }

void DocumentBuilder::build()
{
    QTextOption option = out_->defaultTextOption();
    option.setTabStopDistance(twipsToPx(model_.deftab > 0 ? model_.deftab : 720));
    out_->setDefaultTextOption(option);

    QTextCursor c(out_);
    bool fresh = true;
    // One edit block: the document settles its frames and blocks once at
    // the end rather than after every insertion.
    c.beginEditBlock();
    emitItems(c, model_.body, fresh);
    // Last, so that pictures still being decoded had the whole insertion to
    // finish in; before the block ends, as no layout may look for them sooner.
    model_.finishDecoding();
    addPictures();
    c.endEditBlock();
}

QString DocumentBuilder::pictureName(int index) { return QStringLiteral("rtfpict:%1").arg(index); }

// Every picture becomes a resource of the document; boxes of one size share
// one image.
void DocumentBuilder::addPictures()
{
    QHash<quint64, QImage> boxes;
    for (std::size_t i = 0; i < model_.pictures.size(); ++i) {
        const Picture& pic = model_.pictures[i];
        const QUrl name(pictureName(int(i)));
        if (!pic.image.isNull()) {
            out_->addResource(QTextDocument::ImageResource, name, pic.image);
            continue;
        }
        const int w = qRound(pic.width), h = qRound(pic.height);
        const quint64 key = (quint64(w) << 32) | quint64(h);
        auto box = boxes.find(key);
        if (box == boxes.end())
            box = boxes.insert(key, boxImage(w, h));
        out_->addResource(QTextDocument::ImageResource, name, *box);
    }
}

void DocumentBuilder::emitItems(QTextCursor& c, std::vector<Item>& items, bool& fresh)
{
    for (Item& item : items) {
        if (item.para)
            emitPara(c, *item.para, fresh);
        else if (item.table)
            emitTable(c, *item.table, fresh);
    }
}

void DocumentBuilder::emitPara(QTextCursor& c, Para& p, bool& fresh)
{
    const QTextBlockFormat bf = blockFormat(p);
    const QTextCharFormat mark = charFormat(p.mark);
    if (fresh) {
        // Merged, not set: the first block's mark of a table cell carries the
        // cell's own format (its spans among it).
        c.setBlockFormat(bf);
        if (p.frags.empty())
            c.mergeBlockCharFormat(mark); // only an empty line takes its height from it
        fresh = false;
    } else {
        c.insertBlock(bf, mark);
    }
    for (const Frag& f : p.frags) {
        if (f.image >= 0) {
            const Picture& pic = model_.pictures[std::size_t(f.image)];
            QTextImageFormat img;
            img.setName(pictureName(f.image));
            img.setWidth(pic.width);
            img.setHeight(pic.height);
            c.insertImage(img);
        } else if (!f.text.isEmpty()) {
            c.insertText(f.text, charFormat(f.cs));
        }
    }
}

void DocumentBuilder::emitTable(QTextCursor& c, TableData& t, bool& fresh)
{
    const TableGrid grid = layOutTable(t);
    const qint64 gridCells = qint64(grid.rows) * grid.columns;
    // A grid far larger than the cells written (only a hostile input makes
    // one) would cost more than the input is worth: show the cells' content
    // in order instead.
    if (gridCells > std::min(kMaxGridCells, cellBudget_)) {
        for (RowData& row : t.rows)
            for (CellData& cell : row.cells)
                emitItems(c, cell.items, fresh);
        return;
    }
    cellBudget_ -= gridCells;

    const QTextTableFormat tf = tableFormat(grid);
    if (fresh && c.block().text().isEmpty())
        shrinkToSpacer(c);
    QTextTable* table = c.insertTable(grid.rows, grid.columns, tf);
    mergeCells(table, grid);
    fillCells(table, grid);
    c.setPosition(table->lastPosition() + 1);
    fresh = true;
}

QTextTableFormat DocumentBuilder::tableFormat(const TableGrid& grid) const
{
    QTextTableFormat tf;
    tf.setCellSpacing(0);
    tf.setCellPadding(std::clamp(twipsToPx(grid.gap), 1.0, 40.0));
    tf.setBorderCollapse(true);
    tf.setBorder(grid.borders ? 1 : 0);
    tf.setBorderBrush(QBrush(Qt::black));
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setMargin(0);
    if (grid.left != INT_MAX && grid.left > 0)
        tf.setLeftMargin(twipsToPx(grid.left));
    tf.setAlignment(grid.align);
    if (grid.gridded) {
        QList<QTextLength> widths;
        for (int k = 0; k < grid.columns; ++k)
            widths.append(QTextLength(QTextLength::FixedLength,
                                      twipsToPx(grid.edges[std::size_t(k) + 1] - grid.edges[std::size_t(k)])));
        tf.setColumnWidthConstraints(widths);
    }
    return tf;
}

void DocumentBuilder::fillCells(QTextTable* table, const TableGrid& grid)
{
    for (const PlacedCell& p : grid.cells) {
        QTextTableCell cell = table->cellAt(p.row, p.col);
        if (p.data) {
            QTextCursor cc = cell.firstCursorPosition();
            bool cellFresh = true;
            emitItems(cc, p.data->items, cellFresh);
        }
        // After the content: a cell's format is the format of its first
        // block's mark, which the content sets.
        const QColor shade = model_.color(p.def->shade);
        if (shade.isValid() || p.def->valign) {
            QTextTableCellFormat cf = cell.format().toTableCellFormat();
            if (shade.isValid())
                cf.setBackground(shade);
            if (p.def->valign == 1)
                cf.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            else if (p.def->valign == 2)
                cf.setVerticalAlignment(QTextCharFormat::AlignBottom);
            cell.setFormat(cf);
        }
    }
}

// ---------------------------------------------------------------- formats

std::size_t DocumentBuilder::CharStateHash::operator()(const CharState& c) const
{
    std::size_t h = std::size_t(c.font) * 1000003u ^ std::size_t(c.fs) * 9176u ^ std::size_t(c.fg) * 131u ^
                    std::size_t(c.bg) * 7919u;
    h ^= (std::size_t(c.bold) | std::size_t(c.italic) << 1 | std::size_t(c.strike) << 2 | std::size_t(c.caps) << 3 |
          std::size_t(c.scaps) << 4 | std::size_t(c.hidden) << 5 | std::size_t(c.ul) << 6 |
          std::size_t(std::uint8_t(c.vpos)) << 10) *
         2654435761u;
    return h;
}

// Runs mostly repeat the format just used, and a document has few distinct ones.
QTextCharFormat DocumentBuilder::charFormat(const CharState& s)
{
    if (haveLastFmt_ && s == lastCs_)
        return lastFmt_;
    if (const auto it = formats_.find(s); it != formats_.end()) {
        lastCs_ = s;
        lastFmt_ = it->second;
        return lastFmt_;
    }
    QTextCharFormat f = makeCharFormat(s);
    lastCs_ = s;
    lastFmt_ = f;
    haveLastFmt_ = true;
    if (formats_.size() < 4096)
        formats_.emplace(s, f);
    return f;
}

QTextCharFormat DocumentBuilder::makeCharFormat(const CharState& s) const
{
    QTextCharFormat f;
    if (const Font* font = model_.font(s.font)) {
        if (!font->symbolic && !font->name.isEmpty())
            f.setFontFamilies(QStringList{font->name});
        if (font->hint != QFont::AnyStyle)
            f.setFontStyleHint(font->hint);
    }
    f.setFontPointSize(s.fs / 2.0);
    if (s.bold)
        f.setFontWeight(QFont::Bold);
    if (s.italic)
        f.setFontItalic(true);
    if (s.strike)
        f.setFontStrikeOut(true);
    switch (s.ul) {
    case UlSingle:
        f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        break;
    case UlDotted:
        f.setUnderlineStyle(QTextCharFormat::DotLine);
        break;
    case UlDash:
        f.setUnderlineStyle(QTextCharFormat::DashUnderline);
        break;
    case UlWave:
        f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        break;
    default:
        break;
    }
    if (s.vpos > 0)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (s.vpos < 0)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (s.caps)
        f.setFontCapitalization(QFont::AllUppercase);
    else if (s.scaps)
        f.setFontCapitalization(QFont::SmallCaps);
    const QColor fg = model_.color(s.fg);
    if (fg.isValid())
        f.setForeground(fg);
    const QColor bg = model_.color(s.bg);
    if (bg.isValid())
        f.setBackground(bg);
    return f;
}

// Paragraphs mostly come in runs of one format: the last one is kept.
QTextBlockFormat DocumentBuilder::blockFormat(const Para& para)
{
    if (haveLastBf_ && para.pageBreak == lastPageBreak_ && para.ps == lastPs_)
        return lastBf_;
    QTextBlockFormat f = makeBlockFormat(para);
    lastPs_ = para.ps;
    lastPageBreak_ = para.pageBreak;
    lastBf_ = f;
    haveLastBf_ = true;
    return f;
}

} // namespace rtf
