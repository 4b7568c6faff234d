/*
 * Builds input for the RTF tests and looks things up in the documents they read. The searches walk
 * the blocks from the first to the last, and their fragments where formats matter, so the first
 * match wins; tables are found by walking the tree of frames instead. The lookups leave the
 * document unchanged, and the tables returned still belong to it, so it must outlive them.
 */
#include "rtftest.h"

#include <QBuffer>
#include <QStringEncoder>
#include <QTextFrame>

namespace rtftest {

QByteArray cp1251(const char* utf8)
{
    QStringEncoder enc("windows-1251");
    const QByteArray bytes = enc(QString::fromUtf8(utf8));
    QByteArray out;
    for (char c : bytes) {
        // char may be signed: without the cast a byte such as CF (П) would be negative, pass the
        // test for ASCII and go out raw instead of as \'cf.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.append(c);
        else
            out.append("\\'").append(QByteArray::number(b, 16).rightJustified(2, '0'));
    }
    return out;
}

// The needle must lie inside one fragment. Text whose format changes halfway is split into several
// and is not found as a whole.
std::optional<QTextCharFormat> formatOf(const QTextDocument& doc, const QString& needle)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.text().contains(needle))
                return f.charFormat();
        }
    }
    return std::nullopt;
}

QTextBlock blockOf(const QTextDocument& doc, const QString& needle)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.text().contains(needle))
            return b;
    return QTextBlock();
}

static void collectTables(QTextFrame* frame, QList<QTextTable*>& out)
{
    for (QTextFrame* child : frame->childFrames()) {
        // Added before its children are visited, which puts an outer table ahead of the tables
        // inside it. Frames that are not tables are searched too.
        if (auto* t = qobject_cast<QTextTable*>(child))
            out << t;
        collectTables(child, out);
    }
}

QList<QTextTable*> tables(const QTextDocument& doc)
{
    QList<QTextTable*> out;
    collectTables(doc.rootFrame(), out);
    return out;
}

QList<QTextImageFormat> images(const QTextDocument& doc)
{
    QList<QTextImageFormat> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                out << it.fragment().charFormat().toImageFormat();
    return out;
}

QByteArray encodedImage(int w, int h, QColor color, const char* format)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

QByteArray hex(const QByteArray& bytes) { return bytes.toHex(); }

} // namespace rtftest
