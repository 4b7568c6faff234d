/*
 * Reads a document's bytes into a QTextDocument, measures the text against the view its field has,
 * and then walks the laid-out lines to find which font families really drew the text. The walk
 * takes its lines and glyph runs from the layout already in the document, so it comes last. Each
 * drawn family is compared with the one asked for through a table of families of equal letter
 * widths; a mismatch marks the font and records the line.
 */
#include "station/documentview.h"

#include "rtf/render.h"
#include "rtf/rtfreader.h"
#include "station/textviews.h"

#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QTextLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace station {

namespace {

// Families of the same letter widths, as Debian's fontconfig aliases them
// (30-metric-aliases.conf and the URW fonts' own): a document set in one and
// drawn in another breaks its lines in the same places.
const std::vector<QStringList>& metricFamilies()
{
    // KeepsLayout stops at the first group holding the asked name, so a family belongs in one
    // group only.
    static const std::vector<QStringList> groups{
        {"Arial", "Helvetica", "Liberation Sans", "Arimo", "Nimbus Sans", "Nimbus Sans L", "TeX Gyre Heros", "Albany",
         "Albany AMT"},
        {"Arial Narrow", "Helvetica Narrow", "Liberation Sans Narrow", "Nimbus Sans Narrow", "TeX Gyre Heros Cn"},
        {"Times New Roman", "Times", "Liberation Serif", "Tinos", "Nimbus Roman", "Nimbus Roman No9 L",
         "TeX Gyre Termes", "Thorndale", "Thorndale AMT"},
        {"Courier New", "Courier", "Liberation Mono", "Cousine", "Nimbus Mono PS", "Nimbus Mono L", "TeX Gyre Cursor",
         "Cumberland", "Cumberland AMT"},
        {"Calibri", "Carlito"},
        {"Cambria", "Caladea"},
        {"Georgia", "Gelasio"},
    };
    return groups;
}

// "Nimbus Sans [urw]": Qt names the foundry where two provide a family.
QString withoutFoundry(const QString& family)
{
    // "Nimbus Sans [urw]" has its bracket at 11 and is cut to "Nimbus Sans"; requiring a position
    // above 0 keeps the result from becoming empty.
    const qsizetype bracket = family.lastIndexOf(QLatin1String(" ["));
    return bracket > 0 && family.endsWith(QLatin1Char(']')) ? family.left(bracket) : family;
}

// The families drawn for each font the document names, and the lines set in
// a family of other widths: from the glyph runs of the laid-out document.
std::vector<ShownDocument::Font> drawnFonts(const QTextDocument& doc)
{
    std::vector<ShownDocument::Font> fonts;
    // Holds positions rather than pointers, because fonts may move its elements as it grows.
    QHash<QString, size_t> index; // case-folded asked name -> fonts
    int lineNumber = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        if (!layout)
            continue;
        for (int l = 0; l < layout->lineCount(); ++l) {
            const QTextLine line = layout->lineAt(l);
            // Counts on across blocks, so a number means a line of the whole document.
            ++lineNumber;
            const int lineStart = line.textStart();
            const int lineEnd = lineStart + line.textLength();
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                const QStringList families = frag.charFormat().fontFamilies().toStringList();
                if (families.isEmpty())
                    continue;
                // Line positions count from the block, fragment positions from the document. In a
                // block at 100, a fragment at 110 of length 20 covers 10 to 30; a line from 0 to
                // 25 takes 10 to 25 of it, and the next line the rest.
                const int from = std::max(lineStart, frag.position() - b.position());
                const int to = std::min(lineEnd, frag.position() - b.position() + frag.length());
                if (from >= to)
                    continue;
                const QString& asked = families.front();
                const QString key = asked.toCaseFolded();
                auto found = index.find(key);
                if (found == index.end()) {
                    found = index.insert(key, fonts.size());
                    fonts.push_back({asked, {}, true, {}});
                }
                // Taken after the push_back above, which could have left an earlier reference
                // dangling.
                ShownDocument::Font& font = fonts[*found];
                for (const QGlyphRun& run : line.glyphRuns(from, to - from)) {
                    const QString drawn = withoutFoundry(run.rawFont().familyName());
                    if (drawn.isEmpty())
                        continue;
                    if (!font.drawn.contains(drawn, Qt::CaseInsensitive))
                        font.drawn << drawn;
                    if (!KeepsLayout(asked, drawn)) {
                        font.keepsLayout = false;
                        // Numbers only rise, so looking at the last one is enough to list a line
                        // once however many runs on it differ.
                        if (font.lines.empty() || font.lines.back() != lineNumber)
                            font.lines.push_back(lineNumber);
                    }
                }
            }
        }
    }
    return fonts;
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
    // Must follow the copy into shown.isRtf, which would otherwise be true for plain text too.
    report.isRtf = true; // told apart above
    shown.readProblems = report.problems();
    if (const TextView* view = TextViewOf(field)) {
        // Rounded up, so a text of 480.2 pixels counts as 481 and is reported as cut in a view of
        // 480.
        const int height = int(std::ceil(rtf::LaidOutHeight(&doc, view->width)));
        if (height > view->height)
            shown.cut = ShownDocument::Cut{view->screen, view->height, height};
    }
    shown.fonts = drawnFonts(doc);
    return shown;
}

bool KeepsLayout(const QString& asked, const QString& drawn)
{
    if (asked.compare(drawn, Qt::CaseInsensitive) == 0)
        return true;
    for (const QStringList& group : metricFamilies())
        if (group.contains(asked, Qt::CaseInsensitive))
            return group.contains(drawn, Qt::CaseInsensitive);
    // A font in no group keeps its layout only when drawn as itself.
    return false;
}

} // namespace station
