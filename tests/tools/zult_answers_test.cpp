// zult-answers on real recordings in a temporary station folder: OGG files
// made by the real oggenc from sox signals (speech from espeak-ng, hiss for a
// silent headset), and copies to a folder and to a file system that fills up.
#include "station/answerpaths.h"
#include "support/kimtool_run.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <set>

namespace {

using testing_support::runTool;
using testing_support::ToolRun;

// The fields are exam date, subject, school, room and station number, joined by underscores; the
// report test expects 2026-12-20, 1, 000123, 0045 and 1 back from it. kFolder is built from this
// string, so it has to stay below it.
const QString kStation = QStringLiteral("2026-12-20_1_000123_0045_1");
const QString kFolder = QStringLiteral("Answer_") + kStation;

// True only when the program started, ended by itself within 60 seconds and returned 0. Its error
// output goes straight to the test log, so a failing sox or oggenc explains itself there.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Gives an empty result when the file cannot be opened. Comparing a copy with an existing source
// therefore also proves that the copy exists, since an empty hash cannot equal 64 hex digits.
QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

ToolRun answersTool(const QStringList& args) { return runTool(QStringLiteral(ZULT_ANSWERS_PATH), args); }

// A parse error is recorded as a test failure but does not stop the test: the caller goes on with
// an empty object, whose lookups give empty arrays and default values.
QJsonObject jsonOf(const ToolRun& r)
{
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(r.out.toUtf8(), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << r.out.toStdString() << r.err.toStdString();
    return d.object();
}

// kind -> paths of the findings
std::multimap<QString, QString> findingsOf(const QJsonObject& report)
{
    // A multimap, because one fault can yield several findings of the same kind: a silent
    // participant gives three.
    std::multimap<QString, QString> out;
    for (const QJsonValue& f : report["findings"].toArray())
        out.emplace(f["kind"].toString(), f["path"].toString());
    return out;
}

// The encoded signals are shared by a whole suite, while each test gets its own temporary folder
// and builds its station in it. Members are public because the fault cases reach them through an
// Answers reference from inside a derived test class, which protected access would not allow.
class Answers : public ::testing::Test {
public:
    // The recordings, encoded once: a spoken code, an answer of about 40 s, the
    // same length of headset hiss at -60 dBFS.
    static void SetUpTestSuite()
    {
        // Runs once for Answers and again for Copy, which inherits it, so the pointer is filled
        // anew for each suite.
        signals_ = new QTemporaryDir;
        const QString s = signals_->path();
        ASSERT_TRUE(
            run("espeak-ng", {"-v", "ru", "-w", s + "/sp.wav",
                              QString::fromUtf8("Ноль ноль четыре два. Летом я люблю ездить на море с семьёй.")}));
        // Normalising the peak to -3 dBFS is what lets the report test demand more than -6 dBFS
        // after lossy encoding.
        ASSERT_TRUE(run("sox", {s + "/sp.wav", "-r", "44100", "-c", "2", s + "/code.wav", "gain", "-n", "-3"}));
        // Eight repeats after the first pass make nine passes of the spoken code. The result must
        // stay above the 32 seconds that the report test expects of an answer.
        ASSERT_TRUE(run("sox", {s + "/code.wav", s + "/answer.wav", "repeat", "8"}));
        // The volume is a peak value. Uniform noise has an RMS of peak divided by the square root
        // of three, so 0.00173 / 1.732 is about 0.001, which is -60 dBFS.
        ASSERT_TRUE(run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", s + "/hiss.wav", "synth", "40",
                                "whitenoise", "vol", "0.00173"}));
        for (const char* name : {"code", "answer", "hiss"})
            ASSERT_TRUE(run("oggenc", {"-Q", s + "/" + name + ".wav", "-o", s + "/" + name + ".ogg"}));
    }
    static void TearDownTestSuite()
    {
        delete signals_;
        signals_ = nullptr;
    }
    static QString signal(const char* name) { return signals_->filePath(QString::fromLatin1(name) + ".ogg"); }

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // The station is a subfolder, so that a test can put a target drive, a configuration or
        // packed materials beside it without them counting as station contents.
        root = tmp.filePath("station");
        QDir().mkpath(root);
    }

    QString participantDir(const QString& code) const { return root + "/" + kFolder + "/" + code; }
    QString file(const QString& code, const char* nn) const
    {
        return participantDir(code) + "/" + code + "_" + nn + ".ogg";
    }

    // A participant as the station leaves one, recorded at minute `minute`
    // of the day.
    void participant(const QString& code, int minute, const char* answer = "answer")
    {
        QDir().mkpath(participantDir(code));
        int k = 0;
        // The first recording is the short spoken code and the other two are long answers. With
        // another signal, such as "hiss", all three files get that signal, which is why a silent
        // headset gives three findings.
        for (const char* nn : {"00", "19", "20"}) {
            const QString path = file(code, nn);
            // QFile::copy refuses to overwrite, so calling this twice for the same code in one
            // station fails the test.
            ASSERT_TRUE(QFile::copy(signal(k == 0 && answer == QLatin1String("answer") ? "code" : answer), path));
            struct utimbuf t { };
            // Set after the copy, because writing the file stamps it with the current time. The
            // three files lie 20 seconds apart: for minute 20 they are 1200, 1220 and 1240 seconds
            // after the base. The report's order of participants is checked against these times.
            t.actime = t.modtime = 1700000000 + minute * 60 + k++ * 20;
            ::utime(QFile::encodeName(path).constData(), &t);
        }
    }

    // Recording order is deliberately not code order: 1235 comes first, then 0001 and 0042. A
    // report sorted by code would fail the order check. The day holds nine recordings.
    void day()
    {
        participant("1235", 1);
        participant("0001", 10);
        participant("0042", 20);
    }

    QTemporaryDir tmp;
    QString root;
    static inline QTemporaryDir* signals_ = nullptr;
};

