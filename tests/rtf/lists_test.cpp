// Numbers and bullets of lists given only by their definition (\listtable,
// \listoverridetable and a paragraph's \ls/\ilvl), as writers that leave out
// \listtext produce them.
#include "rtftest.h"

#include "rtf/listnumber.h"

using rtftest::formatOf;
using rtftest::Text;
using rtftest::TextCase;

namespace {

// The style is a plain int, so a case can also give a bare number, as the last one does with 201.
struct NumberCase {
    int value;
    int style;
    const char* text; // UTF-8
};

class ListNumber : public ::testing::TestWithParam<NumberCase> { };

TEST_P(ListNumber, IsWrittenInItsStyle)
{
    EXPECT_EQ(rtf::formatListNumber(GetParam().value, GetParam().style), QString::fromUtf8(GetParam().text));
}

// Roman numerals have bounds: 1994 is M, CM, XC, IV, while 0 and 4000 come out as digits. Letters
// repeat past the end of the alphabet instead of carrying: 28 is 26 + 2, so "bb". The Russian
// letters leave out ё and й, which makes к the tenth and leaves 28 letters, so 29 is "АА". 11
// takes "th" although 21 would end in "st". A bullet or no-number style gives an empty text, and
// style 201 falls back to digits.
INSTANTIATE_TEST_SUITE_P(
    Styles, ListNumber,
    ::testing::Values(NumberCase{7, rtf::NfcDecimal, "7"}, NumberCase{1994, rtf::NfcUpperRoman, "MCMXCIV"},
                      NumberCase{4, rtf::NfcLowerRoman, "iv"}, NumberCase{4000, rtf::NfcUpperRoman, "4000"},
                      NumberCase{0, rtf::NfcUpperRoman, "0"}, NumberCase{26, rtf::NfcUpperLetter, "Z"},
                      NumberCase{28, rtf::NfcLowerLetter, "bb"}, NumberCase{10, rtf::NfcRussianLower, "к"},
                      NumberCase{29, rtf::NfcRussianUpper, "АА"}, NumberCase{11, rtf::NfcOrdinal, "11th"},
                      NumberCase{22, rtf::NfcOrdinal, "22nd"}, NumberCase{21, rtf::NfcCardinalText, "Twenty-one"},
                      NumberCase{12, rtf::NfcOrdinalText, "Twelfth"}, NumberCase{30, rtf::NfcOrdinalText, "Thirtieth"},
                      NumberCase{7, rtf::NfcDecimalZero, "07"}, NumberCase{12, rtf::NfcDecimalZero, "12"},
                      NumberCase{3, rtf::NfcBullet, ""}, NumberCase{3, rtf::NfcNone, ""}, NumberCase{5, 201, "5"}));

// A document with one list definition: id 1, levels as given, override \ls1.
QByteArray listDoc(const QByteArray& levels, const QByteArray& body, const QByteArray& overrides = {})
{
    // The levels go inside the only \list, and extra overrides follow the one for \ls1. Levels
    // must begin with a brace, because they come straight after the number in \listtemplateid5 and
    // a digit there would change it. Font 0 has the Cyrillic charset for level texts in Russian,
    // and font 3 is the Symbol font that the bullet cases name.
    return "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f3\\fcharset2 Symbol;}}"
           "{\\*\\listtable{\\list\\listtemplateid5" +
           levels +
           "\\listid1}}"
           "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}" +
           overrides + "}" + body + "}";
}

// In \leveltext the first byte is the length and a byte below 9 is the place of that level's
// number. Here the length is 2: the number of level 0, then a full stop, so "1.". There is no
// \levelfollow, so a tab comes after it.
const QByteArray kDecimal = "{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}}";
// Meant as the second level after kDecimal. Its four characters are the parent's number, a full
// stop, its own number and a bracket. Style 4 is lower-case letters and \levelfollow1 puts a space
// after it, so the first item under 1 starts with "1.a) ".
const QByteArray kSub = "{\\listlevel\\levelnfc4\\levelstartat1\\levelfollow1{\\leveltext\\'04\\'00.\\'01);}}";

// Going from a to b moves the parent from 1 to 2 and resets the level below, so y is "2.a)"; with
// \levelnorestart1 the lower level goes on to 2. Overrides of one list share its counter: after
// \ls1 has reached 2, the restarting \ls2 gives 1, and the next \ls1 gives 2, not 3. A child with
// no parent before it shows the parent's start value. The length \'c8 claims 200 characters where
// there are two, and reading must end with the group. An unknown \ls or list id leaves the text
// without a number.
INSTANTIATE_TEST_SUITE_P(
    Lists, Text,
    ::testing::Values(
        TextCase{"WrittenNumbersAreNotDoubled",
                 listDoc(kDecimal, "{\\listtext 1.\\tab}\\ls1 a\\par{\\listtext 2.\\tab}\\ls1 b\\par"),
                 "1.\ta\n2.\tb\n"},
        TextCase{"WrittenAndDefinedNumbersCountTogether",
                 listDoc(kDecimal, "{\\listtext 1.\\tab}\\ls1 a\\par\\pard\\ls1 b\\par"), "1.\ta\n2.\tb\n"},
        TextCase{"ParagraphDefaultsEndTheList", listDoc(kDecimal, "\\ls1 a\\par\\pard b\\par\\ls1 c\\par"),
                 "1.\ta\nb\n2.\tc\n"},
        TextCase{"StartAtAndFollowNothing",
                 listDoc("{\\listlevel\\levelnfc0\\levelstartat5\\levelfollow2{\\leveltext\\'02(\\'00;}}",
                         "\\ls1 a\\par\\ls1 b\\par"),
                 "(5a\n(6b\n"},
        TextCase{"DeeperLevelRestartsUnderEachParent",
                 listDoc(kDecimal + kSub, "\\ls1 a\\par\\ls1\\ilvl1 x\\par\\ls1\\ilvl0 b\\par\\ls1\\ilvl1 y\\par"),
                 "1.\ta\n1.a) x\n2.\tb\n2.a) y\n"},
        TextCase{"NoRestartLevelGoesOn",
                 listDoc(kDecimal + "{\\listlevel\\levelnfc0\\levelnorestart1{\\leveltext\\'01\\'01;}}",
                         "\\ls1 a\\par\\ls1\\ilvl1 x\\par\\ls1\\ilvl0 b\\par\\ls1\\ilvl1 y\\par"),
                 "1.\ta\n1\tx\n2.\tb\n2\ty\n"},
        TextCase{"LegalLevelShowsParentsAsDigits",
                 listDoc("{\\listlevel\\levelnfc1{\\leveltext\\'02\\'00.;}}"
                         "{\\listlevel\\levelnfc0\\levellegal1{\\leveltext\\'03\\'00.\\'01;}}",
                         "\\ls1 a\\par\\ls1\\ilvl1 x\\par"),
                 "I.\ta\n1.1\tx\n"},
        TextCase{"ChildBeforeItsParentShowsTheParentsStart", listDoc(kDecimal + kSub, "\\ls1\\ilvl1 x\\par"),
                 "1.a) x\n"},
        TextCase{"LevelBeyondTheDefinedOnesUsesTheLast", listDoc(kDecimal, "\\ls1\\ilvl7 a\\par"), "1.\ta\n"},
        TextCase{"SymbolBulletAsByte", listDoc("{\\listlevel\\levelnfc23{\\leveltext\\'01\\'b7;}\\f3}", "\\ls1 a\\par"),
                 "•\ta\n"},
        TextCase{"UnicodeBulletWithFallback",
                 listDoc("{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f3}", "\\ls1 a\\par"), "•\ta\n"},
        TextCase{
            "CyrillicLevelText",
            listDoc("{\\listlevel\\levelnfc0{\\leveltext\\'04\\'d0\\'e0\\'e7\\'00;}\\levelfollow1}", "\\ls1 a\\par"),
            "Раз1 a\n"},
        TextCase{"NoNumberStyleAddsNothing",
                 listDoc("{\\listlevel\\levelnfc255{\\leveltext\\'01\\'00;}}", "\\ls1 heading\\par"), "heading\n"},
        TextCase{
            "OverrideThatRestarts",
            listDoc(
                kDecimal, "\\ls1 a\\par\\ls1 b\\par\\ls2 c\\par\\ls1 d\\par",
                "{\\listoverride\\listid1\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat1}\\ls2}"),
            "1.\ta\n2.\tb\n1.\tc\n2.\td\n"},
        TextCase{"UnknownOverrideOrListShowsNoNumber",
                 listDoc(kDecimal, "\\ls9 a\\par\\ls2 b\\par", "{\\listoverride\\listid77\\ls2}"), "a\nb\n"},
        TextCase{"StyleCarriesTheList",
                 "{\\rtf1\\ansi{\\stylesheet{\\s0 Normal;}{\\s5\\ls1\\ilvl0 List;}}"
                 "{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}\\listid1}}"
                 "{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}\\pard\\s5 a\\par\\pard\\s5 b\\par}",
                 "1.\ta\n2.\tb\n"},
        TextCase{
            "ListsInTableCells",
            listDoc(kDecimal, "\\trowd\\cellx2000\\cellx4000\\pard\\intbl\\ls1 a\\cell\\pard\\intbl\\ls1 b\\cell\\row"),
            "1.\ta\t2.\tb\n"},
        TextCase{"LengthThatOverstatesTheText",
                 listDoc("{\\listlevel\\levelnfc0{\\leveltext\\'c8\\'00);}}", "\\ls1 a\\par"), "1)\ta\n"},
        TextCase{"TooManyLevelsAndPlacesOfMissingLevels",
                 listDoc(QByteArray("{\\listlevel\\levelnfc0{\\leveltext\\'03\\'00.\\'08;}}").repeated(12),
                         "\\ls1\\ilvl8 a\\par"),
                 "1.1\ta\n"}),
    rtftest::caseName);

// What the writer gave as \\listtext yields to the list table, as word
// processors read it; the text stays where the table has no number.
INSTANTIATE_TEST_SUITE_P(
    ListTextAndTable, Text,
    ::testing::Values(
        TextCase{"SymbolBulletFromTheTableOverADashInListText",
                 listDoc("{\\listlevel\\levelnfc23{\\leveltext\\'01\\u-3913 ?;}\\f3}",
                         "{\\listtext\\pard\\plain\\f0 \\'96\\tab}\\ls1 a\\par{\\listtext -\\tab}\\ls1 b\\par"),
                 "•\ta\n•\tb\n"},
        TextCase{"LevelNumberOverAStaleLetter",
                 listDoc(kDecimal + "{\\listlevel\\levelnfc0\\levelstartat5{\\leveltext\\'02\\'01.;}}",
                         "{\\listtext 1.\\tab}\\ls1 a\\par{\\listtext b.\\tab}\\ls1\\ilvl1 x\\par"
                         "{\\listtext c.\\tab}\\ls1\\ilvl1 y\\par"),
                 "1.\ta\n5.\tx\n6.\ty\n"},
        TextCase{"RestartedOverrideOverWrittenNumbers",
                 listDoc(kDecimal,
                         "{\\listtext 1.\\tab}\\ls1 a\\par{\\listtext 2.\\tab}\\ls1 b\\par"
                         "{\\listtext 3.\\tab}\\ls2 c\\par",
                         "{\\listoverride\\listid1\\listoverridecount1{\\lfolevel\\listoverridestartat"
                         "\\levelstartat1}\\ls2}"),
                 "1.\ta\n2.\tb\n1.\tc\n"},
        TextCase{"ListTextStaysWhereTheTableGivesNothing",
                 listDoc("{\\listlevel\\levelnfc255{\\leveltext\\'00;}}",
                         "{\\listtext 1.\\tab}\\ls1 a\\par{\\listtext 2.\\tab}\\ls9 b\\par"),
                 "1.\ta\n2.\tb\n"}),
    rtftest::caseName);

// A symbol font's bullet bytes, in \\listtext or in the text, are the
// characters the font shows, whatever charset the writer named.
INSTANTIATE_TEST_SUITE_P(
    SymbolFontBullets, Text,
    ::testing::Values(
        TextCase{"SymbolWithCharset2",
                 "{\\rtf1\\ansi{\\fonttbl{\\f1\\fnil\\fcharset2 Symbol;}}{\\listtext\\f1 \\'b7\\tab}x\\par}", "•\tx\n"},
        TextCase{"SymbolWithCharset0",
                 "{\\rtf1\\ansi{\\fonttbl{\\f1\\fnil\\fcharset0 Symbol;}}{\\listtext\\f1 \\'b7\\tab}x\\par}", "•\tx\n"},
        TextCase{
            "OpenSymbol",
            "{\\rtf1\\ansi{\\fonttbl{\\f1\\fnil\\fcharset0 OpenSymbol;}}{\\listtext\\f1 \\'b7\\tab}x\\f1\\'95\\par}",
            "•\tx•\n"},
        TextCase{"Wingdings",
                 "{\\rtf1\\ansi{\\fonttbl{\\f1\\fnil\\fcharset2 Wingdings;}}{\\listtext\\f1 \\'a7\\tab}x\\par}",
                 "▪\tx\n"}),
    rtftest::caseName);

// The level sets bold and size only, while the paragraph's text sets another size and italic. The
// number has to take the first two from the level and keep the italic of the text.
TEST(ListFormat, NumberTakesTheLevelsFormattingOverTheParagraphs)
{
    const auto r = rtftest::read(listDoc("{\\listlevel\\levelnfc1\\levelfollow1{\\leveltext\\'02\\'00.;}\\b\\fs40}",
                                         "\\pard\\ls1\\f0\\fs28\\i text\\par"));
    // Stops the test if the number is missing or spelled otherwise, since the format lookups below
    // search for these very words.
    ASSERT_EQ(r.text(), QString("I. text\n"));
    const auto number = formatOf(*r.doc, "I.");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->fontWeight(), QFont::Bold);
    // \fs counts half-points, so the level's \fs40 is 20 points; the paragraph's \fs28 would have
    // given 14.
    EXPECT_DOUBLE_EQ(number->fontPointSize(), 20.0);
    EXPECT_TRUE(number->fontItalic()); // from the paragraph's text
    // The level's bold must end with the number and not spread to the text after it.
    EXPECT_EQ(formatOf(*r.doc, "text")->fontWeight(), QFont::Normal);
}

