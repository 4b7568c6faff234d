// What a screen's view will show of one document of the materials: whether
// the reader takes it as RTF, what it could not read, the pictures it draws
// as boxes, how much of the text falls below the view, and the fonts that
// are not installed with the ones shown instead. kimtool's check reports it;
// the reading, the layout and the view sizes are the station's own.
#pragma once

#include <QByteArray>
#include <QString>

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
    struct Font {
        QString asked; // as the document names it
        QString shown; // the installed font drawn instead
    };
    std::vector<Font> missingFonts;
};

// Reads and lays the document out as the view of `field` does. Needs a
// QGuiApplication (fonts).
ShownDocument ShowDocument(const QByteArray& rtf, const QString& field);

// Task 20 is about its pictures: a picture drawn as a box there leaves the
// participant without the task.
bool PictureBoxesAreProblems(const QString& field);

} // namespace station
