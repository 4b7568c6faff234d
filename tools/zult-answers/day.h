// The day's answers as found on disk: the station folders, their participants
// in the order they recorded, each recording decoded to its end, and what the
// station would never have written there.
#pragma once

#include "levels/levels.h"
#include "station/answerpaths.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zultanswers {

// One problem or hint, for people and for machines.
struct Finding {
    QString kind;      // "missing", "empty", "unplayable", "truncated", "silent", "short", "stray", ...
    QString path;      // relative to the folder looked at
    QString message;   // Russian, for the organiser
    bool hint = false; // worth a look, but not a problem
};

// What decoding one file showed.
struct FileCheck {
    bool present = false;
    qint64 bytes = 0;
    QDateTime modified;
    bool opened = false;   // a Vorbis stream begins it
    bool decoded = false;  // decoded to its end without a hole or error
    bool complete = false; // its last page carries the end-of-stream mark, nothing after it
    QString error;         // why it is not playable
    int channels = 0;
    long rate = 0;
    levels::LevelStats levels;
    QByteArray sha256; // hex, when asked for
};

struct Recording {
    answers::AnswerFile which;
    QString fileName;
    QString path; // relative
    FileCheck check;
    QStringList flags; // kinds of the findings on it
};

struct Participant {
    QString code;
    QString path; // relative folder
    bool isFolder = true;
    QDateTime firstRecorded;
    std::optional<int> variantWanted;  // by the code
    std::optional<int> variantShown;   // the row the station showed
    std::vector<Recording> recordings; // _00, _19, _20
};

struct StationFolder {
    QString name;
    std::optional<QString> stationId;
    std::optional<answers::StationIdPieces> pieces;
    std::vector<Participant> participants;
};

struct Day {
    QString root; // absolute, ends in "/"
    std::vector<StationFolder> stations;
    std::optional<Recording> test; // test.ogg, when present
    bool materials = false;        // variants were told from kim.zult
    QString materialsNote;
    std::vector<Finding> findings;
    int expected = 0;   // recordings the participants should have
    int recordings = 0; // recordings present
};

struct ScanOptions {
    int jobs = 0;         // decoding threads; 0: one per core
    bool hashes = false;  // SHA-256 of every file, in the same pass
    QString materials;    // kim.zult to tell variants from; empty: ROOT/kim.zult if there
    bool withTest = true; // look at test.ogg
};

// Every file under the answers folders (and test.ogg), relative to root,
// in a stable order; symbolic links and special files are left out and
// reported as findings.
struct TreeFile {
    QString path;
    qint64 bytes = 0;
};
std::vector<TreeFile> listAnswerFiles(const QString& root, bool withTest, std::vector<Finding>* findings);

// Walks root, decodes every recording in parallel, tells the findings.
Day scanDay(const QString& root, const ScanOptions& options);

// Decodes one file to its end (used by scanDay; public for the checks of a copy).
FileCheck checkFile(const QString& absolutePath, bool hash);

// The name a file has on a drive while it is being copied, and a test for
// one left behind by a copy that was cut off.
QString temporaryCopyName(const QString& fileName);
bool isTemporaryCopyName(const QString& fileName);

int problemCount(const Day& day);
int hintCount(const Day& day);

// The answer period of tasks 19 and 20 at the station, in seconds; an answer
// far shorter is worth a look.
constexpr double kAnswerPeriodSeconds = 120;
constexpr double kShortAnswerSeconds = kAnswerPeriodSeconds / 4;

} // namespace zultanswers
