// Starts a program and prints how long it took, from the moment before it was
// started, until the X server mapped its first top-level window; then kills it.
//   mapwatch SECONDS PROGRAM [ARGS...]     (DISPLAY names the server)
// The server tells us of the map itself (MapNotify on the root window), so the
// figure needs no help from the program and includes everything it does first.
// Exit status 0 with the milliseconds on stdout; 1 when nothing was mapped in
// time or the program ended first.
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mapwatch SECONDS PROGRAM [ARGS...]\n");
        return 2;
    }
    const double limitMs = std::atof(argv[1]) * 1e3;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "mapwatch: cannot connect to the X server\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so the selection is in force before the program starts.
    if (xcb_generic_error_t* e = xcb_request_check(
            c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_EVENT_MASK, &mask))) {
        std::fprintf(stderr, "mapwatch: cannot watch the root window (error %d)\n", e->error_code);
        return 2;
    }

    const double t0 = nowMs();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::fprintf(stderr, "mapwatch: cannot start %s\n", argv[2]);
        return 2;
    }
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const bool mapped = (ev->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(ev);
            if (mapped) {
                const double t = nowMs() - t0;
                endChild(pid);
                std::printf("%.2f\n", t);
                return 0;
            }
        }
        if (xcb_connection_has_error(c))
            break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "mapwatch: %s ended before mapping a window (status %d)\n", argv[2], status);
            return 1;
        }
        const double left = limitMs - (nowMs() - t0);
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, left < 20 ? int(left) + 1 : 20);
    }
    std::fprintf(stderr, "mapwatch: no window mapped within %.0f ms\n", limitMs);
    endChild(pid);
    return 1;
}
