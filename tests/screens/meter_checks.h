// Whether a widget of ours covers any control of its screen: every widget of
// the screen is checked but the meter itself, what holds it, what lies inside
// it and the pictures drawn behind everything; a label counts by the text it
// draws, not by its whole box.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace testing_support {

inline QRect RectIn(const QWidget* w, const QWidget* screen)
{
    return QRect(w->mapTo(screen, QPoint(0, 0)), w->size());
}

inline QStringList ControlsCoveredBy(const QWidget* ours, const QWidget* screen, QList<const QWidget*> behind = {})
{
    const QRect mine = RectIn(ours, screen);
    QStringList covered;
    for (const QWidget* w : screen->findChildren<QWidget*>()) {
        if (w == ours || w->isAncestorOf(ours) || ours->isAncestorOf(w) || behind.contains(w))
            continue;
        QRect r = RectIn(w, screen);
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty())
                continue;
            const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            r = label->fontMetrics()
                    .boundingRect(label->contentsRect(), flags, label->text())
                    .translated(label->mapTo(screen, QPoint(0, 0)));
        }
        if (r.intersects(mine))
            covered << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                  : w->objectName());
    }
    return covered;
}

} // namespace testing_support
