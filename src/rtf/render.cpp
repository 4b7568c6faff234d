#include "rtf/render.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

namespace rtf {

void SetUpViewDocument(QTextDocument* doc)
{
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(4);
}

qreal LaidOutHeight(QTextDocument* doc, int width)
{
    doc->setTextWidth(width);
    return doc->documentLayout()->documentSize().height();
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
    const qreal oldWidth = doc->textWidth();
    doc->setTextWidth(size.width());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        paintDocument(painter, doc, QRect(QPoint(0, 0), size), palette);
    }
    doc->setTextWidth(oldWidth);
    return image;
}

} // namespace rtf