TEST_F(Answers, ACompleteDayIsReportedInRecordingOrderWithTheVariantsShown)
{
    day();
    // The materials supply the variants that the report shows for each participant.
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_BINARY_DIR "/demo/kim.zult"), root + "/kim.zult"));
    const ToolRun r = answersTool({"report", "--json", root});
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    const QJsonObject j = jsonOf(r);
    EXPECT_EQ(j["summary"].toObject(),
              (QJsonObject{{"participants", 3}, {"recordings", 9}, {"expected", 9}, {"problems", 0}, {"hints", 0}}));
    const QJsonObject s = j["stations"][0].toObject();
    EXPECT_EQ(
        s["identity"].toObject(),
        (QJsonObject{
            {"examDate", "2026-12-20"}, {"subjId", "1"}, {"school", "000123"}, {"room", "0045"}, {"station", "1"}}));
    QStringList order;
    QList<int> variants;
    for (const QJsonValue& p : s["participants"].toArray()) {
        order << p["code"].toString();
        // The default of -1 keeps a missing variant apart from variant 0, which is a real value
        // here, expected for 0001.
        variants << p["variant"].toInt(-1);
        for (const QJsonValue& rec : p["recordings"].toArray()) {
            EXPECT_TRUE(rec["playable"].toBool());
            EXPECT_TRUE(rec["complete"].toBool());
            // This bound has to hold for the short code recording as well as for the long answers.
            EXPECT_GT(rec["voicedSeconds"].toDouble(), 2.0) << rec["path"].toString().toStdString();
            EXPECT_GT(rec["peakDbfs"].toDouble(), -6.0);
        }
        // Index 1 is the _19 recording, the first of the two long ones.
        EXPECT_GT(p["recordings"][1]["seconds"].toDouble(), 32.0);
    }
    EXPECT_EQ(order, (QStringList{"1235", "0001", "0042"}));
    EXPECT_EQ(variants, (QList<int>{1, 0, 2}));

    const ToolRun text = answersTool({"report", root});
    EXPECT_TRUE(
        text.out.contains(QString::fromUtf8("дата 2026-12-20, предмет 1, школа 000123, аудитория 0045, станция 1")))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QString::fromUtf8("Итого: участников 3, записей 9 из 9, проблем 0, подсказок 0.")));
}

