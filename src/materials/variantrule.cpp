/*
 * Tests the prefix before parity: "0001" gives 0, unparsable text 2.
 */
#include "materials/variantrule.h"

namespace materials {

int VariantOfCode(const QString& code)
{
    if (code.startsWith(QLatin1String("000")))
        return 0;
    return code.toInt() % 2 == 1 ? 1 : 2;
}

} // namespace materials
