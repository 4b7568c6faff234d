// Stand-in for a screen that is not built yet: says so and offers the way on.
#pragma once

#include "ui/frame.h"

namespace screens {

class PlaceholderScreen : public ui::Frame {
    Q_OBJECT
public:
    PlaceholderScreen(int code, int next, QWidget* parent);
    void Start() override;

private:
    int code_;
    int next_;
};

} // namespace screens
