/*
 * Lets the style draw the button without a caption, then paints text() over it, word-wrapped
 * inside the style's contents rectangle.
 */
#include "screens/WrapButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace screens {

WrapButton::WrapButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
}

void WrapButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Clears only the copy the style draws from; otherwise the caption would appear twice.
    option.text.clear();
    p.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).adjusted(4, 2, -4, -2);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
}

} // namespace screens
