// The words of a document as the reader gives them: code pages, Unicode
// escapes and their fallbacks, destinations that are and are not text.
#include "rtftest.h"

using rtftest::cp1251;
using rtftest::Text;
using rtftest::TextCase;
using rtftest::textOf;

namespace {

// One body runs every TextCase of the suites below. textOf reads the bytes into a new document and
// returns documentText, which ends each paragraph with a newline, so an expected text needs its
// final "\n" even when the RTF has no closing \par.
TEST_P(Text, IsReadAsWritten) { EXPECT_EQ(textOf(GetParam().rtf), QString::fromUtf8(GetParam().text)); }

// The document group is left open on purpose: the string closes only the last font and the font
// table, so each case appends its body and the final brace. Font 0 is the default and Cyrillic
// although the document says 1252, and font 2 sets \cpg1251 against \fcharset0, so a case can tell
// which setting won.
const QByteArray kFonts1252 =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New Roman;}"
    "{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fnil\\fcharset0\\cpg1251 Odd;}{\\f3\\fnil\\fcharset2 Symbol;}"
    "{\\f4\\fnil\\fcharset238 Arial CE;}{\\f5\\fnil\\fcharset128 MS Mincho;}{\\f6\\fnil Plain;}"
    "{\\f7\\fnil\\fcharset2 Wingdings;}}";

INSTANTIATE_TEST_SUITE_P(
    CodePages, Text,
    ::testing::Values(
        // Word writes Cyrillic under \ansicpg1252 with \fcharset204 fonts.
        TextCase{"FontCharsetBeatsDocumentCodePage", kFonts1252 + "\\f0 " + cp1251("Привет") + "\\par}", "Привет\n"},
        TextCase{"Charset0IsWindows1252", kFonts1252 + "\\f1 caf\\'e9\\par}", "café\n"},
        TextCase{"FontCodePageBeatsCharset", kFonts1252 + "\\f2 \\'c0\\'e1\\par}", "Аб\n"},
        TextCase{"DefaultFontAppliesWithoutF", kFonts1252 + "\\'c0\\'e1\\plain\\'c2\\par}", "АбВ\n"},
        TextCase{"FontWithoutCharsetUsesDocumentCodePage",
                 "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fnil Plain;}}\\f0 \\'c0\\'e1\\par}", "Аб\n"},
        TextCase{"CentralEuropean", kFonts1252 + "\\f4 \\'8a\\'e8\\par}", "Šč\n"},
        TextCase{"SymbolFontBulletAndGreek", kFonts1252 + "\\f3 \\'b7 abg\\par}", "• αβγ\n"},
        TextCase{"WingdingsBullet", kFonts1252 + "\\f7 \\'a7\\'fc\\par}", "▪✓\n"},
        TextCase{"SymbolFontPrivateUseCharacters", kFonts1252 + "\\f3\\u-3913 ?\\f7\\u-3988 ?\\f1\\u-3913 ?\\par}",
                 "•●\uf0b7\n"},
        TextCase{"ShiftJisPairsOfBytes", kFonts1252 + "\\f5 \\'82\\'a0\\'82\\'a2x\\par}", "あいx\n"},
        TextCase{"MacCharset", "{\\rtf1\\mac \\'8e\\'9f\\par}", "éü\n"},
        TextCase{"Cp1251FromWordPad",
                 "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Calibri;}}"
                 "\\f0 \\'b8\\'e6\\'a8 \\'ab\\'bb\\par}",
                 "ёжЁ «»\n"},
        TextCase{"FontNameSuffixCyr", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial Cyr;}}\\f0 \\'c0\\par}", "А\n"},
        TextCase{
            "FontTableWithoutInnerGroups",
            "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss\\fcharset204 Arial;\\f1\\fcharset0 Times;}\\f0 \\'c0\\f1 \\'c0\\par}",
            "АÀ\n"}),
    rtftest::caseName);

// A font of the given charset and the bytes of two letters under it, as a
// Mac or East Asian writer gives them; the same bytes read alike under the
// Windows charset of the same script.
QByteArray underCharset(int charset, const char* bytes)
{
    // The document declares 1252, so only the font's charset can give another reading: \'8e would
    // be Ž in 1252 but is é under charset 77. The bytes go into the RTF as they are, so callers
    // pass escapes and not raw letters.
    return "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset" + QByteArray::number(charset) + " Any;}}\\f0 " +
           bytes + "\\par}";
}

