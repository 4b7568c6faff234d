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

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

using testing_support::runTool;
using testing_support::ToolRun;

// The parts between the underscores are what the report must give back as examDate, subjId,
// school, room and station; 000123 and 0045 stay text, with their leading zeros.
const QString kStation = QStringLiteral("2026-12-20_1_000123_0045_1");
const QString kFolder = QStringLiteral("Answer_") + kStation;

// True only when the program started, ended by itself within 60 seconds and returned 0, so one
// ASSERT_TRUE covers a missing tool, a crash and a timeout alike.
bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Returns lowercase hex, the form sha256sum prints, so the two can be compared directly. A file
// that cannot be opened gives an empty array, so a missing copy fails the comparison with its
// source.
QByteArray sha256Of(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// The environment of an organiser's Russian session, whatever this machine's.
QProcessEnvironment russian(QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    // LC_ALL overrides LC_MESSAGES and LANG, but gettext looks at LANGUAGE before any of them;
    // left set, it could turn the expected Russian text into another language.
    for (const char* v : {"LANGUAGE", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(v));
    env.insert("LC_ALL", "ru_RU.UTF-8");
    return env;
}

ToolRun answersTool(const QStringList& args) { return runTool(QStringLiteral(ZULT_ANSWERS_PATH), args, russian()); }

// sha256sum -c on a copy's list: its exit status and its output.
std::pair<int, QString> sha256sumCheck(const QString& folder)
{
    // The list holds paths relative to the copy's root, so the check has to run in that folder.
    // Merged channels put the OK and FAILED lines and the warnings into one string, and --strict
    // also fails the check on a malformed line.
    QProcess check;
    check.setWorkingDirectory(folder);
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start("sha256sum", {"--strict", "-c", "zult-answers.sha256"});
    check.waitForFinished(30000);
    return {check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1, QString::fromUtf8(check.readAll())};
}

int modeOf(const QString& path)
{
    // lstat looks at the entry itself, not at what a link points to. The mask drops the file type,
    // so st_mode 0100600 gives 0600; a missing entry gives -1, which equals no mode.
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A parse failure is recorded without ending the test, and the result is then an empty object, in
// which callers can still look things up without crashing.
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
    // A multimap, because one kind can occur several times: a participant recorded in silence
    // gives three entries. size() therefore counts findings, not kinds.
    std::multimap<QString, QString> out;
    for (const QJsonValue& f : report["findings"].toArray())
        out.emplace(f["kind"].toString(), f["path"].toString());
    return out;
}

// Gives each test a fresh station folder, while the encoded signals are shared by a suite. Copy
// and SmallDrive inherit SetUpTestSuite and, as suites of their own, encode a set again. The
// helpers are public because the lambdas in EachFaultIsFlaggedOnItsFile reach them through an
// Answers&, which C++ does not allow for protected members of a base class.
class Answers : public ::testing::Test {
public:
    // The recordings, encoded once: a spoken code, an answer of about 40 s, the
    // same length of headset hiss at -60 dBFS.
    static void SetUpTestSuite()
    {
        signals_ = new QTemporaryDir;
        const QString s = signals_->path();
        ASSERT_TRUE(
            run("espeak-ng", {"-v", "ru", "-w", s + "/sp.wav",
                              QString::fromUtf8("Ноль ноль четыре два. Летом я люблю ездить на море с семьёй.")}));
        // The peak is normalised to -3 dBFS, and the report test relies on it: it wants more than
        // -6, which leaves 3 dB for what the lossy encoding shifts.
        ASSERT_TRUE(run("sox", {s + "/sp.wav", "-r", "44100", "-c", "2", s + "/code.wav", "gain", "-n", "-3"}));
        // repeat 8 adds eight repetitions to the original, so the answer is nine times as long as
        // the code. The report test wants more than 32 s, reached once the spoken code lasts 3.6
        // s: 9 x 3.6 = 32.4.
        ASSERT_TRUE(run("sox", {s + "/code.wav", s + "/answer.wav", "repeat", "8"}));
        // sox's white noise is spread evenly over the full scale, so its RMS is the peak divided
        // by the square root of 3: 0.00173 / 1.732 is about 0.001, the -60 dBFS named above.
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
        // A fatal failure here keeps the test body from running. The station is a subfolder of tmp
        // so that the copy's destination and the configuration can lie beside it, outside the tree
        // being reported.
        ASSERT_TRUE(tmp.isValid());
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
        for (const char* nn : {"00", "19", "20"}) {
            const QString path = file(code, nn);
            // In an ordinary participant the first file holds the short spoken code and the other
            // two the long answer; with another signal all three get that one. QFile::copy refuses
            // to overwrite, so a code cannot be added twice without removing its files first.
            ASSERT_TRUE(QFile::copy(signal(k == 0 && answer == QLatin1String("answer") ? "code" : answer), path));
            // The recording time is set by hand, since a copied file would carry the time of the
            // test run. For minute 10 the files get 1700000600, 1700000620 and 1700000640; they
            // span 40 s, so participants in different minutes do not overlap.
            struct utimbuf t { };
            t.actime = t.modtime = 1700000000 + minute * 60 + k++ * 20;
            ::utime(QFile::encodeName(path).constData(), &t);
        }
    }

    void day()
    {
        // The recording order 1235, 0001, 0042 differs from the order of the codes, so a report
        // sorted by folder name would be noticed.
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
        // The default -1 tells a participant without a variant from one with variant 0, which is a
        // real value here.
        variants << p["variant"].toInt(-1);
        for (const QJsonValue& rec : p["recordings"].toArray()) {
            EXPECT_TRUE(rec["playable"].toBool());
            EXPECT_TRUE(rec["complete"].toBool());
            EXPECT_GT(rec["voicedSeconds"].toDouble(), 2.0) << rec["path"].toString().toStdString();
            EXPECT_GT(rec["peakDbfs"].toDouble(), -6.0);
        }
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
    // Each row damages a complete day through spoil and names the finding that must follow. The
    // exit status is 1 except in the last row, where a short answer is reported but leaves it at
    // 0.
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
             // QFile::copy does not replace an existing file, so the long recording goes first.
             // The spoken code in its place is a whole, playable file, a ninth as long.
             QFile::remove(a.file("0042", "20"));
             QFile::copy(signal("code"), a.file("0042", "20"));
         },
         "short", kFolder + "/0042/0042_20.ogg", 0},
    };
    for (const Case& c : cases) {
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        day();
        c.spoil(*this);
        const ToolRun r = answersTool({"report", "--json", root});
        EXPECT_EQ(r.status, c.status) << c.name;
        const auto found = findingsOf(jsonOf(r));
        // The silent row adds a participant whose three files are all hiss, hence three findings;
        // the other rows touch one entry each. A failure ends the test, so the remaining rows are
        // not tried.
        ASSERT_EQ(found.count(c.kind), c.kind == QLatin1String("silent") ? 3u : 1u) << c.name << "\n"
                                                                                    << r.out.toStdString();
        bool at = false;
        for (auto [it, end] = found.equal_range(c.kind); it != end; ++it)
            at = at || it->second == c.path;
        EXPECT_TRUE(at) << c.name;
        // The total equals the count for the kind, so no second finding came along: a missing
        // file, for one, must not also be called truncated.
        EXPECT_EQ(found.size(), c.kind == QLatin1String("silent") ? 3u : 1u) << c.name << ": nothing else is flagged\n"
                                                                             << r.out.toStdString();
    }
}