TEST(ListFormat, ManyListsStayBounded)
{
    // Far more lists and overrides than any document has: read, and the
    // text around them kept.
    QByteArray lists, overrides, body;
    // Override i + 1 points to list i, so the numbers of \ls start at 1 while the list ids start
    // at 0.
    for (int i = 0; i < 3000; ++i) {
        lists += "{\\list{\\listlevel{\\leveltext\\'02\\'00.;}}\\listid" + QByteArray::number(i) + "}";
        overrides += "{\\listoverride\\listid" + QByteArray::number(i) + "\\ls" + QByteArray::number(i + 1) + "}";
    }
    // Steps of 60 spread the paragraphs over the whole table, from \ls1 to \ls2941, each on a list
    // of its own, so none goes on with another's count.
    for (int i = 0; i < 50; ++i)
        body += "\\pard\\ls" + QByteArray::number(i * 60 + 1) + " p\\par";
    // The space before "end" only closes the last \par and is not text. This paragraph has no
    // \pard, so it still carries \ls2941.
    const auto r = rtftest::read("{\\rtf1\\ansi{\\*\\listtable" + lists + "}{\\*\\listoverridetable" + overrides + "}" +
                                 body + " end\\par}");
    const QStringList lines = r.text().split('\n', Qt::SkipEmptyParts);
    // Fifty paragraphs and the closing one. The text ends with a line break, and skipping empty
    // parts keeps that from counting as one more line.
    ASSERT_EQ(lines.size(), 51);
    // The first paragraph's list is near the start of the table and must give its number.
    EXPECT_EQ(lines.front(), QString("1.\tp"));
    // Expected without a number although \ls2941 still applies to it: an override that far down
    // the table need not count, but the text must not be lost.
    EXPECT_EQ(lines.back(), QString("end"));
}

} // namespace
