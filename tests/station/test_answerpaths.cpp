#include "station/answerpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace answers;

namespace {
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}
} // namespace

TEST(StationId, PiecesArePaddedAsTypedNumbersAndJoined)
{
    struct Case {
        QString date;
        QString subj;
        QString login, room, station;
        std::optional<QString> want;
    } cases[] = {
        {"20.05.2018", "3", "123", "45", "2", QString("20.05.2018_3_000123_0045_2")},
        {"20.05.2018", "3", "0123", "45", "2", QString("20.05.2018_3_000123_0045_2")},
        {"20.05.2018", "3", "000123", "0045", "2", QString("20.05.2018_3_000123_0045_2")},
        {"20.05.2018", "11", "999999", "9999", "9", QString("20.05.2018_11_999999_9999_9")},
        {"20.05.2018", "0", "0", "0", "0", QString("20.05.2018_0_000000_0000_0")},
        // The date goes in as stored, spaces and marks included.
        {"20 мая 2018", "3", "1", "1", "1", QString("20 мая 2018_3_000001_0001_1")},
        {"2018-05-20", "3", "1", "1", "1", QString("2018-05-20_3_000001_0001_1")},
        // Pieces that are not what the equipment check lets through.
        {"20.05.2018", "3", "", "45", "2", std::nullopt},
        {"20.05.2018", "3", "1234567", "45", "2", std::nullopt},
        {"20.05.2018", "3", "12a", "45", "2", std::nullopt},
        {"20.05.2018", "3", "-12", "45", "2", std::nullopt},
        {"20.05.2018", "3", "123", "12345", "2", std::nullopt},
        {"20.05.2018", "3", "123", "", "2", std::nullopt},
        {"20.05.2018", "3", "123", "45", "", std::nullopt},
        {"20.05.2018", "3", "123", "45", "12", std::nullopt},
        {"20.05.2018", "3", "١٢٣", "45", "2", std::nullopt}, // digits, but not ASCII ones
        // Dates that would add a folder level or leave the working directory.
        {"20/05/2018", "3", "123", "45", "2", std::nullopt},
        {"20\\05\\2018", "3", "123", "45", "2", std::nullopt},
        {"C:2018", "3", "123", "45", "2", std::nullopt},
        // Inside "Answer_…_3_…" an empty date or dots still make one valid name.
        {"..", "3", "123", "45", "2", QString(".._3_000123_0045_2")},
        {"", "3", "123", "45", "2", QString("_3_000123_0045_2")},
        // The subject goes in as its text: a value beyond 32 bits as well.
        {"20.05.2018", "4294967296", "1", "1", "1", QString("20.05.2018_4294967296_000001_0001_1")},
        // A subject stored as text is held to the same rule as the date.
        {"20.05.2018", "англ/нем", "123", "45", "2", std::nullopt},
        {"20.05.2018", "..\\..\\x", "123", "45", "2", std::nullopt},
        {"20.05.2018", "D:", "123", "45", "2", std::nullopt},
        {"20.05.2018", "англ.", "123", "45", "2", QString("20.05.2018_англ._000123_0045_2")},
    };
    for (const auto& c : cases) {
        const auto got = composeStationId(c.date, c.subj, c.login, c.room, c.station);
        EXPECT_EQ(got, c.want) << c.date.toStdString() << " / " << c.login.toStdString() << " / "
                               << c.room.toStdString() << " / " << c.station.toStdString();
    }
}