// The participants the report lists are exactly the codes the station would
// refuse, a plain file under a code's name included.
TEST_F(Answers, ListsTheCodesTheStationCountsAsUsed)
{
    day();
    // Opening for writing creates an empty plain file. 0077 has the four digits of a code and so
    // counts as used even without a folder; 123 has three and must not be listed.
    QFile(root + "/" + kFolder + "/0077").open(QIODevice::WriteOnly);
    QFile(root + "/" + kFolder + "/123").open(QIODevice::WriteOnly);
    const QJsonObject j = jsonOf(answersTool({"report", "--json", root}));
    std::set<QString> listed;
    for (const QJsonValue& p : j["stations"][0]["participants"].toArray())
        listed.insert(p["code"].toString());
    std::set<QString> used;
    // Goes through all 10000 possible codes. Adding 10000 and dropping the first digit pads with
    // zeros: 42 becomes 10042, then 0042. The rule asked is the one in answerpaths.h, so the test
    // holds no second version of it.
    for (int n = 0; n <= 9999; ++n) {
        const QString code = QString::number(n + 10000).mid(1);
        if (answers::participantCodeUsed(root + "/", kStation, code))
            used.insert(code);
    }
    EXPECT_EQ(listed, used);
    // Pins the actual codes, since two empty sets would also be equal.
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
    m.close();
    ASSERT_EQ(runTool(QStringLiteral(KIMTOOL_PATH), {"pack", m.fileName(), "-o", tmp.filePath("kim.zult")}).status, 0);
    day();
    const QJsonObject j = jsonOf(answersTool({"report", "--json", "--kim", tmp.filePath("kim.zult"), root}));
    // variantByCode is what the code alone asks for, variant what was shown. 1235 and 0001 find
    // their rows 1 and 0; 0042 asks for 2, which these materials lack, so the 0 of 0001 stays.
    // That depends on recording order, in which 0001 comes just before 0042.
    QList<int> shown, wanted;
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
    ToolRun copy(const QStringList& extra = {})
    {
        // mkpath leaves an existing folder as it is, so a second call in a test copies onto what
        // the first one left.
        QDir().mkpath(dest());
        return answersTool(QStringList{"copy"} + extra + QStringList{root, dest()});
    }
};

