// The message windows the station uses: the system message box in the forms
// the screens need, and the plain message dialog.
#pragma once

#include <QString>

class QWidget;

namespace ui {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Error, Warning, Question, Information };
enum class Answer { Ok, Yes, No };

// Modal message box. owner may be null (a box of its own, centred on the
// screen); an empty caption takes the application title. With Yes/No, Yes is
// the default button; the buttons read "Да" and "Нет".
Answer MessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons, Icon icon);

// The plain message dialog: OK only, no icon, the application title as caption,
// centred on the screen.
void ShowMessage(const QString& text);

} // namespace ui
