/*
 * Shows an RTF document in a widget that takes no focus and does not scroll. Reading fills the one
 * QTextDocument the view owns, its text width follows the widget's width, and painting draws it
 * from the top through paintDocument. renderDocument sends the same drawing into an image.
 */
#include "rtf/richview.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QTextDocument>

namespace rtf {

RichView::RichView(QWidget* parent) : QWidget(parent), doc_(new QTextDocument(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // paintDocument fills the background with the Base colour itself.
    setAutoFillBackground(false);
    doc_->setUndoRedoEnabled(false);
    doc_->setDocumentMargin(4);
}

RichView::~RichView() = default;

ReadReport RichView::setRtf(const QByteArray& bytes)
{
    // Empty input leaves the report at its defaults, so it tells of no problems.
    ReadReport report;
    if (bytes.isEmpty()) doc_->clear();
    else report = RtfReader::read(bytes, doc_);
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
    // The palette is read at paint time, so a repaint is enough to apply either change.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange) update();
}

void paintDocument(QPainter& painter, QTextDocument* doc, const QRect& area, QPalette pal)
{
    // The screens disable their views; the text must still look as written,
    // so the active colour group is used whatever the widget's state.
    pal.setCurrentColorGroup(QPalette::Active);
    painter.save();
    painter.fillRect(area, pal.color(QPalette::Base));
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = pal;
    ctx.clip = QRectF(area);
    ctx.cursorPosition = -1;
    painter.setClipRect(area);
    doc->documentLayout()->draw(&painter, ctx);
    painter.restore();
}

QImage renderDocument(QTextDocument* doc, QSize size, const QPalette& palette)
{
    // The document may be the one a view is showing, so its wrap width is put back at the end.
    const qreal oldWidth = doc->textWidth();
    doc->setTextWidth(size.width());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is returned.
        QPainter painter(&image);
        paintDocument(painter, doc, QRect(QPoint(0, 0), size), palette);
    }
    doc->setTextWidth(oldWidth);
    return image;
}

void RichView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    paintDocument(painter, doc_, event->rect().intersected(rect()), palette());
}

QImage RichView::renderToImage(QSize size) const
{
    return renderDocument(doc_, size.isEmpty() ? this->size() : size, palette());
}

}  // namespace rtf
