/*
 * Builds and reads back the folder and file names under which recordings are stored, and makes or
 * removes the folders themselves. Names grow in layers: a station identity is composed from
 * checked pieces, the station folder from it, then the participant folder and the file, so a
 * change in a lower layer reaches every path above it. Reading back reuses the composing functions
 * and compares the result, which keeps both directions in step. Nothing is held between calls; the
 * one lasting effect is the process's umask, which must be set before the first file is written.
 */
#include "station/answerpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace answers {

namespace {

bool allAsciiDigits(const QString& s)
{
    // Without this an empty field would pass the loop and be padded to all zeros.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// N + 10^width in decimal with its first character dropped: the number padded
// to exactly `width` digits with leading zeros.
std::optional<QString> padded(const QString& typed, int width)
{
    // The length limit also keeps the number below 10^width, so the conversion cannot overflow and
    // the sum below always starts with the 1 that is dropped.
    if (!allAsciiDigits(typed) || typed.size() > width)
        return std::nullopt;
    qint64 base = 1;
    for (int i = 0; i < width; ++i)
        base *= 10;
    // "123" with width 6: 123 + 1000000 = 1000123, and without its first character "000123".
    return QString::number(typed.toLongLong() + base).mid(1);
}

QString sep() { return QString(QDir::separator()); }

QString codeSuffix(AnswerFile which)
{
    switch (which) {
    case AnswerFile::Code:
        return QStringLiteral("_00.ogg");
    case AnswerFile::Task19:
        return QStringLiteral("_19.ogg");
    case AnswerFile::Task20:
        return QStringLiteral("_20.ogg");
    }
    return {};
}

} // namespace

PieceCheck checkFolderNamePiece(const QString& piece)
{
    for (QChar c : piece) {
        if (c.unicode() < 0x20)
            return {FolderNameFault::ControlCharacter, c};
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            return {FolderNameFault::ForbiddenCharacter, c};
    }
    return {};
}

MaterialsPiecesCheck checkMaterialsPieces(const QString& examDate, const QString& subjId)
{
    // The date comes first, so when both pieces are bad the date is the one reported.
    for (auto [text, piece] : {std::pair{&examDate, MaterialsPiece::ExamDate}, std::pair{&subjId, MaterialsPiece::SubjId}})
        if (const PieceCheck c = checkFolderNamePiece(*text); c.fault != FolderNameFault::None)
            return {c.fault, c.character, piece};
    // The longest name these give: the typed pieces have fixed widths.
    const QString longest = stationFolderName(examDate + u'_' + subjId + QStringLiteral("_000000_0000_0"));
    // Both limits are needed: a Cyrillic letter is one UTF-16 unit but two bytes in UTF-8. The
    // fixed parts take 22 characters, which leaves 233 bytes for the date and the subject
    // together.
    if (longest.size() > kMaxFolderNameUnits || QFile::encodeName(longest).size() > kMaxFolderNameBytes)
        return {FolderNameFault::TooLong, QChar(),
                subjId.size() > examDate.size() ? MaterialsPiece::SubjId : MaterialsPiece::ExamDate};
    return {};
}

bool materialsPiecesFitFolderName(const QString& examDate, const QString& subjId)
{
    return checkMaterialsPieces(examDate, subjId).fault == FolderNameFault::None;
}

std::optional<QString> composeStationId(const QString& examDate, const QString& subjId, const QString& schoolLogin,
                                        const QString& room, const QString& stationNo)
{
    if (!materialsPiecesFitFolderName(examDate, subjId))
        return std::nullopt;
    const auto login = padded(schoolLogin, 6);
    const auto roomPiece = padded(room, 4);
    // The station number is not padded, so it must already be exactly one digit.
    if (!login || !roomPiece || !allAsciiDigits(stationNo) || stationNo.size() != 1)
        return std::nullopt;
    // Every piece by the one rule, the typed ones too: whatever a later
    // change lets into them, none adds a folder level.
    const QString pieces[] = {examDate, subjId, *login, *roomPiece, stationNo};
    for (const QString& piece : pieces)
        if (checkFolderNamePiece(piece).fault != FolderNameFault::None)
            return std::nullopt;
    return QStringList(std::begin(pieces), std::end(pieces)).join(u'_');
}

QString answerFileName(const QString& studCode, AnswerFile which) { return studCode + codeSuffix(which); }

QString relativeStationDir(const QString& stationId)
{
    return QStringLiteral(".") + sep() + QStringLiteral("Answer_") + stationId;
}

QString relativeParticipantDir(const QString& stationId, const QString& studCode)
{
    return relativeStationDir(stationId) + sep() + studCode;
}

QString relativeAnswerPath(const QString& stationId, const QString& studCode, AnswerFile which)
{
    return relativeParticipantDir(stationId, studCode) + sep() + answerFileName(studCode, which);
}

QString absoluteStationDir(const QString& appDir, const QString& stationId)
{
    // No separator is added here: appDir must bring its own, or its last folder name would run
    // into "Answer_".
    return appDir + QStringLiteral("Answer_") + stationId;
}

QString absoluteParticipantDir(const QString& appDir, const QString& stationId, const QString& studCode)
{
    return absoluteStationDir(appDir, stationId) + sep() + studCode;
}

QString absoluteAnswerPath(const QString& appDir, const QString& stationId, const QString& studCode, AnswerFile which)
{
    return absoluteParticipantDir(appDir, stationId, studCode) + sep() + answerFileName(studCode, which);
}

// ~0700 & 0777 is 0077: a file asked for with 0666 comes out as 0600, a folder asked for with 0777
// as 0700.
void keepAnswersPrivate() { ::umask(~mode_t(kPrivateFolderMode) & 0777); }

bool makePrivateFolder(const QString& path)
{
    // mkdir also fails when the name already exists, so true means that this very call made the
    // folder; MadeFolders relies on that.
    return ::mkdir(QFile::encodeName(path).constData(), mode_t(kPrivateFolderMode)) == 0;
}

MadeFolders ensureParticipantFolder(const QString& stationDir, const QString& participantDir)
{
    MadeFolders made;
    // The station folder goes first because mkdir makes one level only. A plain file under the
    // name is not a folder: mkdir then fails and the flag stays false.
    if (!QFileInfo(stationDir).isDir())
        made.station = makePrivateFolder(stationDir);
    if (!QFileInfo(participantDir).isDir())
        made.participant = makePrivateFolder(participantDir);
    return made;
}

bool removeFoldersWithoutSound(const MadeFolders& made, const QString& stationDir, const QString& participantDir)
{
    // A folder that stood there before this recording is left alone, even when it is empty.
    if (!made.participant)
        return false;
    QDir folder(participantDir);
    // Hidden and System make the listing complete, so that the check below also sees dot files,
    // broken links and special files.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                       QDir::System);
    // All entries are checked before the first is removed, so one file with sound keeps the whole
    // folder as it was. isFile follows links, hence the separate link test.
    for (const QFileInfo& e : entries)
        if (!e.isFile() || e.isSymLink() || e.size() != 0)
            return false;
    for (const QFileInfo& e : entries)
        if (!folder.remove(e.fileName()))
            return false;
    QDir here;
    // rmdir refuses a folder that is not empty, so a file that appeared after the listing
    // survives.
    if (!here.rmdir(participantDir))
        return false;
    // The result is ignored on purpose: other participants' folders may keep this one in place,
    // and the return value speaks only of the participant folder.
    if (made.station)
        here.rmdir(stationDir); // only when empty
    return true;
}

bool isParticipantCode(const QString& code) { return code.size() == 4 && allAsciiDigits(code); }

bool participantCodeUsed(const QString& appDir, const QString& stationId, const QString& code)
{
    return QFileInfo::exists(absoluteStationDir(appDir, stationId) + sep() + code);
}

} // namespace answers

