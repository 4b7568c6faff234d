#include "ui/levelmeter.h"

#include "levels/levels.h"

#include <QAccessible>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unistd.h>

namespace ui {

namespace {

// The bar rises at once and falls back at this rate, so a word can be read
// off it; the peak mark holds, then falls faster than it would ever rise.
constexpr double kBarFallDbPerSecond = levels::BlockLevels::kMeterFallDbPerSecond;
constexpr qint64 kPeakHoldMs = 1500;
constexpr double kPeakFallDbPerSecond = 20.0;

// -3, the start of "too loud", is the faint zone line, unlabelled: its
// figure would crowd those of -6 and 0.
const double kScaleMarks[] = {-60, -48, -36, -24, -12, -6, 0};

QColor zoneColour(levels::Zone zone)
{
    switch (zone) {
    case levels::Zone::Quiet:
        return QColor(0xd0, 0xa0, 0x00); // amber: speak up, or no sound at all
    case levels::Zone::Good:
        return QColor(0x20, 0xa0, 0x30);
    case levels::Zone::Loud:
        return QColor(0xd0, 0x20, 0x20);
    }
    return Qt::gray;
}

// The level as words give it: whole steps of 3 dB, since finer figures would
// change under every syllable.
int wordsDb(double rmsDbfs) { return int(std::lround(rmsDbfs / 3.0) * 3); }

} // namespace

LevelMeter::LevelMeter(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
    , orientation_(orientation)
    , timer_(new QTimer(this))
{
    setObjectName(QStringLiteral("levelMeter"));
    setFocusPolicy(Qt::TabFocus);
    // Every pixel is painted (the cached scale first): nothing behind it is
    // repainted with each refresh.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Уровень звука с микрофона"));
    updateWords();
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &LevelMeter::refresh);
    clock_.start();
}

void LevelMeter::setSource(Source source, int wakeFd)
{
    source_ = std::move(source);
    wakeFd_ = wakeFd;
    delete wake_;
    wake_ = nullptr;
    if (wakeFd_ >= 0) {
        wake_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
        wake_->setEnabled(isVisible());
        connect(wake_, &QSocketNotifier::activated, this, &LevelMeter::wake);
    }
    reset();
    if (isVisible())
        scheduleRead();
}

void LevelMeter::reset()
{
    live_ = false;
    rms_ = peak_ = readRms_ = readPeak_ = kFloorDbfs;
    peakHeldUntilMs_ = 0;
    lastMs_ = clock_.elapsed();
    shown_ = look();
    update();
    updateWords();
}

void LevelMeter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reset();
    if (wake_)
        wake_->setEnabled(true);
    refresh();
}

void LevelMeter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
    if (wake_)
        wake_->setEnabled(false);
}

void LevelMeter::wake()
{
    // Empty it first: what arrives from now on wakes the meter again. An
    // eventfd is empty after one read; a pipe, once a read comes back short.
    std::uint64_t drained[8];
    while (::read(wakeFd_, drained, sizeof drained) == sizeof drained) { }
    refresh();
}

int LevelMeter::nextReadMs() const
{
    if (wakeFd_ < 0)
        return kRefreshMs;
    if (!live_)
        return kStillMs;
    // The bar above the level read falls back; the peak mark above the peak
    // read holds, then falls back.
    if (rms_ > readRms_)
        return kMovingMs;
    if (peak_ > readPeak_) {
        const qint64 held = peakHeldUntilMs_ - clock_.elapsed();
        return held > 0 ? int(std::clamp<qint64>(held, 1, kStillMs)) : kMovingMs;
    }
    return kStillMs;
}

void LevelMeter::scheduleRead()
{
    // Restarted with each read: a source that wakes the meter often enough
    // is never read in between.
    if (isVisible())
        timer_->start(nextReadMs());
}

