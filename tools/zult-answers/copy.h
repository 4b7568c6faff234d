// Carrying the answers folders to a drive: every file written under a
// temporary name, flushed to the device, read back from it and compared by
// SHA-256 before it gets its name; the manifest last, the same way.
#pragma once

#include "manifest.h"

#include <QJsonObject>
#include <QString>

namespace zultanswers {

struct CopyOptions {
    bool withTest = false;    // test.ogg too
    bool progressBar = false; // a bar on a terminal; otherwise one line a file
    int jobs = 4;             // files written at once
};

struct CopyResult {
    bool ok = false;      // everything is in DEST, verified, and listed
    int files = 0;        // in the source
    int copied = 0;       // written now
    int alreadyThere = 0; // found in DEST with the same checksum
    qint64 bytes = 0;
    QString stoppedAt; // relative path of the file the copy stopped at
    QString error;     // for the organiser, when !ok
    int manifestFiles = 0;
    bool manifestWritten = false; // under its name in DEST
    int copiedAgain = 0;          // attempts repeated because a station file changed meanwhile
    qint64 needed = 0;            // room the copy takes on the drive, bytes
    qint64 available = -1;        // free there before it started; -1 unknown
    std::vector<Finding> skipped; // links and special files left out
};

CopyResult copyAnswers(const QString& stationRoot, const QString& dest, const CopyOptions& options);
QString copyText(const CopyResult& r, const QString& dest);
QJsonObject copyJson(const CopyResult& r, const QString& dest);

} // namespace zultanswers
