/*
 * Maps screen codes to frame factories in one shared registry that create looks up.
 */
#include "ui/frame.h"

namespace ui {

Frame::Frame(QWidget* parent)
    : QFrame(parent)
{ }

ScreenRegistry& ScreenRegistry::instance()
{
    static ScreenRegistry registry;
    return registry;
}

// A second factory for the same code replaces the first.
void ScreenRegistry::add(int code, FrameFactory factory) { entries_[code] = std::move(factory); }

Frame* ScreenRegistry::create(int code, QWidget* owner) const
{
    auto it = entries_.find(code);
    return it == entries_.end() ? nullptr : it->second(owner);
}

} // namespace ui