// Each fault of a trial day, alone in an otherwise complete day.
TEST_F(Answers, EachFaultIsFlaggedOnItsFile)
{
    // Each case damages a complete day through spoil, then names the expected finding, its path
    // relative to the station folder and the exit status. The short answer is the one case with
    // status 0: it is flagged, but does not make the report fail.
    struct Case {
        const char* name;
        std::function<void(Answers&)> spoil;
        const char* kind;
        QString path;
        int status;
    } cases[] = {
        {"missing _20", [](Answers& a) { QFile::remove(a.file("0042", "20")); }, "missing",
         kFolder + "/0042/0042_20.ogg", 1},
        {"cut at half its bytes",
         [](Answers& a) {
             // Half of a real OGG file still begins with valid headers, so it differs from the
             // file of plain x bytes below, which cannot be decoded at all.
             QFile f(a.file("0042", "19"));
             f.resize(f.size() / 2);
         },
         "truncated", kFolder + "/0042/0042_19.ogg", 1},
        {"zero length", [](Answers& a) { QFile(a.file("0042", "00")).resize(0); }, "empty",
         kFolder + "/0042/0042_00.ogg", 1},
        {"not an OGG file",
         [](Answers& a) {
             QFile f(a.file("0042", "20"));
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(QByteArray(5000, 'x'));
         },
         "unplayable", kFolder + "/0042/0042_20.ogg", 1},
        {"silent headset", [](Answers& a) { a.participant("0077", 30, "hiss"); }, "silent",
         kFolder + "/0077/0077_19.ogg", 1},
        {"stray file", [](Answers& a) { QFile(a.participantDir("0042") + "/notes.txt").open(QIODevice::WriteOnly); },
         "stray", kFolder + "/0042/notes.txt", 1},
        {"left by a copy that was cut off",
         [](Answers& a) { QFile::copy(signal("code"), a.participantDir("0042") + "/.0042_19.ogg.zult-part"); },
         "partial-copy", kFolder + "/0042/.0042_19.ogg.zult-part", 1},
        {"stray folder", [](Answers& a) { QDir().mkpath(a.root + "/" + kFolder + "/copy"); }, "stray",
         kFolder + "/copy", 1},
        {"answer much shorter than its period",
         [](Answers& a) {
             // The old answer has to go first, since the copy would not replace it. The spoken
             // code is then a whole, audible recording that is merely too brief for an answer.
             QFile::remove(a.file("0042", "20"));
             QFile::copy(signal("code"), a.file("0042", "20"));
         },
         "short", kFolder + "/0042/0042_20.ogg", 0},
    };
    for (const Case& c : cases) {
        // The station is rebuilt for each case, so that one fault cannot show up in the next.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        day();
        c.spoil(*this);
        const ToolRun r = answersTool({"report", "--json", root});
        EXPECT_EQ(r.status, c.status) << c.name;
        const auto found = findingsOf(jsonOf(r));
        // A wrong count ends the whole test here, so the cases after it do not run.
        ASSERT_EQ(found.count(c.kind), c.kind == QLatin1String("silent") ? 3u : 1u) << c.name << "\n"
                                                                                    << r.out.toStdString();
        bool at = false;
        // The three silent findings share one kind, so the expected path may be any of them.
        for (auto [it, end] = found.equal_range(c.kind); it != end; ++it)
            at = at || it->second == c.path;
        EXPECT_TRUE(at) << c.name;
        // The total equals the count for the expected kind, so a cut file, for example, must not
        // be reported as short too.
        EXPECT_EQ(found.size(), c.kind == QLatin1String("silent") ? 3u : 1u) << c.name << ": nothing else is flagged\n"
                                                                             << r.out.toStdString();
    }
}

