// Start-up judges documents by a byte scan: its run is a bound from above of
// what the reader really makes (never less, or start-up would pass a text it
// cannot lay out), and "no boxes" must mean the reader draws none. Asked of
// RTF built to hide runs from a scan, and of every real document we keep.
#include "rtf/bytescan.h"
#include "rtf/rtfreader.h"
#include "station/materialscheck.h"

#include <QDir>
#include <QFile>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

int readerBoxes(const QByteArray& rtf)
{
    QTextDocument doc;
    return rtf::RtfReader::read(rtf, &doc).pictureBoxes;
}

void expectSound(const QByteArray& rtf, const std::string& what)
{
    const rtf::ByteScan scan = rtf::ScanDocumentBytes(rtf);
    const qsizetype exact = station::DocumentLongestRun(rtf);
    if (scan.runBound != rtf::ByteScan::kUnbounded) {
        EXPECT_GE(scan.runBound, exact) << what;
    }
    if (!scan.mayShowBoxes) {
        EXPECT_EQ(readerBoxes(rtf), 0) << what;
    }
}

} // namespace

// Each joins two halves into one unbroken run for the reader, with a space
// or a line end between them in the bytes that is not one in the text.
TEST(ByteScan, NeverCountsLessThanTheReaderShowsUnbroken)
{
    const QByteArray a(600, 'a'), b(600, 'b');
    const QByteArray cases[] = {
        "{\\rtf1\\ansi " + a + "\\b " + b + "}",                          // a control word's delimiter
        "{\\rtf1\\ansi " + a + "\r\n" + b + "}",                          // a line end in the file
        "{\\rtf1\\ansi " + a + "\\u1040  " + b + "}",                     // a \u's fallback is a space
        "{\\rtf1\\ansi\\uc2 " + a + "\\u1040 \\'20 " + b + "}",            // two fallback bytes
        "{\\rtf1\\ansi " + a + "{\\v  hidden }" + b + "}",                // hidden text
        "{\\rtf1\\ansi " + a + "\\v  x \\v0 " + b + "}",                  // hidden, then shown again
        "{\\rtf1\\ansi " + a + "{\\*\\unknowndest  x y }" + b + "}",      // a skipped destination
        "{\\rtf1\\ansi " + a + "{\\field{\\*\\fldinst  HYPERLINK x}{\\fldrslt  l i n k}}" + b + "}",
        "{\\rtf1\\ansi " + a + "{\\upr{ x y }{\\*\\ud{ x y }}}" + b + "}", // the Unicode copy of a text
        "{\\rtf1\\ansi " + a + "{\\*\\shppict{\\pict\\pngblip 00}}" + b + "}",
        "{\\rtf1\\ansi " + a + "\\emdash\\endash\\bullet\\~" + b + "}",
        "{\\rtf1\\ansi " + a + "\\chftn " + b + "}",
        "{\\rtf1\\ansi " + a + "{\\footnote\\pard  note text}" + b + "}",
        "{\\rtf1\\ansi " + a + "{\\listtext 1.}" + b + "}",
        "{\\rtf1\\ansi " + a + "\\bin3 x y" + b + "}",
        "{\\rtf1\\ansi " + a + "}} " + b + "}", // a '}' too many
        "{\\rtf1\\ansi{\\*\\listtable{\\list\\listid1{\\listlevel\\levelnfc0{\\leveltext\\'0b"
        "LongLabel\\'00;}{\\levelnumbers\\'0a;}}}}{\\*\\listoverridetable{\\listoverride\\listid1\\ls1}}"
        "\\pard\\ls1 " +
            a + "\\par}", // a label made from the list table
        "\xEF\xBB\xBF{\\rtf1\\ansi " + a + "}",
        a + " " + b, // not RTF at all
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\trowd\\cellx3000\\cellx6000\\pard\\intbl " + a + "\\cell " + b +
            "\\cell\\row}",
    };
    for (const QByteArray& rtf : cases)
        expectSound(rtf, rtf.left(40).toStdString());
}

