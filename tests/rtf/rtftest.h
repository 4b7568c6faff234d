// Helpers shared by the RTF tests: read a document, find its fragments, and
// write Windows-1251 text as RTF escapes.
#pragma once

#include "rtf/documenttext.h"
#include "rtf/rtfreader.h"

#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace rtftest {

// A read document with its report.
struct Read {
    std::unique_ptr<QTextDocument> doc = std::make_unique<QTextDocument>();
    rtf::ReadReport report;
    QString text() const { return rtf::documentText(*doc); }
};

inline Read read(const QByteArray& bytes)
{
    Read r;
    r.report = rtf::RtfReader::read(bytes, r.doc.get());
    return r;
}

inline QString textOf(const QByteArray& bytes) { return read(bytes).text(); }

// A document and the text it must read as: the Text suite reads each and
// compares (its cases are instantiated in several files).
struct TextCase {
    const char* name;
    QByteArray rtf;
    const char* text; // UTF-8, as documentText gives it
};
class Text : public ::testing::TestWithParam<TextCase> { };
inline std::string caseName(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }

// UTF-8 text -> the \'hh escapes of its Windows-1251 bytes (ASCII as is).
QByteArray cp1251(const char* utf8);

// The character format of the fragment that holds needle; nullopt if none.
std::optional<QTextCharFormat> formatOf(const QTextDocument& doc, const QString& needle);
// The block that holds needle (invalid if none).
QTextBlock blockOf(const QTextDocument& doc, const QString& needle);
// Every table of the document, outer ones before the ones nested in them.
QList<QTextTable*> tables(const QTextDocument& doc);

// Image formats in document order.
QList<QTextImageFormat> images(const QTextDocument& doc);

// A solid-colour picture encoded as format ("png" / "jpeg").
QByteArray encodedImage(int w, int h, QColor color, const char* format);
QByteArray hex(const QByteArray& bytes);

} // namespace rtftest

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