// The participants the report lists are exactly the codes the station would
// refuse, a plain file under a code's name included.
TEST_F(Answers, ListsTheCodesTheStationCountsAsUsed)
{
    day();
    // Two plain files instead of folders: 0077 has the four digits of a code and must count as
    // used, 123 has three and must not.
    QFile(root + "/" + kFolder + "/0077").open(QIODevice::WriteOnly);
    QFile(root + "/" + kFolder + "/123").open(QIODevice::WriteOnly);
    const QJsonObject j = jsonOf(answersTool({"report", "--json", root}));
    std::set<QString> listed;
    for (const QJsonValue& p : j["stations"][0]["participants"].toArray())
        listed.insert(p["code"].toString());
    std::set<QString> used;
    for (int n = 0; n <= 9999; ++n) {
        // Pads to four digits: 42 becomes 10042, and dropping the first character leaves 0042.
        const QString code = QString::number(n + 10000).mid(1);
        if (answers::participantCodeUsed(root + "/", kStation, code))
            used.insert(code);
    }
    EXPECT_EQ(listed, used);
    // Pins the actual codes, since the comparison above would also hold if both sets were empty.
    EXPECT_EQ(listed, (std::set<QString>{"0001", "0042", "0077", "1235"}));
}

TEST_F(Answers, VariantsFollowTheStationsSelectionWhenARowIsMissing)
{
    // Materials with variants 0 and 1 only: an even code keeps the row of
    // the participant before.
    QJsonArray variants;
    for (int v : {0, 1}) {
        QJsonObject o{{"VarNo", v}, {"subjid", 1}, {"subjname", "English"}, {"ExamDate", "2026-12-20"}, {"Zone", 1}};
        for (const char* f : {"Intro", "P19", "T19", "P20", "T20", "TestRTF"})
            o.insert(f, QJsonObject{{"text", "{\\rtf1 x}"}});
        variants.append(o);
    }
    QFile m(tmp.filePath("m.json"));
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.write(QJsonDocument(QJsonObject{{"variants", variants}}).toJson());
    // Closing writes out the buffered JSON before kimtool reads the file.
    m.close();
    ASSERT_EQ(runTool(QStringLiteral(KIMTOOL_PATH), {"pack", m.fileName(), "-o", tmp.filePath("kim.zult")}).status, 0);
    day();
    const QJsonObject j = jsonOf(answersTool({"report", "--json", "--kim", tmp.filePath("kim.zult"), root}));
    QList<int> shown, wanted;
    // variantByCode is what the code asks for, variant is what was shown. 0042 asks for 2, which
    // has no row, so the 0 of 0001, recorded just before it, stays.
    for (const QJsonValue& p : j["stations"][0]["participants"].toArray()) {
        shown << p["variant"].toInt(-1);
        wanted << p["variantByCode"].toInt(-1);
    }
    EXPECT_EQ(wanted, (QList<int>{1, 0, 2}));
    EXPECT_EQ(shown, (QList<int>{1, 0, 0}));
}

class Copy : public Answers {
protected:
    QString dest() const { return tmp.filePath("drive"); }
    // Safe to call repeatedly in one test: mkpath succeeds on an existing folder, so later calls
    // copy onto what the earlier ones left.
    ToolRun copy(const QStringList& extra = {})
    {
        QDir().mkpath(dest());
        return answersTool(QStringList{"copy"} + extra + QStringList{root, dest()});
    }
};

