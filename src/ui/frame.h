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
    // placeholder: a stand-in until the real screen is built.
    void add(int code, FrameFactory factory, bool placeholder = false);
    // nullptr for a code no screen is registered under.
    Frame* create(int code, QWidget* owner) const;
    bool has(int code) const { return entries_.count(code) != 0; }
    bool isPlaceholder(int code) const;
    void clear() { entries_.clear(); }

private:
    struct Entry {
        FrameFactory factory;
        bool placeholder;
    };
    std::map<int, Entry> entries_;
};

} // namespace ui
