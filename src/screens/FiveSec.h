// The countdown window shown right before a timed period: a borderless
// modal window over the main window that counts "3", "2", "1", "0", one step a
// second after a blank first second, and closes by itself.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPointer>

class QTimer;

namespace screens {

// The digit panel; a click (or Space/Enter while it has focus) jumps the
// count to 0.
class DigitPanel : public QLabel {
    Q_OBJECT
public:
    explicit DigitPanel(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace screens

class T_FiveSec : public QDialog {
    Q_OBJECT
public:
    explicit T_FiveSec(QWidget* mainWindow);
    ~T_FiveSec() override;

    // Shows the window modally; returns when the count is over.
    void ShowModal();

    screens::DigitPanel* Panel1 = nullptr;
    QTimer* Timer2 = nullptr;

    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void Timer2Timer();
    void Panel1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    QPointer<QWidget> mainWindow_;
    bool placed_ = false;  // centred on the main window at the first showing
    bool closing_ = false; // only the count itself closes the window
};

// The next digit to show: 3 when a count begins, -1 once it is over.
extern int CountdownDigit;
// The one countdown window, alive from start-up to the end of the program.
extern T_FiveSec* _FiveSec;

namespace screens {
// Shows the countdown window modally (creating it first if start-up has not).
void ShowCountdown();
} // namespace screens
