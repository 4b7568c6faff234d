// Screen 5: the instruction of the materials and the participant's
// four-digit code. An accepted code becomes StudCode and chooses the
// variant; the screen then leads to the spoken-code recording.
#pragma once

#include "ui/frame.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace rtf {
class DBRichEdit;
}

namespace screens {

// Whether a typed code may start a participant's work on this station; a
// refusal gives its reason after a line feed and a carriage return.
bool CheckStudCode(const QString& code, QString& reasons);

// For an accepted code whose variant has no row in the materials, the
// message that turns it away (naming the variants there are and their
// codes); empty when the variant has its row.
QString MissingVariantRefusal(const QString& code, int variant);

class TfrmInstruction : public ui::Frame {
    Q_OBJECT
public:
    explicit TfrmInstruction(QWidget* parent = nullptr);
    void Start() override;

    rtf::DBRichEdit* RxDBRichEdit1 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QTimer* Timer1 = nullptr;

    void Edit3KeyPress(QChar& Key);
    void Button1Click();
    void Timer1Timer();
    void Button2Click();
};

} // namespace screens