// Japanese is given under both its Mac and Windows charsets with the same bytes and the same
// result. The Cyrillic case needs the Mac page itself, because \'80 is А there but Ђ in
// Windows-1251. The last case has no charset and reaches Japanese through \cpg10001 alone.
INSTANTIATE_TEST_SUITE_P(
    MacAndEastAsianCharsets, Text,
    ::testing::Values(TextCase{"MacRoman77", underCharset(77, "\\'8e\\'9f"), "éü\n"},
                      TextCase{"MacJapanese78", underCharset(78, "\\'82\\'a0\\'82\\'a2"), "あい\n"},
                      TextCase{"WindowsJapanese128", underCharset(128, "\\'82\\'a0\\'82\\'a2"), "あい\n"},
                      TextCase{"MacKorean79", underCharset(79, "\\'b0\\'a1"), "가\n"},
                      TextCase{"MacChineseSimplified80", underCharset(80, "\\'d6\\'d0"), "中\n"},
                      TextCase{"MacChineseTraditional81", underCharset(81, "\\'a4\\'a4"), "中\n"},
                      TextCase{"MacHebrew83", underCharset(83, "\\'e0\\'e1"), "אב\n"},
                      TextCase{"MacArabic84", underCharset(84, "\\'c7\\'e1"), "اف\n"},
                      TextCase{"MacGreek85", underCharset(85, "\\'e1\\'e2"), "αβ\n"},
                      TextCase{"MacTurkish86", underCharset(86, "\\'da"), "Ğ\n"},
                      TextCase{"MacThai87", underCharset(87, "\\'a1"), "ก\n"},
                      TextCase{"MacCentralEuropean88", underCharset(88, "\\'81"), "Ā\n"},
                      TextCase{"MacCyrillic89", underCharset(89, "\\'80\\'e0"), "Аа\n"},
                      TextCase{"MacCodePageByNumber",
                               "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\cpg10001 Any;}}\\f0 \\'82\\'a0\\par}", "あ\n"}),
    rtftest::caseName);

INSTANTIATE_TEST_SUITE_P(
    Unicode, Text,
    ::testing::Values(TextCase{"FallbackHexIsSkipped", "{\\rtf1\\ansi \\u1055\\'cf\\u1088\\'f0\\par}", "Пр\n"},
                      TextCase{"FallbackCharIsSkipped", "{\\rtf1\\ansi \\u1055?x\\par}", "Пx\n"},
                      TextCase{"NegativeValue", "{\\rtf1\\ansi \\u-1279?\\par}", "ﬁ\n"},
                      TextCase{"SurrogatePair", "{\\rtf1\\ansi \\u-10179?\\u-8704?\\par}", "😀\n"},
                      TextCase{"Uc0SkipsNothing", "{\\rtf1\\ansi\\uc0 \\u1055 x\\par}", "Пx\n"},
                      TextCase{"Uc2SkipsTwo", "{\\rtf1\\ansi\\uc2 \\u1055\\'cf\\'cfx\\par}", "Пx\n"},
                      TextCase{"UcIsScopedToTheGroup", "{\\rtf1\\ansi{\\uc2\\u1040 ab}\\u1041 cd\\par}", "АБd\n"},
                      TextCase{"SkipStopsAtGroupEnd", "{\\rtf1\\ansi{\\uc3\\u1040}xy\\par}", "Аxy\n"},
                      TextCase{"SkipCountsAControlWordAsOne", "{\\rtf1\\ansi\\u1040\\emdash x\\par}", "Аx\n"},
                      TextCase{"UprShowsTheUnicodeVersion",
                               "{\\rtf1\\ansi{\\upr{\\'cf\\'f0\\'e8}{\\*\\ud{\\u1055?\\u1088?\\u1080?}}}\\par}",
                               "При\n"}),
    rtftest::caseName);

