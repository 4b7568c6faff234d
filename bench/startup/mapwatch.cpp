// Starts a program and prints how long it took, from the moment before it was
// started, until the X server mapped its first top-level window, and until
// that window's first screen was fully painted; then kills it.
//   mapwatch SECONDS PROGRAM [ARGS...]     (DISPLAY names the server)
// Both moments are the server's own events, so the figures need no help from
// the program and include everything it does first:
//  - mapped: MapNotify on the root window;
//  - painted: the last drawing into that window (DAMAGE extension) before it
//    has stayed unchanged for a settle time (ZULT_SETTLE_MS, default 400 ms).
//    Drawing that covers less than a text cursor's strip (at most 4 px wide
//    or high) does not count and does not end the settling: a blinking cursor
//    is not the screen being painted.
// Each new top-level window is watched from its creation, before it can be
// mapped, so no drawing is missed. Exit status 0 with "MAPPED PAINTED" in
// milliseconds on stdout; 1 when nothing was mapped or painted in time or the
// program ended first. ZULT_MAPWATCH_TRACE=1 lists every drawing on stderr,
// after the clock's start (CLOCK_MONOTONIC), for timestamps of the program's.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void endChild(pid_t pid)
{
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

double envMs(const char* name, double fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mapwatch SECONDS PROGRAM [ARGS...]\n");
        return 2;
    }
    const double limitMs = std::atof(argv[1]) * 1e3;
    const double settleMs = envMs("ZULT_SETTLE_MS", 400);
    const bool trace = std::getenv("ZULT_MAPWATCH_TRACE") != nullptr;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "mapwatch: cannot connect to the X server\n");
        return 2;
    }
    const xcb_query_extension_reply_t* damageExt = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExt || !damageExt->present) {
        std::fprintf(stderr, "mapwatch: the X server has no DAMAGE extension\n");
        return 2;
    }
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const uint8_t damageNotify = damageExt->first_event + XCB_DAMAGE_NOTIFY;

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so the selection is in force before the program starts.
    if (xcb_generic_error_t* e = xcb_request_check(
            c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask))) {
        std::fprintf(stderr, "mapwatch: cannot watch the root window (error %d)\n", e->error_code);
        return 2;
    }

    const double t0 = nowMs();
    if (trace)
        std::fprintf(stderr, "start at %.3f ms of CLOCK_MONOTONIC\n", t0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::fprintf(stderr, "mapwatch: cannot start %s\n", argv[2]);
        return 2;
    }
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    xcb_window_t mappedWindow = XCB_NONE;
    double mappedAt = -1;
    double paintedAt = -1; // the last drawing that counts
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const double t = nowMs() - t0;
            const uint8_t type = ev->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* cn = reinterpret_cast<xcb_create_notify_event_t*>(ev);
                if (cn->parent == screen->root && !watched.count(cn->window)) {
                    const xcb_damage_damage_t d = xcb_generate_id(c);
                    xcb_damage_create(c, d, cn->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                    xcb_flush(c);
                    watched[cn->window] = d;
                }
            } else if (type == XCB_MAP_NOTIFY && mappedWindow == XCB_NONE) {
                mappedWindow = reinterpret_cast<xcb_map_notify_event_t*>(ev)->window;
                mappedAt = t;
            } else if (type == damageNotify) {
                const auto* dn = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
                const bool counts = dn->drawable == mappedWindow && dn->area.width > 4 && dn->area.height > 4;
                if (trace)
                    std::fprintf(stderr, "%8.2f ms  window 0x%x%s  %dx%d+%d+%d%s\n", t, dn->drawable,
                                 dn->drawable == mappedWindow ? " (mapped)" : "", dn->area.width, dn->area.height,
                                 dn->area.x, dn->area.y, counts ? "" : "  (not counted)");
                if (counts)
                    paintedAt = t;
            }
            std::free(ev);
        }
        if (xcb_connection_has_error(c))
            break;
        const double elapsed = nowMs() - t0;
        if (paintedAt >= 0 && elapsed - paintedAt >= settleMs) {
            endChild(pid);
            std::printf("%.2f %.2f\n", mappedAt, paintedAt);
            return 0;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "mapwatch: %s ended before its window was painted (status %d)\n", argv[2], status);
            return 1;
        }
        const double left = limitMs - elapsed;
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, left < 5 ? int(left) + 1 : 5);
    }
    std::fprintf(stderr, "mapwatch: no window %s within %.0f ms\n", mappedAt < 0 ? "mapped" : "painted", limitMs);
    endChild(pid);
    return 1;
}