// Each piece the materials give, the date and the subject alike, must stand
// inside one folder name; the check says which one is in the way.
TEST(StationId, DateAndSubjectMustStandInsideOneFolderName)
{
    struct Case {
        QString date, subj;
        FolderNameFault fault;
        MaterialsPiece piece;
        QChar character;
    } cases[] = {
        {"20.05.2018", "3", FolderNameFault::None, MaterialsPiece::ExamDate, QChar()},
        {"20/05/2018", "3", FolderNameFault::ForbiddenCharacter, MaterialsPiece::ExamDate, u'/'},
        {"20.05.2018", "3/4", FolderNameFault::ForbiddenCharacter, MaterialsPiece::SubjId, u'/'},
        {"20.05.2018", "a\\b", FolderNameFault::ForbiddenCharacter, MaterialsPiece::SubjId, u'\\'},
        {"20.05.2018", QString("a") + QChar(0x0a), FolderNameFault::ControlCharacter, MaterialsPiece::SubjId,
         QChar(0x0a)},
        // Both in the way: the date is named first, as it stands first.
        {"20:05", "3/4", FolderNameFault::ForbiddenCharacter, MaterialsPiece::ExamDate, u':'},
        {"20.05.2018", QString(300, u'7'), FolderNameFault::TooLong, MaterialsPiece::SubjId, QChar()},
        {QString(300, u'7'), "3", FolderNameFault::TooLong, MaterialsPiece::ExamDate, QChar()},
    };
    for (const Case& c : cases) {
        const MaterialsPiecesCheck got = checkMaterialsPieces(c.date, c.subj);
        EXPECT_EQ(got.fault, c.fault) << c.date.toStdString() << " / " << c.subj.toStdString();
        if (c.fault != FolderNameFault::None) {
            EXPECT_EQ(got.piece, c.piece) << c.date.toStdString() << " / " << c.subj.toStdString();
            EXPECT_EQ(got.character, c.character) << c.date.toStdString() << " / " << c.subj.toStdString();
        }
        EXPECT_EQ(composeStationId(c.date, c.subj, "1", "1", "1").has_value(), c.fault == FolderNameFault::None);
    }
    for (const char* bad : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
        EXPECT_EQ(checkFolderNamePiece(QString::fromUtf8(bad)).fault, FolderNameFault::ForbiddenCharacter) << bad;
}

TEST(StationId, DateMustStandInsideOneFolderName)
{
    for (const char* bad : {"a\\b", "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
        EXPECT_FALSE(materialsPiecesFitFolderName(QString::fromUtf8(bad), "3")) << bad;
    EXPECT_FALSE(materialsPiecesFitFolderName(QString("20.05") + QChar(0x0a) + "2018", "3"));
    EXPECT_FALSE(materialsPiecesFitFolderName(QString("20.05") + QChar(0x09) + "2018", "3"));
    EXPECT_FALSE(materialsPiecesFitFolderName(QString("20.05") + QChar(0) + "2018", "3"));
    for (const char* good :
         {"20.05.2018", "20-05-2018", "20 05 2018", "2018.05.20.", "ноябрь", "", ".", "...", "a\x7f"})
        EXPECT_TRUE(materialsPiecesFitFolderName(QString::fromUtf8(good), "3")) << good;
}

// "Answer_" + date + "_" + subject + "_000000_0000_0" must fit 255 bytes and
// 255 UTF-16 units, whatever identity is typed.
TEST(StationId, WholeFolderNameMustFitTheDisk)
{
    const int fixed = QString("Answer__3_000000_0000_0").size(); // 23 around the date
    struct Case {
        QString date;
        bool fits;
    } cases[] = {
        {QString(255 - fixed, u'9'), true},
        {QString(256 - fixed, u'9'), false},
        {QString((255 - fixed) / 2, QChar(0x0436)), true}, // "ж": two bytes each
        {QString((255 - fixed) / 2 + 1, QChar(0x0436)), false},
        {QString(200, QChar(0x0436)), false}, // 200 Cyrillic letters: 423 bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(materialsPiecesFitFolderName(c.date, "3"), c.fits) << c.date.size();
        EXPECT_EQ(composeStationId(c.date, "3", "123", "45", "2").has_value(), c.fits) << c.date.size();
    }
    EXPECT_EQ(checkMaterialsPieces(QString(200, QChar(0x0436)), "3").fault, FolderNameFault::TooLong);
    // The subject's text counts too.
    const QString date(255 - fixed, u'9');
    EXPECT_FALSE(materialsPiecesFitFolderName(date, "33"));
    // Four-byte characters: 58 make the name exactly 255 bytes.
    QString wide;
    for (int i = 0; i < 58; ++i)
        wide += QString::fromUcs4(U"\U0001F600", 1);
    EXPECT_TRUE(materialsPiecesFitFolderName(wide, "3"));
    EXPECT_FALSE(materialsPiecesFitFolderName(wide + QString::fromUcs4(U"\U0001F600", 1), "3"));
}

TEST(AnswerPaths, BothSpellingsOfEveryPlace)
{
    const QString s = "20.05.2018_3_000123_0045_2";
    const QString app = "/opt/station/";
    EXPECT_EQ(relativeStationDir(s), "./Answer_20.05.2018_3_000123_0045_2");
    EXPECT_EQ(relativeParticipantDir(s, "0042"), "./Answer_20.05.2018_3_000123_0045_2/0042");
    EXPECT_EQ(relativeAnswerPath(s, "0042", AnswerFile::Code), "./Answer_20.05.2018_3_000123_0045_2/0042/0042_00.ogg");
    EXPECT_EQ(relativeAnswerPath(s, "0042", AnswerFile::Task19),
              "./Answer_20.05.2018_3_000123_0045_2/0042/0042_19.ogg");
    EXPECT_EQ(relativeAnswerPath(s, "0042", AnswerFile::Task20),
              "./Answer_20.05.2018_3_000123_0045_2/0042/0042_20.ogg");
    EXPECT_EQ(absoluteStationDir(app, s), "/opt/station/Answer_20.05.2018_3_000123_0045_2");
    EXPECT_EQ(absoluteParticipantDir(app, s, "0042"), "/opt/station/Answer_20.05.2018_3_000123_0045_2/0042");
    EXPECT_EQ(absoluteAnswerPath(app, s, "0042", AnswerFile::Task20),
              "/opt/station/Answer_20.05.2018_3_000123_0045_2/0042/0042_20.ogg");
    EXPECT_EQ(answerFileName("0042", AnswerFile::Task19), "0042_19.ogg");
}

// The two spellings name the same files when the station runs in its folder.
class AnswersFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        old_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
        app_ = QDir::currentPath() + "/";
    }
    void TearDown() override { QDir::setCurrent(old_); }
    QTemporaryDir dir_;
    QString old_, app_;
    const QString s_ = "20 05 2018_3_000123_0045_2";
};

TEST_F(AnswersFolder, EnsureMakesBothLevelsOnceAndSpellingsAgree)
{
    ensureParticipantFolder(relativeStationDir(s_), relativeParticipantDir(s_, "0042"));
    EXPECT_TRUE(QFileInfo(absoluteParticipantDir(app_, s_, "0042")).isDir());
    // Again, and through the other spelling: nothing changes, nothing fails.
    ensureParticipantFolder(absoluteStationDir(app_, s_), absoluteParticipantDir(app_, s_, "0042"));
    ensureParticipantFolder(relativeStationDir(s_), relativeParticipantDir(s_, "0042"));
    const QStringList stations = QDir(app_).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_EQ(stations, QStringList{"Answer_" + s_});
    EXPECT_EQ(QDir(absoluteStationDir(app_, s_)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"0042"});

    // A file written through the relative path is found through the absolute one.
    writeFile(relativeAnswerPath(s_, "0042", AnswerFile::Code), "x");
    EXPECT_TRUE(QFileInfo::exists(absoluteAnswerPath(app_, s_, "0042", AnswerFile::Code)));
}

TEST_F(AnswersFolder, EnsureMakesOneLevelAtATimeAndReportsNothing)
{
    // A station folder that cannot be made (a file is in the way): no crash,
    // nothing made elsewhere.
    writeFile((app_ + "Answer_" + s_), "in the way");
    ensureParticipantFolder(relativeStationDir(s_), relativeParticipantDir(s_, "0042"));
    EXPECT_FALSE(QFileInfo(absoluteParticipantDir(app_, s_, "0042")).exists());
    // One level only: a participant folder whose station folder is missing is
    // not made with its parents in one go.
    ensureParticipantFolder("./missing/deeper", "./missing/deeper/0042");
    EXPECT_FALSE(QFileInfo::exists("./missing/deeper/0042"));
}

TEST_F(AnswersFolder, CodeCountsAsUsedOncePerStationIdentity)
{
    EXPECT_FALSE(participantCodeUsed(app_, s_, "0042"));
    ensureParticipantFolder(relativeStationDir(s_), relativeParticipantDir(s_, "0042"));
    EXPECT_TRUE(participantCodeUsed(app_, s_, "0042"));
    EXPECT_FALSE(participantCodeUsed(app_, s_, "0043"));
    // Another identity (another room) on the same machine: the code is free.
    EXPECT_FALSE(participantCodeUsed(app_, "20 05 2018_3_000123_0046_2", "0042"));
    // Something that is not a folder under the code's name still blocks it:
    // its folder could not be made, and answers would be lost.
    writeFile((absoluteStationDir(app_, s_) + "/0050"), "x");
    EXPECT_TRUE(participantCodeUsed(app_, s_, "0050"));
}

TEST(ParticipantCode, FourAsciiDigits)
{
    for (const char* good : {"0000", "0042", "9999"})
        EXPECT_TRUE(isParticipantCode(good)) << good;
    for (const char* bad : {"", "042", "00420", "00a2", " 042", "-042", "٠٠٤٢"})
        EXPECT_FALSE(isParticipantCode(QString::fromUtf8(bad))) << bad;
}

// Reading a folder name back: only what composeStationId could have made is
// taken for a station folder, a date holding "_" included.
TEST(StationId, FolderNamesReadBackIntoTheirPieces)
{
    struct Case {
        QString folder;
        std::optional<StationIdPieces> want;
    } cases[] = {
        {"Answer_20.05.2018_3_000123_0045_2", StationIdPieces{"20.05.2018", "3", "000123", "0045", "2"}},
        {"Answer_20_05_2018_12_999999_9999_0", StationIdPieces{"20_05_2018", "12", "999999", "9999", "0"}},
        {"Answer_2018_-4_000001_0001_1", StationIdPieces{"2018", "-4", "000001", "0001", "1"}},
        {"Answer_20.05.2018_3_00123_0045_2", std::nullopt},   // five login digits
        {"Answer_20.05.2018_3_000123_045_2", std::nullopt},   // three room digits
        {"Answer_20.05.2018_3_000123_0045_12", std::nullopt}, // two station digits
        // The subject stands as the materials store it, and the date may be empty.
        {"Answer_20.05.2018_x_000123_0045_2", StationIdPieces{"20.05.2018", "x", "000123", "0045", "2"}},
        {"Answer_20.05.2018_03_000123_0045_2", StationIdPieces{"20.05.2018", "03", "000123", "0045", "2"}},
        {"Answer__3_000123_0045_2", StationIdPieces{"", "3", "000123", "0045", "2"}},
        {"Answer_20.05.2018_3_000123_0045", std::nullopt}, // a piece missing
        {"Answer_", std::nullopt},
        {"answer_20.05.2018_3_000123_0045_2", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto id = stationIdOfFolderName(c.folder);
        const auto got = id ? parseStationId(*id) : std::nullopt;
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.folder.toStdString();
        if (!got)
            continue;
        EXPECT_EQ(got->examDate, c.want->examDate);
        EXPECT_EQ(got->subjId, c.want->subjId);
        EXPECT_EQ(got->schoolLogin, c.want->schoolLogin);
        EXPECT_EQ(got->room, c.want->room);
        EXPECT_EQ(got->stationNo, c.want->stationNo);
        EXPECT_EQ(stationFolderName(*id), c.folder);
    }
}

TEST(AnswerPaths, OnlyTheThreeNamesOfTheCodeAreItsFiles)
{
    EXPECT_EQ(answerFileOfName("0042", "0042_00.ogg"), AnswerFile::Code);
    EXPECT_EQ(answerFileOfName("0042", "0042_19.ogg"), AnswerFile::Task19);
    EXPECT_EQ(answerFileOfName("0042", "0042_20.ogg"), AnswerFile::Task20);
    for (const char* other : {"0043_19.ogg", "0042_19.OGG", "0042_21.ogg", "0042_19.ogg.part", "test.ogg"})
        EXPECT_FALSE(answerFileOfName("0042", other)) << other;
}

// A recording that left no sound gives its folder back; anything with a byte
// in it stays, and so does a folder the station did not make for it.
TEST(AnswerPaths, FoldersWithoutSoundGoAndNothingWithAByteInIt)
{
    struct Case {
        const char* name;
        bool madeParticipant;
        std::vector<std::pair<const char*, QByteArray>> files; // name, content
        bool gone;
    } cases[] = {
        {"empty folder", true, {}, true},
        {"an empty code file", true, {{"0042_00.ogg", {}}}, true},
        {"a code file with bytes", true, {{"0042_00.ogg", "OggS"}}, false},
        {"an empty file beside one with bytes", true, {{"0042_00.ogg", {}}, {"0042_19.ogg", "x"}}, false},
        {"a folder the station found there", false, {{"0042_00.ogg", {}}}, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString station = tmp.filePath("Answer_S"), participant = station + "/0042";
        MadeFolders made = ensureParticipantFolder(station, participant);
        EXPECT_TRUE(made.station && made.participant) << c.name;
        made.participant = c.madeParticipant;
        for (const auto& [name, bytes] : c.files) {
            QFile f(participant + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        EXPECT_EQ(removeFoldersWithoutSound(made, station, participant), c.gone) << c.name;
        EXPECT_EQ(QFileInfo::exists(participant), !c.gone) << c.name;
        EXPECT_EQ(QFileInfo::exists(station), !c.gone) << c.name << ": the station folder made with it goes when empty";
    }
    // A station folder that holds another participant stays.
    QTemporaryDir tmp;
    const QString station = tmp.filePath("Answer_S");
    ensureParticipantFolder(station, station + "/0001");
    const MadeFolders made{true, ensureParticipantFolder(station, station + "/0042").participant};
    EXPECT_TRUE(removeFoldersWithoutSound(made, station, station + "/0042"));
    EXPECT_TRUE(QFileInfo(station + "/0001").isDir());
}
