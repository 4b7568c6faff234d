// Reads an RTF document, as word processors write it, into a QTextDocument:
// the parser fills the document model (model.h), the builder writes it into
// the QTextDocument.
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace rtf {

// What the reader met on the way; the document is built whatever it says.
struct ReadReport {
    bool isRtf = true;         // false: no "{\rtf" header, the bytes were shown as Windows-1251 text
    int unclosedGroups = 0;    // groups still open when the input ended (truncated document)
    int strayCloses = 0;       // '}' without an open group
    bool depthLimited = false; // nesting deeper than the reader keeps was flattened
    int pictures = 0;          // pictures shown as images
    int pictureBoxes = 0;      // pictures in a format we cannot draw, shown as boxes of their size
    int brokenPictures = 0;    // pictures that did not decode or were too large, shown as boxes

    // A one-line summary of the problems, empty when there were none.
    QString problems() const;
};

class RtfReader {
public:
    // Replaces the content of doc with the document in rtf. Never throws; the
    // cost is linear in the size of the input.
    static ReadReport read(const QByteArray& rtf, QTextDocument* doc);
};

} // namespace rtf
