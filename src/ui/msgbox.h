// The message windows the station uses: the system message box in the forms
// the screens need, the question a screen asks without blocking the window
// behind it, and the plain message dialog.
#pragma once

#include <QString>
#include <memory>

class QScreen;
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
// One question per screen: while one is open, asking again brings it to the
// front and answers No at once, so the button that asked does nothing.
Answer AskAboutScreen(QWidget* screen, const QString& text, const QString& caption);

// The plain message dialog: OK only, no icon, the application title as caption,
// centred on the screen.
void ShowMessage(const QString& text);

// Whether top-level windows go without frames (ZULT_NO_WINDOW_FRAMES=1, set
// by the kiosk, whose compositor draws none): message boxes then carry their
// captions inside.
bool NoWindowFrames();

// A black window filling the screen, shown, for windows to stand on where
// the compositor places them (without window frames, a kiosk's): it centres
// a window that stands on another, and puts one that stands on none at the
// top left. It takes no focus. With `follows`, it closes once that window is
// hidden, and its close then counts as that window's for ending the
// application; without, it never ends it (a box's, owned by the box).
std::unique_ptr<QWidget> ShowBackdrop(QScreen* screen, QWidget* follows);

// Makes `window` stand on `base` (its transient parent, for the window
// system only: ownership and modality stay as they are). Before it is shown.
void StandOn(QWidget* window, QWidget* base);

// Centres a top-level window on the screen (the primary one when the window
// has none yet). Call it once the window has its final size.
void CentreOnScreen(QWidget* window);

} // namespace ui
