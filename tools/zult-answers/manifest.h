// The checksum manifest at the top of a copy, in the format of `sha256sum`
// (readable by `sha256sum -c` on any machine).
#pragma once

#include "day.h"

#include <QByteArray>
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

// Checks the copy in day.root against its manifest (when there is one):
// every listed file present with its checksum, no file in the answers
// folders unlisted. The files' checksums come from the scan (hashes on).
void checkAgainstManifest(Day& day);

} // namespace zultanswers
