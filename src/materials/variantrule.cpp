/*
 * Sorts a code into a variant and gives each variant's code range back; both must change together.
 */
#include "materials/variantrule.h"

namespace materials {

int VariantOfCode(const QString& code)
{
    if (code.startsWith(QLatin1String("000")))
        return 0;
    // Text that is not a number converts to 0, so it gives 2.
    return code.toInt() % 2 == 1 ? 1 : 2;
}

VariantCodes CodesOfVariant(int v)
{
    switch (v) {
    case 0:
        return {VariantCodes::Parity::All, QStringLiteral("0000"), QStringLiteral("0009")};
    case 1:
        return {VariantCodes::Parity::Odd, QStringLiteral("0011"), QStringLiteral("9999")};
    default:
        return {VariantCodes::Parity::Even, QStringLiteral("0010"), QStringLiteral("9998")};
    }
}

} // namespace materials
