// The checksum manifest at the top of a copy, in the format of `sha256sum`
// (readable by `sha256sum -c` on any machine).
#pragma once

#include "day.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>

namespace zultanswers {

inline const QString kManifestName = QStringLiteral("zult-answers.sha256");

using Manifest = std::map<QString, QByteArray>; // relative path -> hex SHA-256

QByteArray manifestText(const Manifest& m);
// Lines that are not "<64 hex>  <path>" or name a path that leaves the
// folder go into bad, by line number.
Manifest parseManifest(const QByteArray& text, QStringList* bad);

// A manifest's path must stay inside the copy: relative, no "." or ".."
// steps, no empty steps.
bool pathStaysInside(const QString& path);

// What a copy's check against its manifest showed.
struct CopyCheck {
    bool manifest = false; // there is one, and it reads
    bool whole = false;    // every listed file there with its checksum, nothing else, no file left half-written
    int listed = 0;
    int matched = 0;
    QStringList missingParticipants; // "Answer_.../0042": listed, and not one of its files in the copy
    QStringList missingFiles;        // listed files missing beside others of their participant
};

// Checks the copy in day.root against its manifest (when there is one):
// every listed file present with its checksum, no file in the answers
// folders unlisted; the findings go into the day. The files' checksums come
// from the scan (hashes on).
CopyCheck checkAgainstManifest(Day& day);
// One line when the copy is whole; otherwise what is missing.
QString copyCheckText(const CopyCheck& check);
QJsonObject copyCheckJson(const CopyCheck& check);

} // namespace zultanswers