TEST_F(Copy, CopiesOnlyTheAnswersVerifiedAndListedForSha256sum)
{
    day();
    // The station's modes, private, and one file another tool opened up: the
    // copy keeps each as it is.
    for (const QString& d : {root + "/" + kFolder, participantDir("1235"), participantDir("0001"), participantDir("0042")})
        ::chmod(QFile::encodeName(d).constData(), 0700);
    for (const char* code : {"1235", "0001", "0042"})
        for (const char* nn : {"00", "19", "20"})
            ::chmod(QFile::encodeName(file(code, nn)).constData(), 0600);
    ::chmod(QFile::encodeName(file("0001", "19")).constData(), 0640);
    QFile(root + "/kim.zult").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::copy(signal("code"), root + "/test.ogg"));
    const ToolRun r = copy();
    EXPECT_EQ(r.status, 0) << r.out.toStdString() << r.err.toStdString();
    for (const QString& d : {QString(kFolder), kFolder + "/0042"})
        EXPECT_EQ(modeOf(dest() + "/" + d), 0700) << d.toStdString();
    EXPECT_EQ(modeOf(dest() + "/" + kFolder + "/0042/0042_19.ogg"), 0600);
    // One file with 0640 among those with 0600 shows that the mode is taken from the source and is
    // not one fixed value.
    EXPECT_EQ(modeOf(dest() + "/" + kFolder + "/0001/0001_19.ogg"), 0640);
    EXPECT_EQ(modeOf(dest() + "/zult-answers.sha256"), 0600);
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("Итого: участников 3"))) << "the report ends the copy";
    EXPECT_FALSE(QFile::exists(dest() + "/kim.zult"));
    EXPECT_FALSE(QFile::exists(dest() + "/test.ogg")) << "only when asked";
    for (const char* code : {"1235", "0001", "0042"})
        for (const char* nn : {"00", "19", "20"}) {
            // Compared with the station's files by hash and then by modification time. That time
            // is what participant() sets to mark who was recorded first, so new times on the drive
            // would lose the order.
            const QString there = dest() + "/" + kFolder + "/" + code + "/" + code + "_" + nn + ".ogg";
            EXPECT_EQ(sha256Of(there), sha256Of(file(code, nn)));
            EXPECT_EQ(QFileInfo(there).lastModified(), QFileInfo(file(code, nn)).lastModified())
                << "the recording order must survive the copy";
        }
    const auto [checked, said] = sha256sumCheck(dest());
    EXPECT_EQ(checked, 0) << said.toStdString();
    EXPECT_EQ(said.count(": OK"), 9);

    const ToolRun v = answersTool({"verify", "--json", dest()});
    EXPECT_EQ(v.status, 0) << v.out.toStdString();
    EXPECT_TRUE(findingsOf(jsonOf(v)).empty()) << v.out.toStdString();
    EXPECT_TRUE(jsonOf(v)["copy"].toObject()["whole"].toBool());
    EXPECT_TRUE(answersTool({"verify", dest()})
                    .out.contains(QString::fromUtf8(
                        "Копия полная: все контрольные суммы из списка zult-answers.sha256 совпали (файлов: 9).")));

    // A day with a problem of its own (a silent headset) copies whole: the
    // copy and its check say so with 0, the report lists the problem.
    participant("0077", 30, "hiss");
    // 0077 is new since the first copy, so this run adds it to the same drive. Status 0 from copy
    // and verify says that the files arrived, not that their contents are in order; only report
    // turns the silence into 1.
    const ToolRun withProblem = copy();
    EXPECT_EQ(withProblem.status, 0) << withProblem.out.toStdString();
    EXPECT_TRUE(withProblem.out.contains(QString::fromUtf8("тишина"))) << withProblem.out.toStdString();
    const ToolRun v2 = answersTool({"verify", dest()});
    EXPECT_EQ(v2.status, 0) << v2.out.toStdString();
    EXPECT_TRUE(v2.out.contains(QString::fromUtf8("Копия полная"))) << v2.out.toStdString();
    EXPECT_TRUE(v2.out.contains(QString::fromUtf8("тишина")));
    EXPECT_EQ(answersTool({"report", root}).status, 1) << "the report is where the day's problems count";
    QDir(participantDir("0077")).removeRecursively();

    EXPECT_EQ(copy({"--with-test", "--no-report"}).status, 0);
    EXPECT_EQ(sha256Of(dest() + "/test.ogg"), sha256Of(root + "/test.ogg"));

    // A destination inside the source, the station folder itself or its answers folder, must be
    // refused before a list is written; otherwise the station's data would gain files of the copy.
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
    // The nine files of the first copy are recognised and only the three of 2222 are written, but
    // the list covers both: 9 + 3 = 12.
    ToolRun r = copy({"--json", "--no-report"});
    EXPECT_EQ(r.status, 0);
    const QJsonObject c = jsonOf(r)["copy"].toObject();
    EXPECT_EQ(c["copied"].toInt(), 3);
    EXPECT_EQ(c["alreadyThere"].toInt(), 9);
    EXPECT_EQ(c["manifestFiles"].toInt(), 12);

    const QString changed = dest() + "/" + kFolder + "/0042/0042_19.ogg";
    {
        // Four bytes replaced in the middle leave the length as it was, so a comparison of sizes
        // would not notice. The block closes the file, which writes the change out before it is
        // hashed.
        QFile f(changed);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(f.size() / 2);
        f.write("xxxx");
    }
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

    // A file the list does not name must be reported too; sha256sum -c would pass over it, since
    // it reads only the listed names.
    QFile(dest() + "/" + kFolder + "/0001/extra.ogg").open(QIODevice::WriteOnly);
    EXPECT_EQ(findingsOf(jsonOf(answersTool({"verify", "--json", dest()}))).count("unlisted"), 1u);
}

