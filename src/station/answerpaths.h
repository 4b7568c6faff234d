// The answers folder: the station identity that names it, and the two spellings
// of every place in it. The station's only record of which participant codes
// have answered is this tree, so every path is built here and nowhere else.
//
// Relative forms begin with "./Answer_" and resolve against the working
// directory; absolute forms begin with AppDir (which ends in a separator) and
// name the same places because the station runs in its own folder. Separators
// are the platform's own.
#pragma once

#include <QString>
#include <optional>

namespace answers {

// Every piece of StationID goes into the station folder's name unchanged,
// so each must hold only what a folder name can hold on Windows and Linux:
// no \ / : * ? " < > |, no control characters (a separator would add a folder
// level). Empty and dots are fine there, inside "Answer_…_…". The typed pieces
// are digits; the date and the subject come from the materials as text (a
// String SubjID holds anything). And the whole name, whatever identity is
// typed later (its other pieces have fixed widths), must fit in 255 bytes
// here and in 255 UTF-16 units, so a copied tree fits a Windows disk too:
// otherwise no recording could ever be made.
enum class FolderNameFault { None, ControlCharacter, ForbiddenCharacter, TooLong };
struct PieceCheck {
    FolderNameFault fault = FolderNameFault::None;
    QChar character; // the first character in the way
};
// One piece by the character rule (its length counts only in the whole name).
PieceCheck checkFolderNamePiece(const QString& piece);

// The pieces the materials give, the date first: which one is in the way.
enum class MaterialsPiece { ExamDate, SubjId };
struct MaterialsPiecesCheck {
    FolderNameFault fault = FolderNameFault::None;
    QChar character;
    MaterialsPiece piece = MaterialsPiece::ExamDate; // for TooLong, the longer of the two
};
constexpr int kMaxFolderNameBytes = 255;
constexpr int kMaxFolderNameUnits = 255;
MaterialsPiecesCheck checkMaterialsPieces(const QString& examDate, const QString& subjId);
bool materialsPiecesFitFolderName(const QString& examDate, const QString& subjId);

// StationID: date, subject (its text as stored), school login (6 digits), room (4 digits), station
// number, joined by "_". The login and room are typed digits taken as numbers
// (so "123", "0123" and "000123" give the same piece); the station number is
// kept as typed. Empty when a piece cannot stand in a folder name, the whole
// name would not fit, or a number piece is not made of digits that fit its
// width.
std::optional<QString> composeStationId(const QString& examDate, const QString& subjId, const QString& schoolLogin,
                                        const QString& room, const QString& stationNo);

// The files recorded for one participant.
enum class AnswerFile { Code, Task19, Task20 };

// "<code>_00.ogg", "<code>_19.ogg", "<code>_20.ogg".
QString answerFileName(const QString& studCode, AnswerFile which);

// "./Answer_<S>", "./Answer_<S>/<C>", "./Answer_<S>/<C>/<C>_NN.ogg".
QString relativeStationDir(const QString& stationId);
QString relativeParticipantDir(const QString& stationId, const QString& studCode);
QString relativeAnswerPath(const QString& stationId, const QString& studCode, AnswerFile which);

// AppDir + "Answer_<S>" ... (AppDir ends in a separator).
QString absoluteStationDir(const QString& appDir, const QString& stationId);
QString absoluteParticipantDir(const QString& appDir, const QString& stationId, const QString& studCode);
QString absoluteAnswerPath(const QString& appDir, const QString& stationId, const QString& studCode, AnswerFile which);

// The recordings are the participants' voices: only the account the station
// runs as may read them (root too). Folders 0700, files 0600, whatever umask
// the station was started with; a copy of the tree keeps the same modes.
constexpr unsigned kPrivateFolderMode = 0700;
constexpr unsigned kPrivateFileMode = 0600;
// Sets the process's file-creation mask to match, once at start-up: the
// files the encoder writes (it inherits the mask), kim.tmp and test.ogg
// included, are made private without a step of their own.
void keepAnswersPrivate();
// One folder level, made kPrivateFolderMode; false when it could not be made.
bool makePrivateFolder(const QString& path);

// Makes sure a participant folder exists, in two steps of one level each:
// the station folder if it is missing, then the participant folder if it is
// missing. Nothing is reported: a folder that cannot be made shows up as an
// encoder that cannot write its file. Says which of the two it made.
struct MadeFolders {
    bool station = false;
    bool participant = false;
};
MadeFolders ensureParticipantFolder(const QString& stationDir, const QString& participantDir);

// After a recording that left no sound: the participant folder the station
// made for it goes again, with the empty files in it, so its code stays free
// (and the station folder too when it was made for it and is empty now).
// Nothing with a byte in it is ever removed, nor a folder that holds one.
// True when the participant folder is gone.
bool removeFoldersWithoutSound(const MadeFolders& made, const QString& stationDir, const QString& participantDir);

// A participant code is four ASCII digits.
bool isParticipantCode(const QString& code);

// True when the code has already answered on this station: something exists
// under its name in the station folder (a plain file there would also stop
// its folder from being made, so it counts as used rather than losing answers).
bool participantCodeUsed(const QString& appDir, const QString& stationId, const QString& code);

} // namespace answers

// Reading the tree back, for the tools that check and carry it away: the
// inverse of the names above, so that a name the station could not have
// written is never taken for one of its own.
namespace answers {

// The pieces StationID is made of, as composeStationId takes them.
struct StationIdPieces {
    QString examDate;
    QString subjId;      // as the materials store it
    QString schoolLogin; // 6 digits
    QString room;        // 4 digits
    QString stationNo;   // 1 digit
};

// "Answer_" + StationID: the station folder's name.
QString stationFolderName(const QString& stationId);
// The StationID of a station folder's name; empty when the name is not one.
std::optional<QString> stationIdOfFolderName(const QString& folderName);

// StationID back into its pieces. The date may itself hold "_", so the four
// fixed pieces are taken from the right; empty unless composing the pieces
// again gives the very same text.
std::optional<StationIdPieces> parseStationId(const QString& stationId);

// Which of a participant's files the name is, when it is one of the three
// names the station gives files in that participant's folder.
std::optional<AnswerFile> answerFileOfName(const QString& studCode, const QString& fileName);

// The equipment check's test recording, in the station folder.
QString testRecordingName();

} // namespace answers
