// Input no word processor writes: the reader must end, keep the text it can
// and say what was wrong, whatever the bytes are.
#include "rtftest.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace {

struct HostileCase {
    const char* name;
    QByteArray rtf;
    const char* mustContain; // UTF-8 text that survives, "" for none
};

class Hostile : public ::testing::TestWithParam<HostileCase> { };

// The layout is part of the test: asking for documentSize makes Qt finish laying out the whole
// document, so input that reads quickly but cannot be laid out fails to end here.
TEST_P(Hostile, EndsAndKeepsTheTextAround)
{
    const rtftest::Read r = rtftest::read(GetParam().rtf);
    r.doc->setTextWidth(1016); // and laid out, as the view will
    (void)r.doc->documentLayout()->documentSize();
    // An empty mustContain is found in any text, so such a case only checks that reading and
    // layout end. The printed text is cut to 200 characters because some inputs are huge.
    EXPECT_TRUE(r.text().contains(QString::fromUtf8(GetParam().mustContain))) << r.text().left(200).toStdString();
}

QByteArray repeat(const char* s, int n) { return QByteArray(s).repeated(n); }

INSTANTIATE_TEST_SUITE_P(
    All, Hostile,
    ::testing::Values(
        HostileCase{"DeepNesting", "{\\rtf1 start" + repeat("{", 200000) + "deep" + repeat("}", 200000) + " end}",
                    "start"},
        HostileCase{"DeepNestingKeepsTextAfter",
                    "{\\rtf1 start" + repeat("{\\b ", 5000) + "x" + repeat("}", 5000) + " end}", "end"},
        HostileCase{"UnclosedGroups", "{\\rtf1 a{\\b b{\\i c", "abc"},
        HostileCase{"StrayCloses", "{\\rtf1 a}}}}b", "a"},
        HostileCase{"BinBeyondTheEnd", "{\\rtf1 a\\par{\\pict\\bin999999999 xy", "a"},
        HostileCase{"BinOutsideAPicture", "{\\rtf1 a\\bin3 xyzb\\par}", "ab"},
        HostileCase{"AbsurdParameters",
                    "{\\rtf1 \\fs2147483647\\fi-2147483648\\li99999999999\\sl-99999999\\tx-5\\cellx-99999999"
                    "\\picscalex0\\uc99999999 \\u99999999 \\highlight-3\\cf-7\\f-9 text\\par}",
                    ""},
        HostileCase{"HugeFontSizeStillShowsText", "{\\rtf1 \\fs99999 big\\par}", "big"},
        HostileCase{"UnicodeOutOfRange", "{\\rtf1 \\u70000?x\\u-70000?y\\par}", "y"},
        HostileCase{"UcHugeSwallowsOnlyToGroupEnd", "{\\rtf1 {\\uc2000000000\\u1040 abc}keep\\par}", "keep"},
        HostileCase{"ManyTabStops", "{\\rtf1 " + repeat("\\tx100", 100000) + " tabs\\par}", "tabs"},
        HostileCase{"ManyCellDefinitions",
                    "{\\rtf1 \\trowd" + repeat("\\cellx100", 100000) + "\\pard\\intbl c\\cell\\row}", "c"},
        HostileCase{"CellsWithoutATable", "{\\rtf1 a\\cell b\\row c\\nestcell d\\nestrow e}", "e"},
        HostileCase{"DeepItap", "{\\rtf1 \\intbl\\itap100000 deep\\cell\\row\\pard out\\par}", "out"},
        HostileCase{"DeepTableNesting",
                    "{\\rtf1 " +
                        [] {
                            QByteArray s;
                            // Opens 40 tables, each inside the one before, and leaves a paragraph
                            // "levelN" in each without ending its cell.
                            for (int d = 1; d <= 40; ++d)
                                s += "\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\itap" + QByteArray::number(d) +
                                     " level" + QByteArray::number(d) + "\\par";
                            // Closes them from the inside out, two cells a row to match the two
                            // \cellx. It stops at level 2 because the outermost row ends with
                            // \cell and \row, which the return line adds.
                            for (int d = 40; d >= 2; --d)
                                s += "\\pard\\intbl\\itap" + QByteArray::number(d) +
                                     " x\\nestcell y\\nestcell\\nestrow";
                            return s + "\\pard\\intbl z\\cell w\\cell\\row\\pard after\\par}";
                        }(),
                    "level40"},
        HostileCase{"NestRowWithoutNesting", "{\\rtf1 \\nestrow\\nestrow\\row\\row x}", "x"},
        HostileCase{
            "ManyMergedRows",
            "{\\rtf1 " +
                repeat(
                    "\\trowd\\clmgf\\cellx100\\clmrg\\cellx200\\clvmgf\\cellx300\\pard\\intbl a\\cell\\cell b\\cell\\row",
                    3000) +
                "\\pard fin\\par}",
            "fin"},
        HostileCase{"ManyVerticalMerges",
                    "{\\rtf1 \\trowd\\clvmgf\\cellx100\\pard\\intbl top\\cell\\row" +
                        repeat("\\trowd\\clvmrg\\cellx100\\pard\\intbl\\cell\\row", 5000) + "\\pard fin\\par}",
                    "top"},
        HostileCase{"ManyFormatRunsInOneParagraph", "{\\rtf1 " + repeat("{\\b x}{\\i y}", 30000) + "end\\par}",
                    "xyxyend"},
        HostileCase{
            "HugeTable",
            "{\\rtf1 \\trowd" +
                [] {
                    QByteArray s;
                    // Right cell edges at 10, 20 and so on up to 600. They are given once, and the
                    // 3000 rows that follow have no \trowd of their own, so each must reuse them.
                    for (int i = 1; i <= 60; ++i)
                        s += "\\cellx" + QByteArray::number(i * 10);
                    return s;
                }() +
                repeat("\\pard\\intbl c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell "
                       "c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell c\\cell \\row",
                       3000) +
                "\\pard last\\par}",
            "last"},
        HostileCase{"FontTableNeverClosed", "{\\rtf1{\\fonttbl{\\f0 Arial;}", ""},
        HostileCase{"ColourTableGarbage", "{\\rtf1{\\colortbl;;;\\red999\\green-5;\\blue;}\\cf3 c\\par}", "c"},
        HostileCase{"StarBeforeText", "{\\rtf1 {\\* x}y\\par}", "y"},
        HostileCase{"HexDigitsAtTheEnd", "{\\rtf1 a\\'", "a"},
        HostileCase{"ZeroBytesEverywhere", QByteArray("{\\rtf1 \0a\0\\par\0}", 16), "a"}),
    [](const auto& info) { return info.param.name; });

