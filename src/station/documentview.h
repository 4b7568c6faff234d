// What a screen's view will show of one document of the materials: whether
// the reader takes it as RTF, what it could not read, the pictures it draws
// as boxes, how much of the text falls below the view, and the families Qt
// draws for the fonts it names. kimtool's check reports it;
// the reading, the layout and the view sizes are the station's own.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace station {

struct TextView;

struct ShownDocument {
    bool empty = false;   // null or no bytes: the view shows nothing
    bool isRtf = true;    // false: the reader shows the bytes as plain text
    QString readProblems; // the reader's complaints (truncation, pictures that do not decode, ...)
    int pictureBoxes = 0; // pictures in a format that is drawn as a box
    struct Cut {
        int screen;     // 0: the text display test window
        int viewHeight; // pixels the view shows
        int textHeight; // pixels the laid-out text takes
    };
    std::optional<Cut> cut; // the text is taller than its view
    // Each font the document asks for, with the families Qt's font matching
    // really draws its text in at the view (per glyph run, so a script the
    // font lacks shows its fallback too).
    struct Font {
        QString asked;       // as the document names it
        QStringList drawn;   // the installed families drawn, in order of first use
        bool keepsLayout;    // every one drawn is the font itself or one of the same letter widths
        std::vector<int> lines; // the view's lines (from 1) set in a family that changes the layout
    };
    std::vector<Font> fonts;
};

// The family of the same letter widths Debian installs for a font an author
// names (Liberation Sans for Arial, Carlito for Calibri, ...), or whether
// `drawn` is the font itself or such a family.
bool KeepsLayout(const QString& asked, const QString& drawn);

// Reads and lays the document out as the view of `field` does. Needs a
// QGuiApplication (fonts).
ShownDocument ShowDocument(const QByteArray& rtf, const QString& field);

} // namespace station