// Commands run against a small drive: a tmpfs mounted on dest() in a mount
// namespace of their own, so that it vanishes with them whatever happens.
// The script runs in dest() with $Z the program, $ROOT the station folder and
// $OUT a folder beside the drive for what it keeps. Skips without root.
class SmallDrive : public Copy {
protected:
    void SetUp() override
    {
        Copy::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        // The kept output lies outside the mount point: the drive disappears with its namespace,
        // and a full one would have no room for it.
        out = tmp.filePath("out");
        QDir().mkpath(out);
        QDir().mkpath(dest());
    }
    void onDrive(const QString& options, const QString& script)
    {
        QProcess p;
        QProcessEnvironment env = russian();
        env.insert("Z", QStringLiteral(ZULT_ANSWERS_PATH));
        env.insert("ROOT", root);
        env.insert("OUT", out);
        p.setProcessEnvironment(env);
        // After the script, sh takes the next words as $0, $1 and $2: the name sh, the mount
        // options and the mount point. cd comes after the mount, because a shell already standing
        // in the folder would stay in the directory underneath. Private propagation keeps the
        // mount from reaching the rest of the system. Exit 99 means the mount was refused, 98 that
        // the folder could not be entered.
        p.start("unshare", {"-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o \"$1\" tmpfs \"$2\" || exit 99; cd \"$2\" || exit 98; " + script, "sh",
                            options, dest()});
        ASSERT_TRUE(p.waitForFinished(60000));
        if (p.exitCode() == 99)
            GTEST_SKIP() << "this machine does not allow mounting: " << p.readAllStandardError().toStdString();
        // The script's last command decides this status, and in kDriveReport that is an echo, so
        // the tool's own exit codes arrive through the files in out instead.
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    QString kept(const char* name) const
    {
        QFile f(out + "/" + name);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // "<sha256>  ./<path>" lines of every file left on the drive: each one
    // whole (the station's bytes) and none half-written; the count of
    // recordings among them.
    int wholeRecordingsLeft(const QString& listing)
    {
        int whole = 0;
        for (const QString& line : listing.split('\n', Qt::SkipEmptyParts)) {
            // sha256sum puts two spaces between hash and name, and find puts ./ in front of the
            // name; mid(2) drops that, leaving a path that can be looked up below root. Reading
            // from field 1 to the end keeps a name that itself holds two spaces.
            const QString hash = line.section("  ", 0, 0);
            const QString path = line.section("  ", 1).mid(2);
            EXPECT_FALSE(path.contains(".zult-part")) << "a temporary file was left: " << path.toStdString();
            if (path == "zult-answers.sha256")
                continue;
            EXPECT_EQ(hash.toLatin1(), sha256Of(root + "/" + path)) << path.toStdString() << " is not whole";
            ++whole;
        }
        return whole;
    }
    QString out;
};

// Has to follow the copy directly, because its first command saves the exit status before another
// one replaces $?. The results go to $OUT, so that the checks do not alter the drive they look at.
// xargs -r runs nothing when there are no files; without it sha256sum would hash its standard
// input.
const char* kDriveReport =
    "rc=$?; find . -type f | sort | xargs -r sha256sum > \"$OUT/files\"; "
    "sha256sum --strict -c zult-answers.sha256 > \"$OUT/sha256sum\" 2>&1; echo $? > \"$OUT/sha256sum-rc\"; "
    "\"$Z\" verify \"$PWD\" > \"$OUT/verify\"; echo $? > \"$OUT/verify-rc\"; "
    "\"$Z\" verify --json \"$PWD\" > \"$OUT/verify.json\"; echo $rc > \"$OUT/rc\"";

// A drive too small for the day: said before anything is copied, with the
// room needed; the list left there names every file, so it passes nothing.
TEST_F(SmallDrive, TooSmallIsSaidBeforeTheCopyStartsWithTheRoomItNeeds)
{
    day();
    onDrive("size=600k", QStringLiteral("\"$Z\" copy --no-report \"$ROOT\" . > \"$OUT/copy\"; ") + kDriveReport);
    EXPECT_EQ(kept("rc").trimmed(), "1");
    const QString said = kept("copy");
    // A drive of 600k has about 0.6 MB, so the free space must start with 0, while the room needed
    // is left open because it depends on the encoder's output.
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8(
                                       "^КОПИЯ НЕ ЗАКОНЧЕНА: на носителе не хватает места: нужно [0-9]+,[0-9] МБ, "
                                       "свободно 0,[0-9] МБ$"),
                                   QRegularExpression::MultilineOption)
                    .match(said)
                    .hasMatch())
        << said.toStdString();
    EXPECT_EQ(wholeRecordingsLeft(kept("files")), 0) << "nothing copied";
    EXPECT_NE(kept("sha256sum-rc").trimmed(), "0") << kept("sha256sum").toStdString();
    // The list names the whole day although nothing was copied: 3 x 3 = 9 entries, and sha256sum
    // reports a file it cannot open as FAILED.
    EXPECT_EQ(kept("sha256sum").count("FAILED"), 9) << kept("sha256sum").toStdString();
    EXPECT_EQ(kept("verify-rc").trimmed(), "1");
    EXPECT_TRUE(kept("verify").contains(QString::fromUtf8("не скопированы участники (3): "))) << kept("verify").toStdString();
}

