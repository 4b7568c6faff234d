/*
 * Shows RTF in a widget that takes no input. setRtf reads bytes into doc_, the one document the
 * painting, text and image methods share, and sets its text width to the widget's. resizeEvent
 * keeps that width in step, and paintEvent draws the exposed part with the current palette.
 */
#include "rtfview/richview.h"

#include "rtf/documenttext.h"
#include "rtf/render.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTextDocument>

namespace rtf {

RichView::RichView(QWidget* parent)
    : QWidget(parent)
    , doc_(new QTextDocument(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAutoFillBackground(false);
    SetUpViewDocument(doc_);
}

RichView::~RichView() = default;

ReadReport RichView::setRtf(const QByteArray& bytes)
{
    ReadReport report;
    if (bytes.isEmpty())
        doc_->clear();
    else
        report = RtfReader::read(bytes, doc_);
    // Set after the content, so the new text wraps at the present width without waiting for a
    // resize.
    doc_->setTextWidth(width());
    update();
    return report;
}

void RichView::clear()
{
    doc_->clear();
    update();
}

QString RichView::text() const { return documentText(*doc_); }

QSize RichView::sizeHint() const { return QSize(400, 300); }

void RichView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    doc_->setTextWidth(width());
}

void RichView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
}

void RichView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintDocument(painter, doc_, event->rect().intersected(rect()), palette());
}

QImage RichView::renderToImage(QSize size) const
{
    // A size with either side zero or less counts as empty, so 0 by 300 also falls back to the
    // widget's own size.
    return renderDocument(doc_, size.isEmpty() ? this->size() : size, palette());
}

} // namespace rtf
