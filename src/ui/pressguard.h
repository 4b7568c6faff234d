// A toggle's presses, taken apart from a double click: the second press of a
// double click would stop at once what the first one started.
#pragma once

#include <QElapsedTimer>

namespace ui {

class PressGuard {
public:
    // Whether to act on a press: false within the platform's double-click
    // interval of the press acted on last, or of the end of its handling
    // (a press that waited behind a slow start is still the same double click).
    bool accept();
    // The press acted on has been handled.
    void handled();
    // What came between (a question answered, a box read) makes the next
    // press a new one.
    void forget() { last_.invalidate(); }

private:
    QElapsedTimer last_;
};

} // namespace ui
