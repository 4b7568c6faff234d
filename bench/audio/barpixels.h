// How meter_sight reads the level meter off the display: the track's place
// in a window's pixels, and how far the bar reaches along one row of it.
// Kept apart so the widget's own rendering can be checked against it.
#pragma once

#include <cstdint>
#include <functional>

namespace bench {

// 0xRRGGBB of the track where no bar is drawn, and of its zone lines.
constexpr std::uint32_t kTrackRgb = 0x303030;
constexpr std::uint32_t kZoneLineRgb = 0x707070;

inline bool isEmptyTrack(std::uint32_t rgb) { return rgb == kTrackRgb || rgb == kZoneLineRgb; }

// Where the bar is drawn (x, y, width, height): inside the longest run of
// empty-track pixels on any row and the rows below with the same run, less
// the one-pixel margin the track keeps around the bar. Found while the
// meter shows nothing.
struct TrackBox {
    int x = 0, y = 0, w = 0, h = 0;
    bool found() const { return w > 0 && h > 0; }
};

inline TrackBox findTrack(int width, int height, const std::function<std::uint32_t(int, int)>& rgbAt,
                          int minWidth = 100)
{
    TrackBox best;
    for (int y = 0; y < height; ++y) {
        int runStart = 0, runLen = 0;
        for (int x = 0; x <= width; ++x) {
            if (x < width && isEmptyTrack(rgbAt(x, y))) {
                if (runLen++ == 0)
                    runStart = x;
                continue;
            }
            if (runLen >= minWidth && runLen > best.w) {
                best = {runStart, y, runLen, 1};
                // The same run on the rows below.
                for (int yy = y + 1; yy < height; ++yy) {
                    bool same = isEmptyTrack(rgbAt(runStart, yy)) && isEmptyTrack(rgbAt(runStart + runLen - 1, yy));
                    if (!same)
                        break;
                    best.h = yy - y + 1;
                }
            }
            runLen = 0;
        }
    }
    if (best.w > 2 && best.h > 2)
        best = {best.x + 1, best.y + 1, best.w - 2, best.h - 2};
    return best;
}

// How many pixels of the row the bar covers from the track's left end: the
// first empty-track pixel ends it (the peak mark beyond it does not count).
inline int barLength(const std::uint32_t* row, int width)
{
    for (int x = 0; x < width; ++x)
        if (isEmptyTrack(row[x] & 0xffffff))
            return x;
    return width;
}

} // namespace bench
