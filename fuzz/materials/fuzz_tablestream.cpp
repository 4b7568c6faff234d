// The table-stream reader on arbitrary bytes (inputs.h says what is done
// with them).
#include "inputs.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_materials::readTableStream(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
