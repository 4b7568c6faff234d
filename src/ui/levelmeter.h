// The level meter shown while a recording runs: a bar of the sound's RMS
// level, a mark of its peak that holds for a moment and then falls back, a
// scale in dBFS, and the colours of the level zones (too quiet, good, too
// loud). It reads its level itself from the source it is given, as soon as
// the source says it has something new (or, for a source that cannot say,
// many times a second), and says the level in words to screen readers.
#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QSocketNotifier;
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
    // The gap between two reads of a source that cannot say when it has
    // something new.
    static constexpr int kRefreshMs = 30;
    // With a source that says so: the longest gap between two reads while
    // the bar or the peak mark still moves (at least 20 refreshes a second),
    // and while nothing moves (a recording that ends or begins shows within
    // it).
    static constexpr int kMovingMs = 45;
    static constexpr int kStillMs = 250;

    explicit LevelMeter(Qt::Orientation orientation, QWidget* parent = nullptr);
    // wakeFd, when not -1: a descriptor (an eventfd or a pipe, non-blocking)
    // that becomes readable whenever the source may read differently; the
    // meter reads it empty and then the source. It must stay open while the
    // meter has this source.
    void setSource(Source source, int wakeFd = -1);

    // What the bar and the peak mark show now (kFloorDbfs or below: nothing).
    double shownRmsDbfs() const { return rms_; }
    double shownPeakDbfs() const { return peak_; }
    bool hasLevel() const { return live_; }
    // The level in words, as screen readers get it.
    QString levelInWords() const;

    // Reads the source once, as the timer does.
    void refresh();
    // The gap until the next read unless the source says it has something
    // new first (for a source that cannot say, the fixed gap).
    int nextReadMs() const;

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
    // What the track shows, in pixels: two reads that look the same repaint
    // nothing, and a change repaints only the pixels it moves.
    struct Look {
        bool live = false;
        int bar = 0;  // where the bar ends (its start: empty)
        int peak = 0; // where the peak mark is; 0: none
        bool peakLoud = false;
        int colour = 0; // the bar's zone
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    QRect barSpan(int from, int to) const;
    QRect peakMark(int at) const;
    void repaintChanged(const Look& before);
    void updateWords();
    void scheduleRead();
    void wake();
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
    QSocketNotifier* wake_ = nullptr;
    int wakeFd_ = -1;
    QElapsedTimer clock_;
    Look shown_;
    int wordsKey_ = 0;
    double readRms_ = kFloorDbfs;
    double readPeak_ = kFloorDbfs;
    qint64 lastMs_ = 0;
    bool live_ = false;
    double rms_ = kFloorDbfs;
    double peak_ = kFloorDbfs;
    qint64 peakHeldUntilMs_ = 0;
};

} // namespace ui
