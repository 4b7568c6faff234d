/*
 * Flattens a QTextDocument into plain text by walking its frames depth first from the root.
 * collectLines adds one string per paragraph or table row and asks cellText for each cell;
 * cellText calls back into collectLines for frames nested in the cell. The inCell flag turns soft
 * breaks and inner cell gaps into spaces, so nested content stays on the line of its outer row.
 */
#include "rtf/documenttext.h"

#include "rtf/spacer.h"

#include <QStringList>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace rtf {

namespace {

void collectLines(QTextFrame* frame, QStringList& out, bool inCell);

QString cleanBlockText(const QTextBlock& b, bool inCell)
{
    QString s = b.text();
    // An inline picture occupies one U+FFFC character in the block's text.
    s.remove(QChar::ObjectReplacementCharacter);
    s.replace(QChar::LineSeparator, inCell ? QChar(' ') : QChar('\n'));
    return s;
}

QString cellText(const QTextTableCell& cell)
{
    QStringList parts;
    for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            QStringList inner;
            collectLines(child, inner, true);
            for (const QString& s : inner)
                if (!s.trimmed().isEmpty())
                    parts << s.trimmed();
        } else {
            const QString s = cleanBlockText(it.currentBlock(), true).trimmed();
            if (!s.isEmpty())
                parts << s;
        }
    }
    return parts.join(QChar(' '));
}

void collectLines(QTextFrame* frame, QStringList& out, bool inCell)
{
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        for (int r = 0; r < table->rows(); ++r) {
            QStringList cells;
            for (int col = 0; col < table->columns(); ++col) {
                const QTextTableCell cell = table->cellAt(r, col);
                // Qt returns the same spanning cell for each position it covers: a cell at (0,0)
                // two columns wide also answers for (0,1), where its column 0 differs from 1.
                if (cell.row() != r || cell.column() != col)
                    continue; // covered by a merge
                cells << cellText(cell);
            }
            out << cells.join(inCell ? QChar(' ') : QChar('\t'));
        }
        return;
    }
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame())
            collectLines(child, out, inCell);
        else if (!isSpacer(it.currentBlock()))
            out << cleanBlockText(it.currentBlock(), inCell);
    }
}

} // namespace

QString documentText(const QTextDocument& doc)
{
    QStringList lines;
    collectLines(doc.rootFrame(), lines, false);
    // Empty lines between paragraphs stay. A document without text gives an empty string, not a
    // lone newline.
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    QString out = lines.join(QChar('\n'));
    if (!out.isEmpty())
        out += QChar('\n');
    return out;
}

} // namespace rtf