void LevelMeter::refresh()
{
    const qint64 now = clock_.elapsed();
    const double dt = double(now - lastMs_) / 1000.0;
    lastMs_ = now;
    const std::optional<Reading> r = source_ ? source_() : std::nullopt;
    live_ = r.has_value();
    if (!live_) {
        rms_ = peak_ = readRms_ = readPeak_ = kFloorDbfs;
    } else {
        readRms_ = std::max(r->rmsDbfs, kFloorDbfs);
        readPeak_ = std::max(r->peakDbfs, kFloorDbfs);
        rms_ = std::max(readRms_, rms_ - kBarFallDbPerSecond * dt);
        if (readPeak_ >= peak_) {
            peak_ = readPeak_;
            peakHeldUntilMs_ = now + kPeakHoldMs;
        } else if (now > peakHeldUntilMs_) {
            peak_ = std::max(readPeak_, peak_ - kPeakFallDbPerSecond * dt);
        }
    }
    const Look before = shown_;
    shown_ = look();
    repaintChanged(before);
    updateWords();
    scheduleRead();
    emit refreshed(rms_);
}

LevelMeter::Look LevelMeter::look() const
{
    Look l;
    l.live = live_;
    if (!live_)
        return l;
    const QRect in = inner();
    const bool horizontal = orientation_ == Qt::Horizontal;
    l.bar = along(rms_);
    if (rms_ > kFloorDbfs)
        l.colour = 1 + int(levels::zoneOf(rms_, peak_));
    if (peak_ > kFloorDbfs) {
        l.peak = std::clamp(along(peak_), horizontal ? in.left() + 1 : in.top() + 1,
                            horizontal ? in.right() : in.bottom());
        l.peakLoud = peak_ >= levels::Thresholds().loudDbfs;
    }
    return l;
}

QRect LevelMeter::barSpan(int from, int to) const
{
    const QRect in = inner();
    const int lo = std::min(from, to), n = std::abs(to - from);
    return orientation_ == Qt::Horizontal ? QRect(lo, in.top(), n, in.height()) : QRect(in.left(), lo, in.width(), n);
}

QRect LevelMeter::peakMark(int at) const
{
    const QRect in = inner();
    return orientation_ == Qt::Horizontal ? QRect(at - 1, in.top(), 2, in.height())
                                          : QRect(in.left(), at - 1, in.width(), 2);
}

void LevelMeter::repaintChanged(const Look& before)
{
    if (shown_ == before)
        return;
    // A new colour, or a level that comes or goes: the whole track.
    if (shown_.live != before.live || shown_.colour != before.colour) {
        update(inner());
        return;
    }
    QRegion dirty;
    if (shown_.bar != before.bar)
        dirty += barSpan(before.bar, shown_.bar);
    if (shown_.peak != before.peak || shown_.peakLoud != before.peakLoud) {
        if (before.peak)
            dirty += peakMark(before.peak);
        if (shown_.peak)
            dirty += peakMark(shown_.peak);
    }
    // Painted now, in this turn of the event loop: a posted update costs
    // the loop a wake-up and a turn of its own for each move of the bar.
    repaint(dirty);
}

void LevelMeter::updateWords()
{
    // The words change far less often than the bar: built only then.
    const int key = !live_               ? 1
                    : rms_ <= kFloorDbfs ? 2
                                         : 3 + 4 * (wordsDb(rms_) + 200) + int(levels::zoneOf(rms_, peak_));
    if (key == wordsKey_)
        return;
    wordsKey_ = key;
    setAccessibleDescription(levelInWords());
    QAccessibleEvent e(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&e);
}

QString LevelMeter::levelInWords() const
{
    if (!live_)
        return QStringLiteral("Запись не идёт, уровня нет");
    if (rms_ <= kFloorDbfs)
        return QStringLiteral("Звука нет");
    const int db = wordsDb(rms_);
    QString zone;
    switch (levels::zoneOf(rms_, peak_)) {
    case levels::Zone::Quiet:
        zone = QStringLiteral("слишком тихо");
        break;
    case levels::Zone::Good:
        zone = QStringLiteral("хорошо");
        break;
    case levels::Zone::Loud:
        zone = QStringLiteral("слишком громко");
        break;
    }
    return QStringLiteral("Уровень %1 дБ: %2").arg(db).arg(zone);
}

