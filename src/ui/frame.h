// Screens are frames placed in the main window's client area; each has a
// published Start, called once after it is placed. The registry maps screen
// codes to the classes that implement them.
#pragma once

#include <QFrame>
#include <functional>
#include <map>

namespace ui {

class Frame : public QFrame {
    Q_OBJECT
public:
    explicit Frame(QWidget* parent = nullptr);
    virtual void Start() = 0;
};

using FrameFactory = std::function<Frame*(QWidget* owner)>;

class ScreenRegistry {
public:
    ScreenRegistry() = default;
    static ScreenRegistry& instance();
    void add(int code, FrameFactory factory);
    // nullptr for a code no screen is registered under.
    Frame* create(int code, QWidget* owner) const;
    bool has(int code) const { return entries_.count(code) != 0; }
    void clear() { entries_.clear(); }

private:
    std::map<int, FrameFactory> entries_;
};

} // namespace ui
