// The level meter shown while a recording runs: a bar of the sound's RMS
// level, a mark of its peak that holds for a moment and then falls back, a
// scale in dBFS, and the colours of the level zones (too quiet, good, too
// loud). It reads its level itself, many times a second, from the source it
// is given, and says the level in words to screen readers.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;

namespace ui {

class LevelMeter : public QWidget {
    Q_OBJECT
public:
    struct Reading {
        double rmsDbfs;
        double peakDbfs;
    };
    // nullopt: nothing is being recorded, the meter shows no level.
    using Source = std::function<std::optional<Reading>()>;

    // The bottom of the scale; quieter levels show as an empty bar.
    static constexpr double kFloorDbfs = -60.0;
    // Reads per second while shown.
    static constexpr int kRefreshMs = 30;

    explicit LevelMeter(Qt::Orientation orientation, QWidget* parent = nullptr);
    void setSource(Source source);

    // What the bar and the peak mark show now (kFloorDbfs or below: nothing).
    double shownRmsDbfs() const { return rms_; }
    double shownPeakDbfs() const { return peak_; }
    bool hasLevel() const { return live_; }
    // The level in words, as screen readers get it.
    QString levelInWords() const;

    // Reads the source once, as the timer does.
    void refresh();

signals:
    // After each read, with the level the bar shows.
    void refreshed(double rmsDbfs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    double fraction(double dbfs) const;
    void reset();
    // The parts that never move (track, zone marks, scale), drawn once per
    // size: each refresh then paints only the bar and the peak mark.
    void drawBackground();
    QRect inner() const;
    int along(double dbfs) const;
    QRect barRect() const;

    QPixmap background_;
    Qt::Orientation orientation_;
    Source source_;
    QTimer* timer_;
    QElapsedTimer clock_;
    qint64 lastMs_ = 0;
    bool live_ = false;
    double rms_ = kFloorDbfs;
    double peak_ = kFloorDbfs;
    qint64 peakHeldUntilMs_ = 0;
};

} // namespace ui
