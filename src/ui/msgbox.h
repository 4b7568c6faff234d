// The message windows the station uses: the system message box in the forms
// the screens need, the question a screen asks without blocking the window
// behind it, and the plain message dialog.
#pragma once

#include <QString>

class QWidget;

namespace ui {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Error, Warning, Question, Information };
enum class Answer { Ok, Yes, No };

// Modal message box. owner may be null (a box of its own); an empty caption
// takes the application title. With Yes/No, Yes is the default button; the
// buttons read "Да" and "Нет". Centred on the screen.
Answer MessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons, Icon icon);

// A Yes/No question of one screen: no owner window, no icon, Yes the default.
// Every window stays usable while it is open (the screen's timers and buttons
// go on); it waits for the answer in a loop of its own. It belongs to its
// screen: once the screen is hidden or destroyed (replaced), the box closes
// at once and the answer is No, so an answer never reaches another screen.
Answer AskAboutScreen(QWidget* screen, const QString& text, const QString& caption);

// The plain message dialog: OK only, no icon, the application title as caption,
// centred on the screen.
void ShowMessage(const QString& text);

// Whether top-level windows go without frames (ZULT_NO_WINDOW_FRAMES=1, set
// by the kiosk, whose compositor draws none): message boxes then carry their
// captions inside.
bool NoWindowFrames();

// Centres a top-level window on the screen (the primary one when the window
// has none yet). Call it once the window has its final size.
void CentreOnScreen(QWidget* window);

} // namespace ui