// A drive that fills up mid-copy (its inodes run out where the room check
// sees enough bytes), after an earlier copy of the first participant whose
// list passed: the list left now names the whole day, sha256sum -c fails
// on what is missing, and verify names the participant not copied.
TEST_F(SmallDrive, FillingUpMidCopyLeavesNoPassingListAndVerifyNamesWhatIsMissing)
{
    day();
    // A second station folder with only 1235 in it, for the earlier copy. Its path is put into the
    // script as text in place of $1, since inside the shell $1 already holds the mount options.
    // The run for the whole day uses --jobs 1, so that files arrive one after another and the
    // drive fills at a known place.
    const QString early = tmp.filePath("early");
    QDir().mkpath(early + "/" + kFolder + "/1235");
    for (const char* nn : {"00", "19", "20"})
        ASSERT_TRUE(QFile::copy(file("1235", nn), early + "/" + kFolder + "/1235/1235_" + nn + ".ogg"));
    // root, Answer_…, 1235 and its 3 files, the list: 7; then 0001 and its
    // files fit, 0042 does not.
    onDrive("size=20m,nr_inodes=11",
            QStringLiteral("\"$Z\" copy --no-report \"$1\" . > /dev/null && sha256sum --quiet -c zult-answers.sha256 "
                           "|| exit 97; \"$Z\" copy --no-report --jobs 1 \"$ROOT\" . > \"$OUT/copy\"; ")
                    .replace("$1", early) +
                kDriveReport);
    EXPECT_EQ(kept("rc").trimmed(), "1");
    EXPECT_TRUE(kept("copy").startsWith(QString::fromUtf8("КОПИЯ НЕ ЗАКОНЧЕНА: "))) << kept("copy").toStdString();
    EXPECT_TRUE(kept("copy").contains(QString::fromUtf8("кончилось место"))) << kept("copy").toStdString();
    // Three files of 1235 from the earlier copy and three of 0001; they are also the six that
    // sha256sum passes below.
    EXPECT_EQ(wholeRecordingsLeft(kept("files")), 6);
    EXPECT_NE(kept("sha256sum-rc").trimmed(), "0");
    EXPECT_EQ(kept("sha256sum").count(": OK"), 6) << kept("sha256sum").toStdString();
    EXPECT_EQ(kept("sha256sum").count("FAILED"), 3);
    EXPECT_EQ(kept("verify-rc").trimmed(), "1");
    const QJsonObject v = QJsonDocument::fromJson(kept("verify.json").toUtf8()).object();
    EXPECT_FALSE(v["copy"].toObject()["whole"].toBool());
    EXPECT_EQ(v["copy"].toObject()["missingParticipants"].toArray(), QJsonArray{kFolder + "/0042"});
    EXPECT_TRUE(kept("verify").contains(QString::fromUtf8("не скопированы участники (1): 0042 (") + kFolder + ")"))
        << kept("verify").toStdString();
}

