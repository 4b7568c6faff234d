/*
 * Connects a level meter widget to the main window's recorder, which the meter asks for its
 * reading through a callback, and works out where the meter goes.
 */
#include "screens/RecordingMeter.h"

#include "audio/audiolib.h"
#include "shell/mainwindow.h"
#include "ui/levelmeter.h"

namespace screens {

ui::LevelMeter* AddRecordingMeter(QWidget* parent, Qt::Orientation orientation)
{
    auto* meter = new ui::LevelMeter(orientation, parent);
    // The callback captures nothing and looks frmMain up at each reading, so it gives no level,
    // rather than failing, while there is no main window or no current level.
    meter->setSource(
        []() -> std::optional<ui::LevelMeter::Reading> {
            if (!frmMain)
                return std::nullopt;
            const auto level = frmMain->recorder.CurrentLevel();
            if (!level)
                return std::nullopt;
            return ui::LevelMeter::Reading{level->rmsDbfs, level->peakDbfs};
        },
        audio::levelWakeFd());
    meter->hide();
    return meter;
}

void ShowWhileRecording(ui::LevelMeter* meter) { meter->setVisible(frmMain->recorder.HasRecording()); }

QRect MeterBeside(const QRect& picture, Qt::Orientation orientation)
{
    constexpr int kGap = 14;
    if (orientation == Qt::Vertical)
        return QRect(picture.right() + 1 + kGap, picture.top(), 44, picture.height());
    // For a picture at (100, 200) sized 80 by 60, bottom() is 259, so the meter starts at y 259 +
    // 1 + 7 = 267.
    return QRect(picture.left(), picture.bottom() + 1 + kGap / 2, picture.width(), 30);
}

} // namespace screens
