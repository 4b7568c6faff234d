// The fuzzers' inputs kept in tests/data/materials/: their seeds ("seed-*",
// which load) and what they found (libFuzzer's names: crash-*, timeout-*,
// ...), replayed through the same code: bad input must end in a
// MaterialsError, never worse.
#include "materials/inputs.h"
#include "streamfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mt;

namespace {

const QString kData = QStringLiteral(ZULT_SOURCE_DIR "/tests/data/materials");

// The inputs of one folder; an empty or missing folder fails the test rather
// than letting it pass on nothing.
QStringList inputsIn(const QString& folder, const QString& pattern = QStringLiteral("*"))
{
    QStringList out;
    for (const QFileInfo& fi : QDir(kData + "/" + folder).entryInfoList({pattern}, QDir::Files, QDir::Name))
        out << fi.absoluteFilePath();
    EXPECT_FALSE(out.isEmpty()) << "no input " << pattern.toStdString() << " in "
                                << (kData + "/" + folder).toStdString();
    return out;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString loadContainer(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString message = fuzz_materials::loadContainer(dir.path(), bytes);
    EXPECT_TRUE(!message.isEmpty() || !QFile::exists(dir.filePath("kim.tmp"))) << "a load that succeeded left kim.tmp";
    return message;
}

TEST(FuzzRegression, TableStreamInputsEndCleanly)
{
    for (const QString& p : inputsIn("tablestream")) {
        SCOPED_TRACE(p.toStdString());
        fuzz_materials::readTableStream(contents(p));
    }
}

TEST(FuzzRegression, ContainerInputsEndCleanly)
{
    for (const QString& p : inputsIn("container")) {
        SCOPED_TRACE(p.toStdString());
        loadContainer(contents(p));
    }
}

TEST(FuzzRegression, SeedsLoad)
{
    for (const QString& p : inputsIn("tablestream", "seed-*")) {
        MemTable t;
        EXPECT_EQ(readInto(t, contents(p)), QString()) << p.toStdString();
        EXPECT_GT(t.rowCount(), 0) << p.toStdString();
    }
    for (const QString& p : inputsIn("container", "seed-*"))
        EXPECT_EQ(loadContainer(contents(p)), QString()) << p.toStdString();
}

} // namespace