INSTANTIATE_TEST_SUITE_P(
    Destinations, Text,
    ::testing::Values(
        TextCase{
            "HeaderFooterInfoAreNotText",
            "{\\rtf1\\ansi{\\info{\\title T}{\\author A}}{\\header H}{\\footer F}{\\headerl L}{\\footnote N}a\\par}",
            "a\n"},
        TextCase{"IgnorableUnknownDestinationIsSkipped", "{\\rtf1\\ansi a{\\*\\unknownthing x{y}z}b\\par}", "ab\n"},
        TextCase{"UnknownWordKeepsTheTextAround", "{\\rtf1\\ansi a\\foo b\\barbaz12 c\\par}", "abc\n"},
        TextCase{"UnknownGroupWithoutStarKeepsItsText", "{\\rtf1\\ansi a{\\newthing b}c\\par}", "abc\n"},
        TextCase{
            "HeaderTablesAreNotText",
            "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
            "{\\stylesheet{\\s0 Normal;}{\\*\\cs10 Default;}}{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'01x;}}}}"
            "{\\*\\themedata 504b03}{\\*\\datastore 0105}{\\*\\latentstyles\\lsdstimax371{\\lsdlockedexcept Normal;}}"
            "{\\*\\xmlnstbl{\\xmlns1 http://x}}{\\*\\colorschememapping 3c3f}{\\*\\rsidtbl \\rsid1}{\\*\\generator W;}a\\par}",
            "a\n"},
        TextCase{"FieldShowsItsResultOnce",
                 "{\\rtf1\\ansi{\\field{\\*\\fldinst{HYPERLINK \"http://x\"}}{\\fldrslt{\\ul link}}} end\\par}",
                 "link end\n"},
        TextCase{"FieldInstructionWithoutStar", "{\\rtf1\\ansi{\\field{\\fldinst PAGE}{\\fldrslt 3}}\\par}", "3\n"},
        TextCase{"ListTextIsShownAsWritten",
                 "{\\rtf1\\ansi{\\listtext\\pard\\plain 1.\\tab}\\ls1\\ilvl0 one\\par{\\listtext 2.\\tab}two\\par}",
                 "1.\tone\n2.\ttwo\n"},
        TextCase{"OldStyleBullets", "{\\rtf1\\ansi{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}x\\par}",
                 "·\tx\n"},
        TextCase{"HiddenTextIsNotShown", "{\\rtf1\\ansi a{\\v hidden}b\\v c\\v0 d\\par}", "abd\n"},
        TextCase{"UprInTheFontTableIsNoText",
                 "{\\rtf1\\ansi{\\fonttbl{\\upr{\\f0\\fcharset204 Arial;}{\\*\\ud{\\f0\\fcharset204 Arial;}}}}"
                 "\\f0 \\'c0\\par}",
                 "А\n"},
        TextCase{"NonNestedFallbackIsSkipped", "{\\rtf1\\ansi a{\\nonesttables b}c\\par}", "ac\n"},
        TextCase{"TextAfterTheDocumentIsIgnored", "{\\rtf1\\ansi a\\par}trailing garbage", "a\n"}),
    rtftest::caseName);

// A final \par adds no empty paragraph, but \par\par in the middle gives a blank line. A bare line
// break in the source is layout and vanishes, while a backslash before it acts as \par. The
// control byte case passes its length, 22, because the zero byte would otherwise end the string;
// its literal is split there so that the b is not taken as another digit of \x00.
INSTANTIATE_TEST_SUITE_P(
    Characters, Text,
    ::testing::Values(
        TextCase{"ParagraphsAndLines", "{\\rtf1\\ansi a\\par b\\line c\\par\\par d}", "a\nb\nc\n\nd\n"},
        TextCase{"LastParagraphWithoutPar", "{\\rtf1\\ansi a\\par b}", "a\nb\n"},
        TextCase{"Tab", "{\\rtf1\\ansi a\\tab b\\par}", "a\tb\n"},
        TextCase{"Specials", "{\\rtf1\\ansi \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~\\_\\par}",
                 "—–•‘’“”\u00a0‑\n"},
        TextCase{"EscapedBraces", "{\\rtf1\\ansi \\{a\\}\\\\\\par}", "{a}\\\n"},
        TextCase{"BackslashNewlineIsAParagraph", "{\\rtf1\\ansi a\\\nb}", "a\nb\n"},
        TextCase{"RawLineBreaksAreNotText", "{\\rtf1\\ansi a\r\nb\\par}", "ab\n"},
        TextCase{"SectionAndPageBreakEndParagraphs", "{\\rtf1\\ansi a\\sect b\\page c}", "a\nb\nc\n"},
        TextCase{"ControlBytesAreDropped",
                 QByteArray("{\\rtf1\\ansi a\x01\x02\x00"
                            "b\\par}",
                            22),
                 "ab\n"},
        TextCase{"ParagraphSeparatorFromUnicodeDoesNotSplit", "{\\rtf1\\ansi a\\u8233?b\\par}", "a\nb\n"}),
    rtftest::caseName);

