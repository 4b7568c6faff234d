// The empty block Qt keeps before a table that starts a document or a cell,
// or follows another table: the builder makes it as small as it can be and
// marks it, so that the text export does not count it as a paragraph.
// Internal to the RTF library.
#pragma once

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextFormat>

namespace rtf {

constexpr int kSpacerProperty = QTextFormat::UserProperty + 1;

inline bool isSpacer(const QTextBlock& b)
{
    return b.text().isEmpty() && b.blockFormat().boolProperty(kSpacerProperty);
}

} // namespace rtf