// A station file that changes while it is copied (a recording still growing,
// or one rewritten in place) never reaches the drive under its name as a
// state the station no longer has: the copy tries again, then says so.
TEST_F(Copy, AStationFileChangingDuringTheCopyIsNoticed)
{
    // Growing changes the size between two looks at the file. Rewriting in place keeps it at 48
    // MiB, so a check of the length alone would miss it; after the first round even the bytes are
    // the same, and only the modification time still moves.
    for (const bool growing : {true, false}) {
        SCOPED_TRACE(growing ? "growing" : "rewritten in place");
        QDir(root).removeRecursively();
        QDir(dest()).removeRecursively();
        QDir().mkpath(root);
        day();
        // Large enough that reading, writing and reading it back take a while.
        const QString busy = file("0042", "20");
        {
            QFile f(busy);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            const QByteArray block(1 << 20, 'r');
            for (int i = 0; i < 48; ++i)
                f.write(block);
        }
        std::atomic<bool> done{false};
        std::thread writer([&] {
            QFile f(busy);
            if (!f.open(QIODevice::ReadWrite))
                return;
            const QByteArray bit(4096, 'w');
            while (!done) {
                if (growing)
                    f.seek(f.size());
                else
                    f.seek(0);
                f.write(bit);
                // QFile buffers small writes; flushing hands this one to the system, so the copy,
                // a separate process, can meet a change about every millisecond.
                f.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const ToolRun r = copy({"--json", "--no-report", "--jobs", "1"});
        // The writer loops until done is set, so join alone would not return. Both come before the
        // first check, because destroying a thread that was not joined ends the whole test
        // program.
        done = true;
        writer.join();
        EXPECT_EQ(r.status, 1);
        const QJsonObject c = jsonOf(r)["copy"].toObject();
        EXPECT_EQ(c["stoppedAt"].toString(), kFolder + "/0042/0042_20.ogg");
        EXPECT_TRUE(c["error"].toString().contains(QString::fromUtf8("менялся во время копирования")))
            << c["error"].toString().toStdString();
        // Two repeats after the first attempt, three in all, before the tool gives up and names
        // the file.
        EXPECT_EQ(c["copiedAgain"].toInt(), 2);
        EXPECT_FALSE(QFile::exists(dest() + "/" + kFolder + "/0042/0042_20.ogg"));
        EXPECT_NE(sha256sumCheck(dest()).first, 0);
    }
}

TEST_F(Answers, UsageErrorsExitWithTwo)
{
    for (const QStringList& args : {QStringList{}, QStringList{"frobnicate"}, QStringList{"copy"},
                                    QStringList{"verify"}, QStringList{"report", "--jobs", "0", root},
                                    QStringList{"report", "--colour", root}, QStringList{"report", root, root}}) {
        const ToolRun r = answersTool(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8("Использование"))) << r.err.toStdString();
    }
    // Status 2 is kept for a wrong command line; here the arguments are right but the folder is
    // empty, so the answer is 1.
    EXPECT_EQ(answersTool({"report", root}).status, 1) << "no answers folder needs attention";
}

// Help and version before anything else (no folder, launcher or drive is
// looked at), and the messages in the session's language: Russian under a
// Russian locale, English otherwise, the C library's order of variables.
TEST_F(Answers, HelpAndVersionComeFirstAndMessagesFollowTheLocale)
{
    // Only PATH is set, and it leads nowhere, so no helper program can be found through it; with
    // no locale variables the text must be English.
    QProcessEnvironment bare;
    bare.insert("PATH", "/nonexistent");
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"copy", "/nonexistent", "--help"},
                                    QStringList{"report", "-h"}}) {
        const ToolRun r = runTool(QStringLiteral(ZULT_ANSWERS_PATH), args, bare);
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.startsWith("Usage:\n  zult-answers report")) << r.out.toStdString();
        EXPECT_EQ(r.err, QString());
    }
    const ToolRun v = runTool(QStringLiteral(ZULT_ANSWERS_PATH), {"verify", "--version"}, bare);
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(QRegularExpression("^zult-answers \\(zult-station\\) [0-9]+\\.[0-9]+\\.[0-9]+\n$").match(v.out).hasMatch())
        << v.out.toStdString();

    // In the third row LC_ALL=C overrides Russian in both LANG and LANGUAGE, and in the fourth
    // LC_MESSAGES goes before LANG. A language other than these two gets English.
    const struct {
        QStringList env;
        bool russian;
    } cases[] = {
        {{}, false},
        {{"LANG=ru_RU.UTF-8"}, true},
        {{"LC_ALL=C", "LANG=ru_RU.UTF-8", "LANGUAGE=ru"}, false},
        {{"LC_MESSAGES=ru_RU.UTF-8", "LANG=en_GB.UTF-8"}, true},
        {{"LANG=de_DE.UTF-8"}, false},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env = bare;
        for (const QString& e : c.env)
            env.insert(e.section('=', 0, 0), e.section('=', 1));
        const ToolRun r = runTool(QStringLiteral(ZULT_ANSWERS_PATH), {"report", root + "/none"}, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.russian ? QString::fromUtf8("zult-answers: папки %1/none нет\n").arg(root)
                                   : QStringLiteral("zult-answers: there is no folder %1/none\n").arg(root))
            << c.env.join(' ').toStdString();
    }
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
    // Built from nothing, so that this machine's own settings cannot answer instead: the build's
    // packaging folder comes first in PATH, and the variable points at the folder written above.
    // russian() then adds LC_ALL.
    QProcessEnvironment env;
    env.insert("PATH", QStringLiteral(ZULT_BINARY_DIR "/packaging:/usr/bin:/bin"));
    env.insert("ZULT_STATION_CONFIG_DIRS", tmp.filePath("config"));
    const ToolRun r = runTool(QStringLiteral(ZULT_ANSWERS_PATH), {"report", "--brief"}, russian(env));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(root)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("участников 3"))) << r.out.toStdString();
}

} // namespace
