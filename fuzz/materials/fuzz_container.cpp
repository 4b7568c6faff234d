// The kim.zult loader on arbitrary files: unpacking through kim.tmp and the
// table load, with real files in a private folder (inputs.h).
#include "inputs.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
QTemporaryDir* gDir = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A folder in memory when there is one: a run makes many thousand files.
    if (QDir("/dev/shm").exists())
        qputenv("TMPDIR", "/dev/shm");
    gDir = new QTemporaryDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A declared N far beyond the input only makes the run slow, not deeper:
    // the inflater fails as soon as its data ends.
    const QString message = fuzz_materials::loadContainer(
        gDir->path(), QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (message.isEmpty() && QFile::exists(gDir->filePath(QStringLiteral("kim.tmp"))))
        std::abort(); // a successful load must not leave kim.tmp behind
    return 0;
}