// Footnote and endnote marks (\\chftn) show the note's number, counted in
// document order; the notes themselves are not shown.
INSTANTIATE_TEST_SUITE_P(
    NoteMarks, Text,
    ::testing::Values(
        TextCase{"FootnoteMarkInsideItsGroup", "{\\rtf1\\ansi Text{\\super\\chftn{\\footnote \\pard note}} more.}",
                 "Text1 more.\n"},
        TextCase{"MarksCountInDocumentOrder",
                 "{\\rtf1\\ansi a{\\super\\chftn}{\\footnote{\\super\\chftn} one\\par}\\par "
                 "b{\\super\\chftn}{\\footnote{\\super\\chftn} two}c{\\super\\chftn}{\\footnote three}\\par}",
                 "a1\nb2c3\n"},
        TextCase{"CustomMarkTakesNoNumber",
                 "{\\rtf1\\ansi a{\\super *}{\\footnote{\\super *} x}b{\\super\\chftn}{\\footnote y}\\par}", "a*b1\n"},
        TextCase{"EndnotesHaveTheirOwnSequence",
                 "{\\rtf1\\ansi a{\\super\\chftn}{\\footnote\\ftnalt{\\super\\chftn} e}b{\\super\\chftn}"
                 "{\\footnote f}c{\\super\\chftn}{\\footnote\\ftnalt g}\\par}",
                 "aib1cii\n"},
        TextCase{"StartAndStyleOfTheDocument",
                 "{\\rtf1\\ansi\\ftnstart3\\ftnnruc\\aftnnalc a{\\super\\chftn}{\\footnote x}"
                 "b{\\super\\chftn}{\\footnote\\ftnalt y}\\par}",
                 "aIIIba\n"},
        TextCase{"ChicagoMarks", "{\\rtf1\\ansi\\ftnnchi a\\chftn{\\footnote x}b\\chftn{\\footnote y}\\par}",
                 "a*b†\n"}),
    rtftest::caseName);

// Without an RTF header the whole input is decoded as Windows-1251 and shown, and the report must
// say so. The CR LF pair makes one paragraph break, not two.
TEST(NotRtf, IsShownAsWindows1251Text)
{
    const rtftest::Read r = rtftest::read(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\r\n\xec\xe8\xf0"));
    EXPECT_FALSE(r.report.isRtf);
    EXPECT_EQ(r.text(), QString::fromUtf8("Привет\nмир\n"));
    EXPECT_FALSE(r.report.problems().isEmpty());
}

// Empty input has no header either, but it counts as an empty document and not as failed RTF, so
// nothing is reported.
TEST(NotRtf, EmptyInputIsAnEmptyDocumentWithoutProblems)
{
    const rtftest::Read r = rtftest::read(QByteArray());
    EXPECT_TRUE(r.doc->isEmpty());
    EXPECT_TRUE(r.report.problems().isEmpty());
}

// Both prefixes must be skipped before the header is looked for; otherwise the input would not
// begin with {\rtf and would fall under the NotRtf rule above.
TEST(Header, LeadingWhitespaceAndBomAreAccepted)
{
    EXPECT_EQ(textOf("\r\n {\\rtf1 a}"), "a\n");
    EXPECT_EQ(textOf("\xEF\xBB\xBF{\\rtf1 a}"), "a\n");
}

// Calls the reader directly because rtftest::read makes a new document each time and could not
// show that old content is replaced instead of appended to.
TEST(Read, ReplacesWhatTheDocumentHeld)
{
    QTextDocument doc;
    doc.setPlainText("old");
    rtf::RtfReader::read("{\\rtf1 new}", &doc);
    EXPECT_EQ(rtf::documentText(doc), "new\n");
}

} // namespace