// Past the nesting limit groups are flattened; a destination there must
// still skip only its own group, and text at any depth stays.
TEST(Hostile, TextPastTheNestingLimit)
{
    // The inner RTF is wrapped in depth bare groups, and " after" follows once they are closed. In
    // the second case the brace that closes {\b y} must not end the skipping of \foo, or z would
    // show up in the text.
    const struct {
        int depth;
        QByteArray inner;
        const char* text;
    } cases[] = {
        {300, "{\\*\\foo x}SEEN", "SEEN after\n"},
        {300, "{\\*\\foo x{\\b y}z}SEEN{\\*\\bar w}", "SEEN after\n"},
        {300, "{\\info{\\title t}}{\\footnote n}{\\fonttbl{\\f0 Arial;}}SEEN", "SEEN after\n"},
        {300, "{\\field{\\*\\fldinst PAGE}{\\fldrslt SEEN}}", "SEEN after\n"},
        {1000, "a{\\*\\foo x}b{{\\*\\bar y}c}d", "abcd after\n"},
        {4000, "deep", "deep after\n"},
    };
    for (const auto& c : cases) {
        const QByteArray doc = "{\\rtf1\\ansi " + QByteArray("{").repeated(c.depth) + c.inner +
                               QByteArray("}").repeated(c.depth) + " after}";
        const rtftest::Read r = rtftest::read(doc);
        EXPECT_EQ(r.text(), QString::fromUtf8(c.text)) << c.depth << ' ' << c.inner.toStdString();
        // Flattened groups must still be counted, or their closing braces would be taken for those
        // of outer groups and the totals would not balance.
        EXPECT_EQ(r.report.unclosedGroups, 0);
    }
}

TEST(Hostile, ReportsWhatWasWrong)
{
    // Three groups stay open: the document, the \b group and the \i group.
    EXPECT_EQ(rtftest::read("{\\rtf1 a{\\b b{\\i c").report.unclosedGroups, 3);
    EXPECT_TRUE(rtftest::read("{\\rtf1 " + repeat("{", 1000) + repeat("}", 1000) + "}").report.depthLimited);
    // The counterpart of the checks above: a well-formed document must report nothing.
    EXPECT_TRUE(rtftest::read("{\\rtf1 a\\par}").report.problems().isEmpty());
}

TEST(Hostile, RandomBytesAfterTheHeader)
{
    // The fixed seed gives the same 200 inputs on each run, so a failure can be repeated.
    QRandomGenerator rng(20181);
    // After C++ escaping this holds 25 characters, four of them backslashes, so about one pick in
    // six starts a control word or an escape. Evenly random bytes would rarely form any RTF.
    const QByteArray alphabet = "{}\\\\\\\\''abcxyz019 -*;\r\n\x80\xff";
    for (int round = 0; round < 200; ++round) {
        QByteArray in = "{\\rtf1 ";
        const int n = int(rng.bounded(4000));
        for (int i = 0; i < n; ++i) {
            // One byte in four can have any value, zero included; the others come from the
            // alphabet.
            if (rng.bounded(4) == 0)
                in += char(rng.bounded(256));
            else
                in += alphabet[int(rng.bounded(alphabet.size()))];
        }
        // There is no expected text for random input: the test passes if reading and taking the
        // text both return.
        const rtftest::Read r = rtftest::read(in);
        (void)r.text();
    }
}

// Inputs the fuzzer once broke the reader with: each must read cleanly.
TEST(Crashers, ReadWithoutFailing)
{
    // Each file in this directory is one case, so a new input is covered by adding it there. The
    // build supplies the source path as a string literal, joined to the rest at compile time.
    const QDir dir(QStringLiteral(ZULT_SOURCE_DIR "/tests/data/rtf/crashers"));
    const QStringList files = dir.entryList(QDir::Files);
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const rtftest::Read r = rtftest::read(f.readAll());
        // Laid out as the view does: some of them once made the layout hang.
        r.doc->setTextWidth(1016);
        (void)r.doc->documentLayout()->documentSize();
        (void)r.text();
    }
}

} // namespace