// Documents thrown together from the pieces that could mislead a scan, a
// fixed seed so that a failure comes back: the bound holds on every one.
TEST(ByteScan, HoldsOnDocumentsMadeOfMisleadingPieces)
{
    const char* const pieces[] = {
        " ", "  ", "\\b ", "\\b0 ", "\\v ", "\\v0 ", "\\par ", "\\line ", "\\tab ",
        "\\u1040 ", "\\u1041?", "\\uc0 ", "\\uc2 ", "\\'e0", "\\'20", "\\~", "\\-", "\\_", "\\\r\n", "\r\n",
        "{", "}", "{\\*\\foo x ", "{\\fldrslt ", "{\\*\\fldinst A B}", "{\\pict\\wmetafile8 00}",
        "{\\pict\\pngblip 00}", "{\\*\\shppict{\\pict\\emfblip 00}}", "{\\nonshppict{\\pict\\wmetafile8 0}}",
        "{\\upr{a b}{\\*\\ud{c d}}}", "\\emdash", "\\bullet ", "\\cell ", "\\row ", "\\bin2 {}", "{\\fonttbl ",
        "\\f0 ", "\\chftn ", "{\\footnote x y}", "\\pard ", "{\\listtext 1.\\tab}", "\\trowd\\cellx100 ",
    };
    const int n = int(sizeof(pieces) / sizeof(pieces[0]));
    quint32 seed = 20261220;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int doc = 0; doc < 400; ++doc) {
        QByteArray rtf = "{\\rtf1\\ansi ";
        const int count = 20 + int(next() % 200);
        // Long letters between the pieces, so that a break the scan wrongly
        // takes for one costs more than the words it over-counts.
        for (int i = 0; i < count; ++i)
            rtf += next() % 2 ? QByteArray(150, 'a') : QByteArray(pieces[next() % unsigned(n)]);
        expectSound(rtf + "}", rtf.toStdString());
    }
}

// And on every real document the tests and the demo hold.
TEST(ByteScan, IsABoundOfTheReaderOnRealDocuments)
{
    int files = 0;
    for (const char* dir : {"/tests/data/rtf", "/tests/data/rtf/crashers", "/demo/documents"}) {
        QDir d(QStringLiteral(ZULT_SOURCE_DIR) + QLatin1String(dir));
        for (const QString& name : d.entryList({"*.rtf"}, QDir::Files)) {
            QFile f(d.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            expectSound(f.readAll(), name.toStdString());
            ++files;
        }
    }
    EXPECT_GT(files, 10) << "the documents were not found";
}

// Where it matters, the scan is close enough that start-up reads nothing:
// text and pictures as word processors write them stay far below the limit.
TEST(ByteScan, WordProcessorTextNeedsNoReading)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}"
                     "{\\*\\themedata 504b0304";
    rtf += QByteArray(20000, '0') + "}\\pard\\f0\\fs28 ";
    for (int i = 0; i < 200; ++i)
        rtf += "\\'c7\\'e0\\'e4\\'e0\\'ed\\'e8\\'e5 {\\b\\insrsid1 text} ";
    rtf += "{\\*\\shppict{\\pict\\pngblip\\picwgoal600\\pichgoal600 " + QByteArray(40000, 'f') +
           "}}{\\nonshppict{\\pict\\wmetafile8 " + QByteArray(40000, '0') + "}}\\par}";
    const rtf::ByteScan scan = rtf::ScanDocumentBytes(rtf);
    EXPECT_TRUE(scan.isRtf);
    EXPECT_LE(scan.runBound, 100);
    EXPECT_FALSE(scan.mayShowBoxes) << "the metafile copy is never shown";

    EXPECT_TRUE(rtf::ScanDocumentBytes("{\\rtf1 {\\pict\\wmetafile8 00}}").mayShowBoxes);
    EXPECT_TRUE(rtf::ScanDocumentBytes("{\\rtf1 {\\pict\\picw10 00}}").mayShowBoxes) << "no format: a box";
    EXPECT_FALSE(rtf::ScanDocumentBytes("plain").isRtf);
}