double LevelMeter::fraction(double dbfs) const { return std::clamp((dbfs - kFloorDbfs) / -kFloorDbfs, 0.0, 1.0); }

namespace {
constexpr int kScaleHorizontal = 13;
constexpr int kScaleVertical = 26;
} // namespace

QRect LevelMeter::inner() const
{
    const QRect track = orientation_ == Qt::Horizontal ? QRect(0, 0, width(), height() - kScaleHorizontal)
                                                       : QRect(0, 0, width() - kScaleVertical, height());
    return track.adjusted(2, 2, -2, -2);
}

int LevelMeter::along(double dbfs) const
{
    const QRect in = inner();
    const double t = fraction(dbfs);
    return orientation_ == Qt::Horizontal ? in.left() + int(std::lround(t * in.width()))
                                          : in.bottom() + 1 - int(std::lround(t * in.height()));
}

void LevelMeter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    background_ = QPixmap();
    shown_ = look();
}

void LevelMeter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        background_ = QPixmap();
}

void LevelMeter::drawBackground()
{
    const qreal dpr = devicePixelRatioF();
    background_ = QPixmap(size() * dpr);
    background_.setDevicePixelRatio(dpr);
    background_.fill(palette().color(QPalette::Window));
    QPainter p(&background_);
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    const bool horizontal = orientation_ == Qt::Horizontal;
    const QRect in = inner();
    const QRect track = in.adjusted(-2, -2, 2, 2);
    p.fillRect(track, QColor(0x30, 0x30, 0x30));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(track.adjusted(0, 0, -1, -1));
    // The zone boundaries, faintly, so the target shows before anyone speaks.
    const levels::Thresholds t;
    p.setPen(QColor(0x70, 0x70, 0x70));
    for (double mark : {t.voiceDbfs, t.loudDbfs}) {
        const int a = along(mark);
        if (horizontal)
            p.drawLine(a, in.top(), a, in.bottom());
        else
            p.drawLine(in.left(), a, in.right(), a);
    }
    p.setPen(palette().color(QPalette::WindowText));
    for (double mark : kScaleMarks) {
        const int a = along(mark);
        const QString text = QString::number(int(mark));
        if (horizontal) {
            p.drawLine(a, track.bottom() + 1, a, track.bottom() + 3);
            const int w = p.fontMetrics().horizontalAdvance(text);
            const int x = std::clamp(a - w / 2, 0, width() - w);
            p.drawText(QPoint(x, height() - 1), text);
        } else {
            p.drawLine(track.right() + 1, a, track.right() + 3, a);
            const int y = std::clamp(a + 4, 10, height() - 1);
            p.drawText(QPoint(track.right() + 5, y), text);
        }
    }
}

void LevelMeter::paintEvent(QPaintEvent* event)
{
    if (background_.isNull() || background_.size() != size() * devicePixelRatioF())
        drawBackground();
    QPainter p(this);
    // Only what changed is asked for: the scale under it, then the bar and
    // the peak mark as far as they reach into it.
    const QRect r = event->rect();
    const qreal dpr = background_.devicePixelRatio();
    p.drawPixmap(QRectF(r), background_, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    const Look& l = shown_;
    if (l.colour)
        p.fillRect(barSpan(orientation_ == Qt::Horizontal ? inner().left() : inner().bottom() + 1, l.bar) & r,
                   zoneColour(levels::Zone(l.colour - 1)));
    if (l.peak)
        p.fillRect(peakMark(l.peak) & r, l.peakLoud ? QColor(0xff, 0x50, 0x50) : QColor(0xf0, 0xf0, 0xf0));
    if (hasFocus() && !rect().adjusted(1, 1, -1, -1).contains(r)) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace ui