TEST_F(Copy, CopiesOnlyTheAnswersVerifiedAndListedForSha256sum)
{
    day();
    // An empty materials file and a test recording lie in the station folder to show that neither
    // is taken along by default.
    QFile(root + "/kim.zult").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::copy(signal("code"), root + "/test.ogg"));
    const ToolRun r = copy();
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("Итого: участников 3"))) << "the report ends the copy";
    EXPECT_FALSE(QFile::exists(dest() + "/kim.zult"));
    EXPECT_FALSE(QFile::exists(dest() + "/test.ogg")) << "only when asked";
    for (const char* code : {"1235", "0001", "0042"})
        for (const char* nn : {"00", "19", "20"}) {
            const QString there = dest() + "/" + kFolder + "/" + code + "/" + code + "_" + nn + ".ogg";
            EXPECT_EQ(sha256Of(there), sha256Of(file(code, nn)));
            EXPECT_EQ(QFileInfo(there).lastModified(), QFileInfo(file(code, nn)).lastModified())
                << "the recording order must survive the copy";
        }
    QProcess check;
    // The list names its files relative to the drive, so sha256sum has to run there. With --strict
    // a malformed line also fails the check.
    check.setWorkingDirectory(dest());
    check.start("sha256sum", {"--strict", "-c", "zult-answers.sha256"});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
    // The exit code alone would not reveal a list that is too short, so the nine confirmed files
    // are counted.
    EXPECT_EQ(QString::fromUtf8(check.readAllStandardOutput()).count(": OK"), 9);

    const ToolRun v = answersTool({"verify", "--json", dest()});
    EXPECT_EQ(v.status, 0) << v.out.toStdString();
    EXPECT_TRUE(findingsOf(jsonOf(v)).empty()) << v.out.toStdString();

    EXPECT_EQ(copy({"--with-test", "--no-report"}).status, 0);
    EXPECT_EQ(sha256Of(dest() + "/test.ogg"), sha256Of(root + "/test.ogg"));

    // Neither the station folder nor the answers folder inside it may be the target of its own
    // copy.
    for (const QString& into : {root, root + "/" + kFolder}) {
        const ToolRun self = answersTool({"copy", "--no-report", root, into});
        EXPECT_EQ(self.status, 1) << into.toStdString();
        EXPECT_FALSE(QFile::exists(into + "/zult-answers.sha256")) << "nothing is written into the station's folder";
    }
}

