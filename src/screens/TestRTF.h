// The text display test window: a sample task text of variant 0 shown the
// way the task screens show theirs, over the whole screen, until "Закрыть".
// One instance for the whole run, created hidden after start-up.
#pragma once

#include <QDialog>
#include <QPointer>

class QFrame;
class QPushButton;

namespace rtf {
class DBRichEdit;
}

namespace screens {

class TfrmTestRTF : public QDialog {
    Q_OBJECT
public:
    // Binds the view to the field TestRTF; fails with the view's message when
    // the materials have no such field.
    explicit TfrmTestRTF(QWidget* parent);

    QFrame* Panel1 = nullptr;
    QPushButton* Button1 = nullptr;
    rtf::DBRichEdit* RxDBRichEdit1 = nullptr;

    void FormActivate();
    void Button1Click();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

// Shows the window modally and returns once it is closed; creates it first if
// start-up could not (its error is then raised here again).
void ShowTestRTF();

} // namespace screens

// Owned by the main window; null before start-up created it or after it died.
extern QPointer<screens::TfrmTestRTF> frmTestRTF;
