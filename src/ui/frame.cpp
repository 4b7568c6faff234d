#include "ui/frame.h"

namespace ui {

Frame::Frame(QWidget* parent)
    : QFrame(parent)
{
}

ScreenRegistry& ScreenRegistry::instance()
{
    static ScreenRegistry registry;
    return registry;
}

void ScreenRegistry::add(int code, FrameFactory factory, bool placeholder)
{
    entries_[code] = Entry{std::move(factory), placeholder};
}

Frame* ScreenRegistry::create(int code, QWidget* owner) const
{
    auto it = entries_.find(code);
    return it == entries_.end() ? nullptr : it->second.factory(owner);
}

bool ScreenRegistry::isPlaceholder(int code) const
{
    auto it = entries_.find(code);
    return it != entries_.end() && it->second.placeholder;
}

} // namespace ui