TEST_F(Copy, ASecondCopyAddsTheNewParticipantAndRefusesAChangedFile)
{
    day();
    ASSERT_EQ(copy({"--no-report"}).status, 0);
    participant("2222", 40);
    ToolRun r = copy({"--json", "--no-report"});
    EXPECT_EQ(r.status, 0);
    const QJsonObject c = jsonOf(r)["copy"].toObject();
    // The new participant brings three files, the nine from the first copy are recognised, and the
    // list covers all 12.
    EXPECT_EQ(c["copied"].toInt(), 3);
    EXPECT_EQ(c["alreadyThere"].toInt(), 9);
    EXPECT_EQ(c["manifestFiles"].toInt(), 12);

    const QString changed = dest() + "/" + kFolder + "/0042/0042_19.ogg";
    {
        // ReadWrite does not truncate, so four bytes change in the middle while the length stays
        // the same. The contents have to be compared to notice it.
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        f.write("xxxx");
    }
    // Taken after the block above has closed the file, so the hash covers the changed bytes.
    const QByteArray before = sha256Of(changed);
    const ToolRun v = answersTool({"verify", "--json", dest()});
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(findingsOf(jsonOf(v)).count("checksum"), 1u) << v.out.toStdString();

    participant("3333", 50);
    r = copy({"--no-report"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("другой файл с этим именем"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(kFolder + "/0042/0042_19.ogg"));
    EXPECT_EQ(sha256Of(changed), before) << "never overwritten";

    // The checksum finding from the changed file is still present at this point, so only the
    // unlisted kind is counted.
    QFile(dest() + "/" + kFolder + "/0001/extra.ogg").open(QIODevice::WriteOnly);
    EXPECT_EQ(findingsOf(jsonOf(answersTool({"verify", "--json", dest()}))).count("unlisted"), 1u);
}

// A drive that fills up mid-copy: a small tmpfs, mounted in a mount namespace
// of its own so that it vanishes with the test. Inside, after the copy, the
// checksums of every file left on it are listed.
TEST_F(Copy, AFullDriveLeavesNoIncompleteFileUnderItsName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    day();
    QDir().mkpath(dest());
    QProcess p;
    // After the script come its arguments: sh is $0, the drive $1, the tool $2 and the station $3,
    // which spares quoting the paths. The tool's status is kept in rc because the listing would
    // replace it. The listing has to run inside, as the mount is gone once the shell ends, and
    // goes to the error stream to stay apart from the report. Status 99 means the mount itself
    // failed.
    p.start("unshare",
            {"-m", "--propagation", "private", "sh", "-c",
             "mount -t tmpfs -o size=600k tmpfs \"$1\" || exit 99; \"$2\" copy --no-report \"$3\" \"$1\"; rc=$?; "
             "cd \"$1\" && find . -type f | sort | xargs -r sha256sum >&2; exit $rc",
             "sh", dest(), QStringLiteral(ZULT_ANSWERS_PATH), root});
    ASSERT_TRUE(p.waitForFinished(60000));
    if (p.exitCode() == 99)
        GTEST_SKIP() << "this machine does not allow mounting: " << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QString::fromUtf8("КОПИЯ НЕ ЗАКОНЧЕНА: на носителе кончилось место")))
        << out.toStdString();
    int whole = 0;
    for (const QString& line : err.split('\n', Qt::SkipEmptyParts)) {
        // Keeps lines made of 64 hex digits, two spaces and a path starting with ./, which is how
        // sha256sum prints what find passes to it.
        if (!QRegularExpression("^[0-9a-f]{64}  \\./").match(line).hasMatch())
            continue; // the copy's own lines
        const QString hash = line.section("  ", 0, 0);
        // Dropping the leading ./ leaves a path that is valid below the station folder too, so the
        // original can be hashed for comparison.
        const QString path = line.section("  ", 1).mid(2);
        EXPECT_FALSE(path.contains(".zult-part")) << "a temporary file was left: " << path.toStdString();
        if (path == "zult-answers.sha256")
            continue;
        EXPECT_EQ(hash.toLatin1(), sha256Of(root + "/" + path)) << path.toStdString() << " is not whole";
        ++whole;
    }
    // Some files must have fitted and some not; otherwise the drive never filled up midway and the
    // checks above prove little.
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, 9);
}

TEST_F(Answers, UsageErrorsExitWithTwo)
{
    // In turn: no command, an unknown one, copy and verify without folders, zero jobs, an unknown
    // option and one folder too many.
    for (const QStringList& args : {QStringList{}, QStringList{"frobnicate"}, QStringList{"copy"},
                                    QStringList{"verify"}, QStringList{"report", "--jobs", "0", root},
                                    QStringList{"report", "--colour", root}, QStringList{"report", root, root}}) {
        const ToolRun r = answersTool(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8("Использование"))) << r.err.toStdString();
    }
    // The counterpart to the usage errors: the call is well formed and the folder exists, but it
    // is empty, so the status is 1 and not 2.
    EXPECT_EQ(answersTool({"report", root}).status, 1) << "no answers folder needs attention";
}

// Without a folder it reports on the one the launcher is configured for.
TEST_F(Answers, DefaultsToTheConfiguredStationFolder)
{
    day();
    QDir().mkpath(tmp.filePath("config"));
    QFile cfg(tmp.filePath("config/station-dir"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(root.toUtf8() + "\n");
    cfg.close();
    // Starts empty and receives just these two variables. The build's packaging folder comes first
    // in PATH, so its programs are found before installed ones of the same name.
    QProcessEnvironment env;
    env.insert("PATH", QStringLiteral(ZULT_BINARY_DIR "/packaging:/usr/bin:/bin"));
    env.insert("ZULT_STATION_CONFIG_DIRS", tmp.filePath("config"));
    const ToolRun r = runTool(QStringLiteral(ZULT_ANSWERS_PATH), {"report", "--brief"}, env);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // No folder was passed on the command line, so the path in the output must have come from the
    // configuration.
    EXPECT_TRUE(r.out.contains(root)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("участников 3"))) << r.out.toStdString();
}

} // namespace
