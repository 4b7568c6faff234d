// Tables: every cell's text in its place, merges, nesting, and rows that
// writers leave unfinished.
#include "rtftest.h"

using rtftest::cp1251;
using rtftest::tables;

namespace {

// The first entry of the colour table is empty, so yellow has index 1. The 1251 code page lets the
// escapes from cp1251 decode without a font table.
rtftest::Read doc(const QByteArray& body)
{
    return rtftest::read("{\\rtf1\\ansi\\ansicpg1251{\\colortbl;\\red255\\green255\\blue0;}" + body + "}");
}

// Joins the paragraphs of a cell with a bar, so "b3|second" means two paragraphs. Nested tables
// come up as frames in the iteration and are passed over; only the cell's own text is returned.
QString cellText(QTextTable* t, int row, int col)
{
    const QTextTableCell c = t->cellAt(row, col);
    QString s;
    for (QTextFrame::iterator it = c.begin(); !it.atEnd(); ++it)
        if (!it.currentFrame())
            s += (s.isEmpty() ? "" : "|") + it.currentBlock().text();
    return s;
}

// Two \cell in a row leave an empty cell that keeps its place in the grid. In the flat text cells
// are parted by tabs and rows by newlines, so a paragraph break inside a cell becomes a space: "b3
// second".
TEST(Table, CellsInRowsAndColumns)
{
    const auto r = doc("before\\par"
                       "\\trowd\\trgaph108\\cellx2000\\cellx4000\\cellx6000"
                       "\\pard\\intbl a1\\cell a2\\cell a3\\cell\\row"
                       "\\trowd\\trgaph108\\cellx2000\\cellx4000\\cellx6000"
                       "\\pard\\intbl b1\\cell\\cell b3\\par second\\cell\\row"
                       "\\pard after\\par");
    const auto ts = tables(*r.doc);
    ASSERT_EQ(ts.size(), 1);
    EXPECT_EQ(ts[0]->rows(), 2);
    EXPECT_EQ(ts[0]->columns(), 3);
    EXPECT_EQ(cellText(ts[0], 0, 0), "a1");
    EXPECT_EQ(cellText(ts[0], 1, 1), "");
    EXPECT_EQ(cellText(ts[0], 1, 2), "b3|second");
    EXPECT_EQ(r.text(), "before\na1\ta2\ta3\nb1\t\tb3 second\nafter\n");
}

// \cellx gives right edges, not widths, in twips of 1/1440 inch. At 96 pixels per inch 15 twips
// make a pixel, so the first column is 1500 / 15 = 100 and the second (4500 - 1500) / 15 = 200.
TEST(Table, ColumnWidthsFollowCellEdges)
{
    const auto r = doc("\\trowd\\trleft0\\cellx1500\\cellx4500\\pard\\intbl a\\cell b\\cell\\row\\pard\\par");
    const auto widths = tables(*r.doc)[0]->format().columnWidthConstraints();
    ASSERT_EQ(widths.size(), 2);
    EXPECT_DOUBLE_EQ(widths[0].rawValue(), 100.0);
    EXPECT_DOUBLE_EQ(widths[1].rawValue(), 200.0);
}

// The grid is made from the edges of all rows: 2000, 4000 and 6000 give three columns. The second
// row's first cell runs to 4000 and so spans two of them, which puts d in column 2. The text has
// one tab between written cells, not one for each column.
TEST(Table, WideCellSpansTheColumnsOfOtherRows)
{
    const auto r = doc("\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl a\\cell b\\cell c\\cell\\row"
                       "\\trowd\\cellx4000\\cellx6000\\pard\\intbl wide\\cell d\\cell\\row\\pard\\par");
    QTextTable* t = tables(*r.doc)[0];
    EXPECT_EQ(t->columns(), 3);
    EXPECT_EQ(t->cellAt(1, 0).columnSpan(), 2);
    EXPECT_EQ(cellText(t, 1, 0), "wide");
    EXPECT_EQ(cellText(t, 1, 2), "d");
    EXPECT_EQ(r.text(), "a\tb\tc\nwide\td\n");
}

// \clmgf starts the merge and \clmrg joins the cell to it, yet the row still writes a \cell for
// the joined one. That empty cell must be used up without leaving a second tab in the text.
TEST(Table, OldStyleHorizontalMerge)
{
    const auto r = doc("\\trowd\\clmgf\\cellx2000\\clmrg\\cellx4000\\cellx6000"
                       "\\pard\\intbl merged\\cell\\cell c\\cell\\row\\pard\\par");
    QTextTable* t = tables(*r.doc)[0];
    EXPECT_EQ(t->cellAt(0, 0).columnSpan(), 2);
    EXPECT_EQ(r.text(), "merged\tc\n");
}

// The merge runs from the \clvmgf row through the rows marked \clvmrg, rows 0 to 2, and ends at
// row 3, which has no mark. The covered cells add nothing to the text, so those rows read "b" and
// "c" with no tab in front.
TEST(Table, VerticalMerge)
{
    const auto r = doc("\\trowd\\clvmgf\\cellx2000\\cellx4000\\pard\\intbl tall\\cell a\\cell\\row"
                       "\\trowd\\clvmrg\\cellx2000\\cellx4000\\pard\\intbl\\cell b\\cell\\row"
                       "\\trowd\\clvmrg\\cellx2000\\cellx4000\\pard\\intbl\\cell c\\cell\\row"
                       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl low\\cell d\\cell\\row\\pard\\par");
    QTextTable* t = tables(*r.doc)[0];
    EXPECT_EQ(t->cellAt(0, 0).rowSpan(), 3);
    EXPECT_EQ(t->cellAt(3, 0).rowSpan(), 1);
    EXPECT_EQ(r.text(), "tall\ta\nb\nc\nlow\td\n");
}

// A cell covered by a merge should be empty, but what a writer left in it must not be lost. Only
// its presence is checked, not where it ends up.
TEST(Table, TextInAMergedAwayCellIsKept)
{
    const auto r = doc("\\trowd\\clvmgf\\cellx2000\\pard\\intbl top\\cell\\row"
                       "\\trowd\\clvmrg\\cellx2000\\pard\\intbl stray\\cell\\row\\pard\\par");
    EXPECT_TRUE(r.text().contains("stray"));
}

// Properties written before a \cellx belong to that cell alone. The second cell must have no
// background property at all, which shows that the first one's shading was not carried over.
TEST(Table, ShadingAndVerticalAlignment)
{
    const auto r = doc(
        "\\trowd\\clcbpat1\\clvertalc\\cellx2000\\cellx4000\\pard\\intbl y\\cell n\\cell\\row\\pard\\par");
    QTextTable* t = tables(*r.doc)[0];
    const QTextTableCellFormat y = t->cellAt(0, 0).format().toTableCellFormat();
    EXPECT_EQ(y.background().color(), QColor(255, 255, 0));
    EXPECT_EQ(y.verticalAlignment(), QTextCharFormat::AlignMiddle);
    EXPECT_FALSE(t->cellAt(0, 1).format().hasProperty(QTextFormat::BackgroundBrush));
}

// A new QTextTableFormat has a border of 1, so a table without border words gets 0 only if the
// reader sets it.
TEST(Table, BordersOnlyWhenWritten)
{
    const auto with = doc("\\trowd\\clbrdrt\\brdrs\\brdrw10\\cellx2000\\pard\\intbl a\\cell\\row\\pard\\par");
    const auto without = doc("\\trowd\\cellx2000\\pard\\intbl a\\cell\\row\\pard\\par");
    EXPECT_GT(tables(*with.doc)[0]->format().border(), 0);
    EXPECT_EQ(tables(*without.doc)[0]->format().border(), 0);
}

// Nested cells end with \nestcell, and the definition of their row comes after them, in
// \nesttableprops. The \par in \nonesttables is meant for readers that can't nest tables and must
// be skipped. In the flat text the nested cells are joined with spaces, so the only tab is the one
// between the two outer cells.
TEST(Table, NestedTableSitsInItsCellWithTextInOrder)
{
    const auto r = doc("\\trowd\\cellx4000\\cellx8000"
                       "\\pard\\intbl\\itap1 outer\\par"
                       "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell"
                       "{\\*\\nesttableprops\\trowd\\cellx1500\\cellx3000\\nestrow}{\\nonesttables\\par}"
                       "\\pard\\intbl\\itap2 in3\\nestcell in4\\nestcell"
                       "{\\*\\nesttableprops\\trowd\\cellx1500\\cellx3000\\nestrow}{\\nonesttables\\par}"
                       "\\pard\\intbl\\itap1 tail\\cell right\\cell"
                       "\\pard\\intbl\\itap1\\trowd\\cellx4000\\cellx8000\\row\\pard\\par");
    const auto ts = tables(*r.doc);
    ASSERT_EQ(ts.size(), 2);
    EXPECT_EQ(ts[0]->columns(), 2);
    EXPECT_EQ(ts[0]->rows(), 1);
    EXPECT_EQ(ts[1]->rows(), 2);
    EXPECT_EQ(ts[1]->columns(), 2);
    EXPECT_EQ(ts[1]->parentFrame(), ts[0]);
    EXPECT_EQ(r.text(), "outer in1 in2 in3 in4 tail\tright\n");
}

// A third \cell with only two edges defined: being empty, it is dropped.
TEST(Table, ExtraEmptyCellAfterTheLastDefinitionAddsNoColumn)
{
    const auto r = doc("\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\cell\\row\\pard\\par");
    EXPECT_EQ(tables(*r.doc)[0]->columns(), 2);
    EXPECT_EQ(r.text(), "a\tb\n");
}

// The other side of the rule above: cells past the last edge that do hold text are kept. One edge
// is defined here and three cells come out.
TEST(Table, CellsWithoutDefinitionsStillShow)
{
    const auto r = doc("\\trowd\\cellx2000\\pard\\intbl a\\cell b\\cell c\\cell\\row\\pard\\par");
    EXPECT_EQ(r.text(), "a\tb\tc\n");
}

// "half" has neither a \cell after it nor an edge of its own, yet it becomes the second cell of
// the last row.
TEST(Table, UnfinishedRowsAreKept)
{
    // A row without \row, closed by a paragraph outside the table, and one cut off by the end.
    const auto r = doc("\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\pard next\\par"
                       "\\trowd\\cellx2000\\pard\\intbl " +
                       cp1251("обрыв") + "\\cell half");
    EXPECT_EQ(r.text(), QString::fromUtf8("a\tb\nnext\nобрыв\thalf\n"));
}

// The second \trowd comes when the cells are already written. It must define the same row again
// and not start another, hence the count of 1.
TEST(Table, RowDefinitionsRepeatedAtTheRowEnd)
{
    // Word writes the row properties at the start and again before \row.
    const auto r = doc("\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\cell b\\cell"
                       "\\pard\\intbl{\\trowd\\cellx3000\\cellx6000\\row}\\pard\\par");
    EXPECT_EQ(tables(*r.doc)[0]->rows(), 1);
    EXPECT_EQ(r.text(), "a\tb\n");
}

// Both tables have the same edges, so only the paragraph between them keeps their rows from
// forming one table.
TEST(Table, TwoTablesSeparatedByText)
{
    const auto r = doc("\\trowd\\cellx2000\\pard\\intbl t1\\cell\\row\\pard mid\\par"
                       "\\trowd\\cellx2000\\pard\\intbl t2\\cell\\row\\pard end\\par");
    EXPECT_EQ(tables(*r.doc).size(), 2);
    EXPECT_EQ(r.text(), "t1\nmid\nt2\nend\n");
}

// The edges 100 to 299 are all different, so 200 rows with one written cell each would need a grid
// of 200 x 200 = 40000 cells. Only the text is checked, which leaves the reader free to show it
// without a table.
TEST(Table, HugeGridFromManyEdgesKeepsEveryCellsText)
{
    // Every row with its own edges: more columns than a grid is worth.
    QByteArray body;
    for (int row = 0; row < 200; ++row)
        body += "\\trowd\\cellx" + QByteArray::number(100 + row) + "\\pard\\intbl c" + QByteArray::number(row) +
                "\\cell\\row";
    body += "\\pard\\par";
    const auto r = doc(body);
    const QString text = r.text();
    // The newline in the search text keeps c1 from being found in c10 or c100.
    for (int row = 0; row < 200; ++row)
        EXPECT_TRUE(text.contains(QStringLiteral("c%1\n").arg(row))) << row;
}

// Each table has 2000 x 3 = 6000 cells. Three of them, 18000 in all, are built as tables; the
// fourth would bring the sum to 24000 and is turned into paragraphs.
TEST(Table, TablesBeyondWhatALayoutCanAffordShowTheirCellsAsParagraphs)
{
    QByteArray body;
    for (int t = 0; t < 4; ++t) { // 6000 cells each
        for (int r = 0; r < 2000; ++r)
            body += "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl a\\cell b\\cell t" + QByteArray::number(t) +
                    "r" + QByteArray::number(r) + "\\cell\\row";
        // Ends the table; without a paragraph here the next rows would simply continue it.
        body += "\\pard between\\par";
    }
    const auto r = doc(body);
    EXPECT_EQ(tables(*r.doc).size(), 3); // the fourth is past the document's budget
    const QString text = r.text();
    EXPECT_TRUE(text.contains("a\tb\tt0r1999\n"));
    EXPECT_TRUE(text.contains("a\tb\tt2r1999\n"));
    // Shown as paragraphs, each cell has a newline after it where the built tables above have a
    // tab.
    EXPECT_TRUE(text.contains("a\nb\nt3r0\n"));
    EXPECT_TRUE(text.endsWith("t3r1999\nbetween\n"));
}

// One row of 300 narrow cells has to stay a row: tabs between the cells, in order, and a newline
// only after x300.
TEST(Table, ManyCellsInOneRow)
{
    QByteArray body = "\\trowd";
    for (int i = 1; i <= 300; ++i)
        body += "\\cellx" + QByteArray::number(i * 10);
    body += "\\pard\\intbl ";
    // The space after \intbl and after each \cell only ends the control word and is not text, so
    // the cells read "x1" and "x2" with no blank in front.
    for (int i = 1; i <= 300; ++i)
        body += "x" + QByteArray::number(i) + "\\cell ";
    body += "\\row\\pard\\par";
    const QString text = doc(body).text();
    EXPECT_TRUE(text.startsWith("x1\tx2\t"));
    EXPECT_TRUE(text.contains("x299\tx300\n"));
}

} // namespace
