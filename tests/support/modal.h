// Answering message boxes from a test: a poller waits for the next box
// to appear (a box opened inside any nested loop), records what it showed and
// answers it. Polling, not a zero timer: the box may open later than expected.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace testing_support {

struct SeenBox {
    QString caption;
    QString text;
    QStringList buttons;
    bool hasIcon = false;
    QWidget* parent = nullptr;
};

class BoxAnswerer {
public:
    // Answers each modal message box with the button whose text is `button`
    // ("OK", "Да", "Нет"), for as long as the answerer lives; while several
    // live, the newest answers.
    explicit BoxAnswerer(QString button = QStringLiteral("OK"));
    ~BoxAnswerer();
    void setButton(const QString& button);
    const std::vector<SeenBox>& seen() const;
    // Texts of all boxes seen so far.
    QStringList texts() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The message box to answer: the modal one, else the newest open question
// (a screen's questions leave the window behind usable, so they are not modal).
QMessageBox* OpenBox();

// Watches the open message boxes while it lives: whether one was modal (it
// would block the window behind), and whether one was still open while
// `ownScreenCurrent` no longer held (it outlived its screen).
class QuestionWatch {
public:
    explicit QuestionWatch(std::function<bool()> ownScreenCurrent);
    ~QuestionWatch();
    bool seen() const;
    bool wasModal() const;
    bool outlivedItsScreen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The next message box, while it lives: when one opens, the box's text and
// what `behind()` gives at that moment (the screen behind the box); then the
// box is accepted.
class NextBox {
public:
    explicit NextBox(std::function<QString()> behind);
    ~NextBox();
    QString text() const; // empty until a box has opened
    QString behind() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A left click where a person would make it: through the window at the
// widget's centre, so whatever lies there then (and modality) decides.
void ClickThroughWindow(QWidget* w);

// A double click there, as the window system delivers one: press, release,
// press (marked as the double click) and release at one moment.
void DoubleClickThroughWindow(QWidget* w);

// Processes events until pred() holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

// Lets the event loop run and fall idle at least once (idle updates run).
void ProcessIdle(int times = 2);

} // namespace testing_support
