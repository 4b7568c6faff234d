// The plain text a read document holds, as authors and tests compare it.
#pragma once

#include <QString>

class QTextDocument;

namespace rtf {

// The text the document holds: one line per paragraph, a table row per line
// with its cells separated by tabs (paragraphs inside a cell joined by a
// space), merged cells once, pictures left out, trailing empty lines dropped.
QString documentText(const QTextDocument& doc);

} // namespace rtf
