// kimtool render and the document step of kimtool check, run as authors run
// them: the real program on real files.
#include "rtftest.h"
#include "support/kimtool_run.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using testing_support::kimtool;
using testing_support::ToolRun;

// An absolute path fixed at build time, so the tests find the documents from whatever directory
// they are started in.
const QString kCorpus = QStringLiteral(ZULT_SOURCE_DIR "/tests/data/rtf");
// A copy per test process: loading locks the materials file exclusively, as
// the station does, so cases running in parallel must not share one file.
QString demoCopy()
{
    // Both statics are set up on the first call, dir before path because the lambda uses it. Later
    // calls return the same copy, and the folder is removed when the process ends.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("kim.zult"));
        QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), p);
        return p;
    }();
    return path;
}

// A file that cannot be opened gives an empty array, not a failure, so the caller's own checks
// have to notice it.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Render, TextIsWhatTheViewHolds)
{
    // The expected text is not written down: the same bytes are read inside the test process, and
    // the program's output must match that reading exactly.
    for (const QString name : {"lo_task19.rtf", "hand_tables.rtf", "hand_word_cyr1252.rtf"}) {
        const ToolRun r = kimtool({"render", kCorpus + "/" + name, "--text"});
        EXPECT_EQ(r.status, 0) << name.toStdString();
        EXPECT_EQ(r.out, rtftest::read(fileBytes(kCorpus + "/" + name)).text()) << name.toStdString();
    }
}

TEST(Render, PngOfTheStationsSizeOrTheOneAskedFor)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("out.png");
    ToolRun r = kimtool({"render", kCorpus + "/lo_table_merged.rtf", "--png", png});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QImage img(png);
    // Neither --width nor --height was given, so this is the default size.
    EXPECT_EQ(img.size(), QSize(1016, 713));
    // The yellow cell is painted.
    bool yellow = false;
    // Both loop conditions test yellow, so the search stops at the first pixel of exactly that
    // colour.
    for (int y = 0; y < img.height() && !yellow; ++y)
        for (int x = 0; x < img.width() && !yellow; ++x)
            yellow = img.pixelColor(x, y) == QColor(255, 255, 0);
    EXPECT_TRUE(yellow);

    // Writes to the same path as before, so the new size also shows that an existing picture is
    // replaced. No file with the .part suffix may stay beside it.
    r = kimtool({"render", kCorpus + "/lo_task19.rtf", "--png", png, "--width", "400", "--height", "300"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(QImage(png).size(), QSize(400, 300));
    EXPECT_FALSE(QFile::exists(png + ".part"));
}

TEST(Render, FieldOfAVariantInAMaterialsFile)
{
    const QString kDemo = demoCopy();
    // If the demo file was not built there is no copy; stopping here gives a plainer failure than
    // the program's message about a missing file.
    ASSERT_TRUE(QFile::exists(kDemo));
    const ToolRun r = kimtool({"render", kDemo, "--variant", "1", "--field", "t19", "--text"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QString::fromUtf8("Задание 19"))) << r.out.toStdString();
}

// DEMO and CORPUS in args and lastLine stand for paths known only at run time; the test puts the
// real ones in. The name becomes the last part of the test's name, so it must be unique and made
// of letters, digits or underscores.
struct Refusal {
    const char* name;
    QStringList args; // after "render"
    const char* lastLine;
};

class RenderRefuses : public ::testing::TestWithParam<Refusal> { };

TEST_P(RenderRefuses, WithAClearMessage)
{
    QStringList args{"render"};
    const QString kDemo = demoCopy();
    // The argument is taken by value because replace changes the string in place, and the
    // parameter is const.
    for (QString a : GetParam().args)
        args << a.replace("DEMO", kDemo).replace("CORPUS", kCorpus);
    // Only the last line of the error output is compared, so a usage text may come before it. That
    // is why NoOutputChosen expects an indented line: it is the end of the usage text.
    const ToolRun r = kimtool(args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.lastErrLine(),
              QString::fromUtf8(GetParam().lastLine).replace("DEMO", kDemo).replace("CORPUS", kCorpus));
}

// The refusals cover the lookup in a materials file, reading the input, the options and writing
// the output. BadWidth gives 0, one below the smallest width accepted.
INSTANTIATE_TEST_SUITE_P(
    All, RenderRefuses,
    ::testing::Values(
        Refusal{
            "MissingField", {"DEMO", "--variant", "0", "--field", "P99", "--text"}, "complects: Field 'P99' not found"},
        Refusal{"MissingVariant",
                {"DEMO", "--variant", "7", "--field", "T19", "--text"},
                "kimtool render: DEMO has no row for variant 7"},
        Refusal{"MissingFile",
                {"CORPUS/none.rtf", "--text"},
                "kimtool render: cannot read CORPUS/none.rtf: No such file or directory"},
        Refusal{"BadWidth",
                {"CORPUS/lo_task19.rtf", "--png", "x.png", "--width", "0"},
                "kimtool render: --width wants a number of pixels from 1 to 20000"},
        Refusal{"NoOutputChosen",
                {"CORPUS/lo_task19.rtf"},
                "       kimtool render FILE.zult [--stream] --variant N --field NAME (--text | --png OUT.png ...)"},
        Refusal{"UnwritablePng",
                {"CORPUS/lo_task19.rtf", "--png", "/nonexistent-dir/x.png"},
                "kimtool render: cannot write /nonexistent-dir/x.png: No such file or directory"}),
    [](const auto& info) { return info.param.name; });

TEST(Check, ParsesEveryDocument)
{
    // Materials whose T20 of variant 1 is cut off in the middle.
    QTemporaryDir dir;
    QJsonArray variants;
    for (int v = 0; v <= 2; ++v) {
        QJsonObject row{{"VarNo", v}, {"subjid", 1}, {"subjname", "English"}, {"ExamDate", "2026-12-20"}, {"Zone", 1}};
        // The first arg fills %1 with the field's name and the second fills %2 with the variant,
        // so T19 of variant 2 becomes {\rtf1\ansi T19 2\par}.
        for (const char* f : {"Intro", "P19", "T19", "P20", "T20", "TestRTF"})
            row[f] = QJsonObject{{"text", QStringLiteral("{\\rtf1\\ansi %1 %2\\par}").arg(f).arg(v)}};
        // Replaces the document the loop has just stored. Two groups stay open, the outer one and
        // the one begun before \b, which gives the "2 group(s)" in the warning below.
        if (v == 1)
            row["T20"] = QJsonObject{{"text", "{\\rtf1\\ansi{\\b cut off"}};
        variants.append(row);
    }
    const QString manifest = dir.filePath("manifest.json");
    {
        // The inner block closes the file, and so flushes it, before the program reads it from
        // another process.
        QFile f(manifest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"variants", variants}}).toJson());
    }
    const QString zult = dir.filePath("kim.zult");
    ToolRun r = kimtool({"pack", manifest, "-o", zult});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The station shows what it could read: a warning, not a refusal.
    r = kimtool({"check", zult});
    EXPECT_EQ(r.status, 0);
    // The output counts rows from 1, so variant 1 is row 2. The second check shows that the
    // damaged T20 does not spoil the report on T19 in the same row.
    EXPECT_TRUE(r.out.contains("warning  row 2, T20: 2 group(s) not closed: the document is truncated"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("ok       row 2, T19: RTF document")) << r.out.toStdString();
}

} // namespace
