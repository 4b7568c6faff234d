// A push button whose caption wraps onto several lines to fit its fixed
// size; text() stays the whole caption, so keyboard and screen-reader users
// meet the same words.
#pragma once

#include <QPushButton>

namespace screens {

class WrapButton : public QPushButton {
    Q_OBJECT
public:
    WrapButton(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace screens
