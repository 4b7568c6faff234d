/*
 * Reads one document into a QTextDocument set up as for the view, then gathers what would look
 * wrong on screen: reader complaints, text taller than its view, and substituted fonts. An empty
 * document returns early with only its flag set.
 */
#include "station/documentview.h"

#include "rtf/render.h"
#include "rtf/rtfreader.h"
#include "station/textviews.h"

#include <QFontInfo>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace station {

namespace {

std::vector<ShownDocument::Font> missingFonts(const QTextDocument& doc)
{
    std::vector<ShownDocument::Font> missing;
    QSet<QString> seen;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QStringList families = it.fragment().charFormat().fontFamilies().toStringList();
            if (families.isEmpty())
                continue;
            const QString& asked = families.front();
            // Families are compared case-folded, so "Arial" and "ARIAL" are looked up and reported
            // once.
            if (seen.contains(asked.toCaseFolded()))
                continue;
            seen.insert(asked.toCaseFolded());
            // QFontInfo names the font Qt really matched, which differs from the one asked for
            // when that is not installed.
            const QString shown = QFontInfo(QFont(asked)).family();
            if (shown.compare(asked, Qt::CaseInsensitive) != 0)
                missing.push_back({asked, shown});
        }
    }
    return missing;
}

} // namespace

ShownDocument ShowDocument(const QByteArray& bytes, const QString& field)
{
    ShownDocument shown;
    if (bytes.isEmpty()) {
        shown.empty = true;
        return shown;
    }
    QTextDocument doc;
    rtf::SetUpViewDocument(&doc);
    rtf::ReadReport report = rtf::RtfReader::read(bytes, &doc);
    shown.isRtf = report.isRtf;
    shown.pictureBoxes = report.pictureBoxes;
    report.isRtf = true; // told apart above
    shown.readProblems = report.problems();
    // A field without a text view has no height to compare with, so cut stays empty.
    if (const TextView* view = TextViewOf(field)) {
        // Rounded up, so a text even a fraction of a pixel taller than its view counts as cut.
        const int height = int(std::ceil(rtf::LaidOutHeight(&doc, view->width)));
        if (height > view->height)
            shown.cut = ShownDocument::Cut{view->screen, view->height, height};
    }
    shown.missingFonts = missingFonts(doc);
    return shown;
}

bool PictureBoxesAreProblems(const QString& field)
{
    return field.compare(QLatin1String("P20"), Qt::CaseInsensitive) == 0 ||
           field.compare(QLatin1String("T20"), Qt::CaseInsensitive) == 0;
}

} // namespace station
