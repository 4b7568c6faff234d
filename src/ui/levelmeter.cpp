#include "ui/levelmeter.h"

#include "audio/levels.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// The bar rises at once and falls back at this rate, so a word can be read
// off it; the peak mark holds, then falls faster than it would ever rise.
constexpr double kBarFallDbPerSecond = 30.0;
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
    setAccessibleDescription(levelInWords());
    timer_->setInterval(kRefreshMs);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &LevelMeter::refresh);
    clock_.start();
}

void LevelMeter::setSource(Source source)
{
    source_ = std::move(source);
    reset();
}

void LevelMeter::reset()
{
    live_ = false;
    rms_ = peak_ = kFloorDbfs;
    peakHeldUntilMs_ = 0;
    lastMs_ = clock_.elapsed();
    update();
}

void LevelMeter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reset();
    timer_->start();
    refresh();
}

void LevelMeter::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void LevelMeter::refresh()
{
    const qint64 now = clock_.elapsed();
    const double dt = double(now - lastMs_) / 1000.0;
    lastMs_ = now;
    const std::optional<Reading> r = source_ ? source_() : std::nullopt;
    const bool wasLive = live_;
    const double oldRms = rms_, oldPeak = peak_;
    live_ = r.has_value();
    if (!live_) {
        rms_ = peak_ = kFloorDbfs;
    } else {
        const double rms = std::max(r->rmsDbfs, kFloorDbfs);
        const double peak = std::max(r->peakDbfs, kFloorDbfs);
        rms_ = std::max(rms, rms_ - kBarFallDbPerSecond * dt);
        if (peak >= peak_) {
            peak_ = peak;
            peakHeldUntilMs_ = now + kPeakHoldMs;
        } else if (now > peakHeldUntilMs_) {
            peak_ = std::max(peak, peak_ - kPeakFallDbPerSecond * dt);
        }
    }
    // Only the track, and only when a pixel would change.
    if (live_ != wasLive || along(rms_) != along(oldRms) || along(peak_) != along(oldPeak))
        update(inner().adjusted(-1, -1, 1, 1));
    const QString words = levelInWords();
    if (words != accessibleDescription()) {
        setAccessibleDescription(words);
        QAccessibleEvent e(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&e);
    }
    emit refreshed(rms_);
}

QString LevelMeter::levelInWords() const
{
    if (!live_)
        return QStringLiteral("Запись не идёт, уровня нет");
    if (rms_ <= kFloorDbfs)
        return QStringLiteral("Звука нет");
    // Whole steps of 3 dB: finer figures would change under every syllable.
    const int db = int(std::lround(rms_ / 3.0) * 3);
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

void LevelMeter::paintEvent(QPaintEvent*)
{
    if (background_.isNull() || background_.size() != size() * devicePixelRatioF())
        drawBackground();
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
    const bool horizontal = orientation_ == Qt::Horizontal;
    const QRect in = inner();
    const levels::Thresholds t;
    if (live_ && rms_ > kFloorDbfs) {
        const QColor c = zoneColour(levels::zoneOf(rms_, peak_));
        const int a = along(rms_);
        p.fillRect(horizontal ? QRect(in.left(), in.top(), a - in.left(), in.height())
                              : QRect(in.left(), a, in.width(), in.bottom() + 1 - a),
                   c);
    }
    if (live_ && peak_ > kFloorDbfs) {
        const int a = std::clamp(along(peak_), horizontal ? in.left() + 1 : in.top() + 1,
                                 horizontal ? in.right() : in.bottom());
        p.setPen(QPen(peak_ >= t.loudDbfs ? QColor(0xff, 0x50, 0x50) : QColor(0xf0, 0xf0, 0xf0), 2));
        if (horizontal)
            p.drawLine(a, in.top(), a, in.bottom());
        else
            p.drawLine(in.left(), a, in.right(), a);
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace ui
