// The level meter of the station's screens: the meter widget reading the
// recorder's running recording, hidden until a recording runs. A recording
// that ended on its own shows no level.
#pragma once

#include <QRect>
#include <Qt>

class QWidget;

namespace ui {
class LevelMeter;
}

namespace screens {

ui::LevelMeter* AddRecordingMeter(QWidget* parent, Qt::Orientation orientation);
// Shown exactly while the recorder holds a recording.
void ShowWhileRecording(ui::LevelMeter* meter);

// Where a meter goes beside a picture drawn at picture (in the screen's
// coordinates): to its right for a vertical meter, below it for a
// horizontal one.
QRect MeterBeside(const QRect& picture, Qt::Orientation orientation);

} // namespace screens
