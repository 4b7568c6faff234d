// Painting a read document the way the station's view shows it, without a
// widget: for the view itself and for tools that show an author the result.
#pragma once

#include <QImage>
#include <QPalette>
#include <QRect>
#include <QSize>

class QPainter;
class QTextDocument;

namespace rtf {

// The view's setting of a document it shows: its margin, no undo.
void SetUpViewDocument(QTextDocument* doc);
// The height of doc laid out as the view lays it out at that width (the
// document set up by SetUpViewDocument).
qreal LaidOutHeight(QTextDocument* doc, int width);

// Paints doc from its beginning into area, as the view shows it: the
// palette's active colours whatever the painting widget's state, the Base
// colour behind, what does not fit left out.
void paintDocument(QPainter& painter, QTextDocument* doc, const QRect& area, QPalette palette);

// The document painted into an image of the given size, wrapped to its width.
// Needs a QGuiApplication, no widgets.
QImage renderDocument(QTextDocument* doc, QSize size, const QPalette& palette = QPalette());

} // namespace rtf
