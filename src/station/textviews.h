// Where the screens show the materials' documents, and how large each view
// is: the screens build their panels from these numbers and kimtool's check
// lays the documents out at them, so what the check says is cut is what the
// screen cuts.
#pragma once

#include <QString>

namespace station {

// The family the station sets its texts in, the application's font: a
// document's text that names no font of its own is drawn in it too.
inline constexpr char kStationFontFamily[] = "Arial";

// The main window's client area, and the header bar along its top while the
// timed screens are current.
constexpr int kClientWidth = 1016;
constexpr int kClientHeight = 713;
constexpr int kHeaderBarHeight = 50;

// The bottom panels below the views.
constexpr int kInstructionPanelHeight = 107; // screen 5
constexpr int kPreparePanelHeight = 41;      // screens 10, 30
constexpr int kAnswerPanelHeight = 49;       // screens 11, 31

// The text display test window (a frameless window of its own) and its panel.
constexpr int kTestWindowWidth = 1015;
constexpr int kTestWindowHeight = 712;
constexpr int kTestWindowPanelHeight = 41;

// One document view: the field it shows, the screen it stands on (0 for the
// text display test window), its size. A view fills its screen above the
// bottom panel (and below the header bar where that is shown).
struct TextView {
    const char* field;
    int screen;
    int width;
    int height;
};

inline constexpr TextView kTextViews[] = {
    {"Intro", 5, kClientWidth, kClientHeight - kInstructionPanelHeight},
    {"P19", 10, kClientWidth, kClientHeight - kHeaderBarHeight - kPreparePanelHeight},
    {"T19", 11, kClientWidth, kClientHeight - kHeaderBarHeight - kAnswerPanelHeight},
    {"P20", 30, kClientWidth, kClientHeight - kHeaderBarHeight - kPreparePanelHeight},
    {"T20", 31, kClientWidth, kClientHeight - kHeaderBarHeight - kAnswerPanelHeight},
    {"TestRTF", 0, kTestWindowWidth, kTestWindowHeight - kTestWindowPanelHeight},
};

// The view that shows a field (compared without regard to case); null for none.
inline const TextView* TextViewOf(const QString& field)
{
    for (const TextView& v : kTextViews)
        if (field.compare(QLatin1String(v.field), Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

} // namespace station
