// Character and paragraph formatting as the document holds it.
#include "rtftest.h"

using rtftest::blockOf;
using rtftest::formatOf;

namespace {

// Leaves the document's group open for doc() to close. The colour table starts with an empty
// entry, so \cf0 is the automatic colour and red, blue and yellow are 1, 2 and 3. No default size
// is given, which the tests of the 12 pt default rely on.
const QByteArray kHead =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}{\\f1\\froman\\fcharset204 Times New Roman;}"
    "{\\f2\\fmodern\\fcharset0 Courier New;}}"
    "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red255\\green255\\blue0;}"
    "{\\stylesheet{\\s0 Normal;}{\\s1\\qc\\b\\fs36 heading 1;}{\\*\\cs10\\i\\cf2 Emphasis;}}";

rtftest::Read doc(const char* body) { return rtftest::read(kHead + body + "}"); }

TEST(CharFormat, ToggleWordsAndTheirOffForms)
{
    // A space right after a control word ends it and is not text, so two are written where one
    // should show. Each sample has a word of its own by which formatOf finds its format.
    const auto r = doc("\\b bold\\b0  plain {\\i italic} {\\ul under}{\\ulnone  none} {\\strike gone} "
                       "{\\uldb dbl} {\\ulwave wave} {\\uld dots} {\\b1\\i1 both}\\par");
    EXPECT_EQ(formatOf(*r.doc, "bold")->fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOf(*r.doc, "plain")->fontWeight(), QFont::Normal);
    EXPECT_TRUE(formatOf(*r.doc, "italic")->fontItalic());
    EXPECT_FALSE(formatOf(*r.doc, "plain")->fontItalic());
    EXPECT_EQ(formatOf(*r.doc, "under")->underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(formatOf(*r.doc, "none")->underlineStyle(), QTextCharFormat::NoUnderline);
    EXPECT_TRUE(formatOf(*r.doc, "gone")->fontStrikeOut());
    EXPECT_EQ(formatOf(*r.doc, "dbl")->underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(formatOf(*r.doc, "wave")->underlineStyle(), QTextCharFormat::WaveUnderline);
    EXPECT_EQ(formatOf(*r.doc, "dots")->underlineStyle(), QTextCharFormat::DotLine);
    // A toggle with the number 1 means the same as one without a number.
    EXPECT_EQ(formatOf(*r.doc, "both")->fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOf(*r.doc, "both")->fontItalic());
}

TEST(CharFormat, SizeFontAndDefaultSize)
{
    const auto r = doc("default {\\fs40 big} {\\f1 serif} {\\f2 mono}\\par");
    // \fs counts half points, so \fs40 is 20 pt. Text without \fs gets 12 pt, and without \f it
    // gets the font named by \deff0.
    EXPECT_DOUBLE_EQ(formatOf(*r.doc, "default")->fontPointSize(), 12.0);
    EXPECT_DOUBLE_EQ(formatOf(*r.doc, "big")->fontPointSize(), 20.0);
    EXPECT_EQ(formatOf(*r.doc, "default")->fontFamilies().toStringList(), QStringList{"Arial"});
    EXPECT_EQ(formatOf(*r.doc, "serif")->fontFamilies().toStringList(), QStringList{"Times New Roman"});
    // The hint lets Qt pick another fixed-width font where Courier New is not installed.
    EXPECT_EQ(formatOf(*r.doc, "mono")->fontStyleHint(), QFont::Monospace);
}

TEST(CharFormat, FontNamesInTheirCharset)
{
    const auto r = rtftest::read("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset204 \\'d2\\'e0\\'e9\\'ec\\'f1;}"
                                 "{\\f1\\fcharset0 {\\uc1\\u1071?}\\'e9;}}\\f0 a\\f1 b\\par}");
    EXPECT_EQ(formatOf(*r.doc, "a")->fontFamilies().toStringList(), QStringList{QString::fromUtf8("Таймс")});
    EXPECT_EQ(formatOf(*r.doc, "b")->fontFamilies().toStringList(), QStringList{QString::fromUtf8("Яé")});
}

TEST(CharFormat, MultiByteTextKeepsItsFormatting)
{
    // Each character takes two bytes in this charset. Bytes collected so far must be decoded
    // before \b0 takes effect, or both characters would end up with one format.
    const auto r = rtftest::read(
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0\\b \\'82\\'a0\\b0 \\'82\\'a2\\par}");
    EXPECT_EQ(formatOf(*r.doc, QString::fromUtf8("あ"))->fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOf(*r.doc, QString::fromUtf8("い"))->fontWeight(), QFont::Normal);
}

TEST(CharFormat, ColoursFromTheColourTableAndAutomatic)
{
    const auto r = doc("{\\cf1 red} {\\cf0 auto} {\\cf2\\highlight3 blueonyellow} {\\cb3 cb} {\\chcbpat1 pat} "
                       "{\\cf99 outofrange}\\par");
    EXPECT_EQ(formatOf(*r.doc, "red")->foreground().color(), QColor(255, 0, 0));
    // Automatic means that no colour is set at all, rather than black, so the view's own text
    // colour applies. The index 99, past the end of the table, is treated the same way.
    EXPECT_FALSE(formatOf(*r.doc, "auto")->hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(formatOf(*r.doc, "blueonyellow")->foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatOf(*r.doc, "blueonyellow")->background().color(), QColor(255, 255, 0));
    // \highlight, \cb and \chcbpat all end up as the background of the text.
    EXPECT_EQ(formatOf(*r.doc, "cb")->background().color(), QColor(255, 255, 0));
    EXPECT_EQ(formatOf(*r.doc, "pat")->background().color(), QColor(255, 0, 0));
    EXPECT_FALSE(formatOf(*r.doc, "outofrange")->hasProperty(QTextFormat::ForegroundBrush));
}

TEST(CharFormat, SuperSubCapsAndTheirEnds)
{
    const auto r = doc(
        "x{\\super 2} H{\\sub 2}O {\\super\\nosupersub flat} {\\up6 up} {\\caps caps} {\\scaps small}\\par");
    // The digit 2 occurs twice in the sample, and the format expected is that of the first, the
    // superscript.
    EXPECT_EQ(formatOf(*r.doc, "2")->verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(formatOf(*r.doc, "H")->verticalAlignment(), QTextCharFormat::AlignNormal);
    EXPECT_EQ(formatOf(*r.doc, "flat")->verticalAlignment(), QTextCharFormat::AlignNormal);
    EXPECT_EQ(formatOf(*r.doc, "up")->verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(formatOf(*r.doc, "caps")->fontCapitalization(), QFont::AllUppercase);
    EXPECT_EQ(formatOf(*r.doc, "small")->fontCapitalization(), QFont::SmallCaps);
    EXPECT_EQ(r.text(), "x2 H2O flat up caps small\n"); // the text stays as written
}

TEST(CharFormat, PlainResetsAndGroupsRestore)
{
    // The inner group changes bold alone and inherits the rest. Its closing brace brings bold back
    // for "outer".
    const auto r = doc("\\b\\i\\fs40\\cf1 {\\b0 inner} outer\\plain  reset\\par");
    EXPECT_EQ(formatOf(*r.doc, "inner")->fontWeight(), QFont::Normal);
    EXPECT_TRUE(formatOf(*r.doc, "inner")->fontItalic());
    EXPECT_EQ(formatOf(*r.doc, "outer")->fontWeight(), QFont::Bold);
    const QTextCharFormat reset = *formatOf(*r.doc, "reset");
    EXPECT_EQ(reset.fontWeight(), QFont::Normal);
    EXPECT_FALSE(reset.fontItalic());
    // \plain goes back to the 12 pt default and not to the 20 pt set before it.
    EXPECT_DOUBLE_EQ(reset.fontPointSize(), 12.0);
    EXPECT_FALSE(reset.hasProperty(QTextFormat::ForegroundBrush));
}

TEST(CharFormat, StylesAreApplied)
{
    const auto r = doc("\\pard\\s1 Title\\par\\pard\\s0 body {\\cs10 stress}\\par");
    EXPECT_EQ(formatOf(*r.doc, "Title")->fontWeight(), QFont::Bold);
    // Both the character and the paragraph side of \s1 must arrive: \fs36 as 18 pt here, and \qc
    // as the centring below.
    EXPECT_DOUBLE_EQ(formatOf(*r.doc, "Title")->fontPointSize(), 18.0);
    EXPECT_EQ(blockOf(*r.doc, "Title").blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_TRUE(formatOf(*r.doc, "stress")->fontItalic());
    // \cs10 names its colour as \cf2, looked up in the same colour table as colours written in the
    // text.
    EXPECT_EQ(formatOf(*r.doc, "stress")->foreground().color(), QColor(0, 0, 255));
    EXPECT_FALSE(formatOf(*r.doc, "body")->fontItalic());
    EXPECT_EQ(r.text(), "Title\nbody stress\n");
}

TEST(ParaFormat, AlignmentIndentsSpacing)
{
    // Lengths are in twips, 15 to the pixel at 96 pixels an inch: 1440 is 96 px, 720 is 48, -360
    // is -24, 240 is 16 and 120 is 8.
    const auto r = doc("\\pard\\qc centre\\par\\pard\\qr right\\par\\pard\\qj just\\par"
                       "\\pard\\li1440\\ri720\\fi-360\\sb240\\sa120 indented\\par"
                       " still\\par\\pard back\\par");
    // The mask drops the vertical bits that an alignment may also carry.
    EXPECT_EQ(blockOf(*r.doc, "centre").blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(blockOf(*r.doc, "right").blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(blockOf(*r.doc, "just").blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    const QTextBlockFormat in = blockOf(*r.doc, "indented").blockFormat();
    EXPECT_DOUBLE_EQ(in.leftMargin(), 96.0);
    EXPECT_DOUBLE_EQ(in.rightMargin(), 48.0);
    EXPECT_DOUBLE_EQ(in.textIndent(), -24.0);
    EXPECT_DOUBLE_EQ(in.topMargin(), 16.0);
    EXPECT_DOUBLE_EQ(in.bottomMargin(), 8.0);
    // Paragraph properties last until \pard.
    EXPECT_DOUBLE_EQ(blockOf(*r.doc, "still").blockFormat().leftMargin(), 96.0);
    // \pard sets the indent back to zero.
    EXPECT_DOUBLE_EQ(blockOf(*r.doc, "back").blockFormat().leftMargin(), 0.0);
}

TEST(ParaFormat, LineSpacing)
{
    // With \slmult1 the value counts 240ths of a line, so 360 is 150 %. With \slmult0 it is a
    // length, 300 twips or 20 px, taken as a minimum. A negative value makes the height exact.
    const auto r = doc("\\pard\\sl360\\slmult1 mult\\par\\pard\\sl300\\slmult0 least\\par\\pard\\sl-300 exact\\par");
    const QTextBlockFormat mult = blockOf(*r.doc, "mult").blockFormat();
    EXPECT_EQ(mult.lineHeightType(), QTextBlockFormat::ProportionalHeight);
    EXPECT_DOUBLE_EQ(mult.lineHeight(), 150.0);
    EXPECT_EQ(blockOf(*r.doc, "least").blockFormat().lineHeightType(), QTextBlockFormat::MinimumHeight);
    EXPECT_DOUBLE_EQ(blockOf(*r.doc, "least").blockFormat().lineHeight(), 20.0);
    EXPECT_EQ(blockOf(*r.doc, "exact").blockFormat().lineHeightType(), QTextBlockFormat::FixedHeight);
}

TEST(ParaFormat, TabStops)
{
    // \tqr and \tqc set the kind of the next \tx and no other, so the first stop stays a left one.
    // The stops are written at 1440, 4320 and 2880 twips and come back as 96, 192 and 288 px.
    const auto r = doc("\\pard\\tx1440\\tqr\\tx4320\\tqc\\tx2880 a\\tab b\\par");
    const QList<QTextOption::Tab> tabs = blockOf(*r.doc, "a").blockFormat().tabPositions();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_DOUBLE_EQ(tabs[0].position, 96.0);
    EXPECT_EQ(tabs[0].type, QTextOption::LeftTab);
    // In order of position, whatever the order written.
    EXPECT_EQ(tabs[1].type, QTextOption::CenterTab);
    EXPECT_DOUBLE_EQ(tabs[1].position, 192.0);
    EXPECT_EQ(tabs[2].type, QTextOption::RightTab);
    EXPECT_DOUBLE_EQ(tabs[2].position, 288.0);
}

TEST(ParaFormat, TabStopsOfAHangingIndentAreMeasuredFromItsFirstLine)
{
    // A list item: number, tab, text at the left indent.
    const auto r = doc("\\pard\\li720\\fi-360 1.\\tab item\\par\\pard\\li720\\fi-360\\tx1440 2.\\tab x\\par");
    const QList<QTextOption::Tab> hanging = blockOf(*r.doc, "item").blockFormat().tabPositions();
    // No \tx is written in this paragraph: the stop comes from the hanging indent itself, so that
    // the tab after the number reaches the text.
    ASSERT_EQ(hanging.size(), 1);
    EXPECT_DOUBLE_EQ(hanging[0].position, 24.0); // from the first line's start (24 px) to the indent (48 px)
    const QList<QTextOption::Tab> written = blockOf(*r.doc, "x").blockFormat().tabPositions();
    // The stop of the indent comes first and the written one is added to it.
    ASSERT_EQ(written.size(), 2);
    // Less the 24 px at which the first line starts, that leaves 72.
    EXPECT_DOUBLE_EQ(written[1].position, 72.0); // \tx1440 = 96 px from the edge
}

TEST(ParaFormat, DefaultTabStops)
{
    // Without \deftab the distance is 720 twips, or 48 px.
    EXPECT_DOUBLE_EQ(rtftest::read("{\\rtf1 a}").doc->defaultTextOption().tabStopDistance(), 48.0);
    EXPECT_DOUBLE_EQ(rtftest::read("{\\rtf1\\deftab1440 a}").doc->defaultTextOption().tabStopDistance(), 96.0);
}

TEST(ParaFormat, PageBreaks)
{
    // \page ends the paragraph although no \par is written. The break is kept on the block that
    // follows it, so "one" itself has none.
    const auto r = doc("one\\page two\\par\\pard\\pagebb three\\par");
    EXPECT_EQ(blockOf(*r.doc, "one").blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_Auto);
    EXPECT_EQ(blockOf(*r.doc, "two").blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
    EXPECT_EQ(blockOf(*r.doc, "three").blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
}

TEST(ParaFormat, EmptyParagraphKeepsTheSizeOfItsMark)
{
    // The size is set inside a group that holds nothing but the \par, so it belongs to the mark of
    // the empty paragraph and is gone again before "b".
    const auto r = doc("a\\par{\\fs72\\par}b\\par");
    // Blocks count from 0, so this is the second paragraph. It has no text for formatOf to find,
    // and the size is read from the block's own character format.
    const QTextBlock empty = r.doc->findBlockByNumber(1);
    ASSERT_TRUE(empty.isValid());
    EXPECT_TRUE(empty.text().isEmpty());
    EXPECT_DOUBLE_EQ(empty.charFormat().fontPointSize(), 36.0);
}

} // namespace
