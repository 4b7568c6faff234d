// How long the GUI thread was held up by work of its own: the longest stretch
// it spent outside its event loop's wait (GLib's poll, which Qt's dispatcher
// runs on the main thread's default context). A busy or virtual machine can
// wake an idle loop long after its timeout (seen: a 9 ms poll returning after
// 105 ms), which delays every thread alike and is no station that blocked on
// its audio; a handler that blocks, or waits in a poll of its own, is inside
// such a stretch.
#pragma once

#include <QElapsedTimer>
#include <algorithm>
#include <glib.h>

namespace testing_support {

class HeldUpWatch {
public:
    HeldUpWatch()
    {
        clock_.start();
        self_ = this;
        left_ = clock_.elapsed();
        previous_ = g_main_context_get_poll_func(g_main_context_default());
        g_main_context_set_poll_func(g_main_context_default(), &HeldUpWatch::poll);
    }
    ~HeldUpWatch()
    {
        g_main_context_set_poll_func(g_main_context_default(), previous_);
        self_ = nullptr;
    }
    HeldUpWatch(const HeldUpWatch&) = delete;
    HeldUpWatch& operator=(const HeldUpWatch&) = delete;

    qint64 elapsed() const { return clock_.elapsed(); }
    qint64 worstMs() const { return std::max(worst_, clock_.elapsed() - left_); }

private:
    static gint poll(GPollFD* fds, guint n, gint timeout)
    {
        HeldUpWatch* w = self_;
        w->worst_ = std::max(w->worst_, w->clock_.elapsed() - w->left_);
        const gint r = w->previous_(fds, n, timeout);
        w->left_ = w->clock_.elapsed();
        return r;
    }

    static inline HeldUpWatch* self_ = nullptr;
    QElapsedTimer clock_;
    GPollFunc previous_ = nullptr;
    qint64 left_ = 0;
    qint64 worst_ = 0;
};

} // namespace testing_support
