/*
 * Turns bytes into a filled QTextDocument and a report on the reading. When an RTF start is found,
 * the parser works on a model and the report, the builder writes the model into the document, and
 * the pictures are counted last. Otherwise the bytes are shown as plain text.
 */
#include "rtf/rtfreader.h"

#include "rtf/builder.h"
#include "rtf/bytescan.h"
#include "rtf/codepage.h"
#include "rtf/model.h"
#include "rtf/parser.h"
#include "rtf/pictures.h"

#include <QStringList>
#include <QTextDocument>

#include <string_view>

namespace rtf {

QString ReadReport::problems() const
{
    QStringList out;
    if (!isRtf)
        out << QStringLiteral("not an RTF document (shown as plain text)");
    if (unclosedGroups > 0)
        out << QStringLiteral("%1 group(s) not closed: the document is truncated").arg(unclosedGroups);
    if (strayCloses > 0)
        out << QStringLiteral("%1 unmatched '}'").arg(strayCloses);
    if (depthLimited)
        out << QStringLiteral("nesting too deep, flattened");
    if (brokenPictures > 0)
        out << QStringLiteral("%1 picture(s) that do not decode").arg(brokenPictures);
    return out.join(QStringLiteral("; "));
}

ReadReport RtfReader::read(const QByteArray& rtf, QTextDocument* doc)
{
    ReadReport report;
    const bool undo = doc->isUndoRedoEnabled();
    // No undo steps are recorded while the content is replaced; the caller's setting returns at
    // the end.
    doc->setUndoRedoEnabled(false);
    doc->clear();

    const qsizetype start = RtfStart(rtf);
    if (start < 0) {
        report.isRtf = !rtf.isEmpty() ? false : true;
        if (!rtf.isEmpty()) {
            QString text = CodePage::get(1251)->decode(rtf);
            // Pairs go first, or each "\r\n" would become two line breaks.
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QChar('\r'), QChar('\n'));
            text.replace(QChar(0), QChar(0xFFFD));
            doc->setPlainText(text);
        }
    } else {
        Document model;
        // The parser sees a view into rtf, not a copy, beginning at the start found above.
        Parser(model, report).run(std::string_view(rtf.constData() + start, std::size_t(rtf.size() - start)));
        DocumentBuilder(doc, model).build();
        for (const Picture& pic : model.pictures)
            PictureReader::count(pic, report);
    }
    doc->setUndoRedoEnabled(undo);
    return report;
}

} // namespace rtf