namespace answers {

QString stationFolderName(const QString& stationId) { return QStringLiteral("Answer_") + stationId; }

std::optional<QString> stationIdOfFolderName(const QString& folderName)
{
    const QString prefix = stationFolderName(QString());
    // The bare prefix carries no identity and is refused. What follows it is not checked here;
    // parseStationId does that.
    if (!folderName.startsWith(prefix) || folderName.size() == prefix.size())
        return std::nullopt;
    return folderName.mid(prefix.size());
}

std::optional<StationIdPieces> parseStationId(const QString& stationId)
{
    QStringList parts = stationId.split(u'_');
    // Four pieces are taken from the right and at least one must remain for the date.
    if (parts.size() < 5)
        return std::nullopt;
    StationIdPieces p;
    p.stationNo = parts.takeLast();
    p.room = parts.takeLast();
    p.schoolLogin = parts.takeLast();
    p.subjId = parts.takeLast();
    // "2024_05_S_000123_0007_1" gives station 1, room 0007, login 000123 and subject S; the rest
    // is joined again to the date "2024_05".
    p.examDate = parts.join(u'_');
    const auto again = composeStationId(p.examDate, p.subjId, p.schoolLogin, p.room, p.stationNo);
    // Composing pads the numbers, so "D_S_123_0007_1" comes back with 000123, differs and is
    // refused.
    if (!again || *again != stationId)
        return std::nullopt;
    return p;
}

std::optional<AnswerFile> answerFileOfName(const QString& studCode, const QString& fileName)
{
    // The name must match exactly, the code included: "0001_19.ogg" is not recognised for
    // participant 0002.
    for (AnswerFile which : {AnswerFile::Code, AnswerFile::Task19, AnswerFile::Task20})
        if (fileName == answerFileName(studCode, which))
            return which;
    return std::nullopt;
}

QString testRecordingName() { return QStringLiteral("test.ogg"); }

} // namespace answers
