// A read-only view of a rich-text document as a participant sees it: the
// document from its beginning, formatting and colours as written, and no way
// to interact with it (no focus, caret, selection, scrolling or editing).
#pragma once

#include "rtf/rtfreader.h"

#include <QWidget>

class QTextDocument;

namespace rtf {

class RichView : public QWidget {
    Q_OBJECT
public:
    explicit RichView(QWidget* parent = nullptr);
    ~RichView() override;

    // Shows the RTF document in bytes (an empty array empties the view).
    ReadReport setRtf(const QByteArray& bytes);
    void clear();

    const QTextDocument* document() const { return doc_; }
    // The text the view holds, as documentText() gives it.
    QString text() const;

    // Paints the view's content into an image of the given size (the view's
    // own size when empty), the way the screen shows it.
    QImage renderToImage(QSize size = QSize()) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QTextDocument* doc_;
};

} // namespace rtf
