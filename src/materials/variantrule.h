// Which variant a participant code chooses. The code-entry screen selects it
// and the tools that report on a day's answers tell it again, so the rule
// lives beside the row selection.
#pragma once

#include <QString>

namespace materials {

// By the four typed digits: 0 when they begin with "000", else 1 for an odd
// number and 2 for an even one.
int VariantOfCode(const QString& code);

// The codes that choose variant v, for the messages that name them: from
// `from` to `to`, all of them or only the odd or the even ones.
struct VariantCodes {
    enum class Parity { All, Odd, Even };
    Parity parity;
    QString from, to;
};
VariantCodes CodesOfVariant(int v);

} // namespace materials
