// Answering modal boxes from a test: a poller waits for the next modal widget
// to appear (a box opened inside any nested loop), records what it showed and
// answers it. Polling, not a zero timer: the box may open later than expected.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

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
    // ("OK", "Да", "Нет"), for as long as the answerer lives.
    explicit BoxAnswerer(QString button = QStringLiteral("OK"));
    ~BoxAnswerer();
    void setButton(const QString& button);
    const std::vector<SeenBox>& seen() const;
    // Texts of all boxes seen so far.
    QStringList texts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Processes events until pred() holds or timeoutMs passes; returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

// Lets the event loop run and fall idle at least once (idle updates run).
void ProcessIdle(int times = 2);

} // namespace testing_support
