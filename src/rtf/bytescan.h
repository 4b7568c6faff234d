// What can be told of an RTF document from its bytes alone, without reading
// it into a document: one pass of the tokenizer, no allocation, so that the
// station's start-up can look at every document of a large file for a small
// share of the load. Each answer is a bound the reader cannot exceed; where
// the bytes leave it open, the caller reads the document itself.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace rtf {

// Where the reader finds "{\rtf" after leading blanks or a UTF-8 byte-order
// mark; -1 when it does not, and shows the bytes as plain text.
qsizetype RtfStart(const QByteArray& bytes);

struct ByteScan {
    static constexpr qsizetype kUnbounded = -1;
    bool isRtf = true;
    // At least the longest stretch of text without a place to break a line
    // that the reader makes of these bytes: kUnbounded when the bytes give no
    // bound (nesting deeper than the scan follows).
    qsizetype runBound = 0;
    // A picture that is not PNG or JPEG (drawn as a box) may be shown; false
    // means the reader draws none.
    bool mayShowBoxes = false;
};

// Linear in the bytes. Plain text (no "{\rtf") gives isRtf false and the
// longest stretch of bytes between blanks.
ByteScan ScanDocumentBytes(const QByteArray& bytes);

} // namespace rtf
