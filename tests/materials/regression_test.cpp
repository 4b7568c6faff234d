// Inputs the fuzzers found (tests/data/materials/) and their seeds, replayed
// through the same code: bad input must end in a MaterialsError, never worse.
#include "streamfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mt;

namespace {

QStringList filesIn(const QString& dir)
{
    QStringList out;
    for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files, QDir::Name))
        out << fi.absoluteFilePath();
    return out;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the failure's message, empty on success; anything but a
// MaterialsError escapes and fails the test.
QString loadContainer(const QByteArray& bytes)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("kim.zult"));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    MemTable t;
    materials::DeclareMaterialsFields(t);
    try {
        materials::LoadMaterials(t, dir.path());
    } catch (const materials::MaterialsError& e) {
        return e.message();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("kim.tmp")));
    return QString();
}

TEST(FuzzRegression, TableStreamFindingsFailCleanly)
{
    for (const QString& p : filesIn(ZULT_SOURCE_DIR "/tests/data/materials/tablestream")) {
        MemTable t;
        materials::DeclareMaterialsFields(t);
        const QString message = readInto(t, contents(p));
        SCOPED_TRACE(p.toStdString() + ": " + message.toStdString());
        if (message.isEmpty()) {
            t.open();
            materials::SelectVariant(t, 1);
        }
    }
}

TEST(FuzzRegression, ContainerFindingsFailCleanly)
{
    for (const QString& p : filesIn(ZULT_SOURCE_DIR "/tests/data/materials/container")) {
        SCOPED_TRACE(p.toStdString());
        loadContainer(contents(p));
    }
}

TEST(FuzzRegression, SeedsLoad)
{
    const QStringList streams = filesIn(ZULT_SOURCE_DIR "/fuzz/materials/seeds-tablestream");
    const QStringList containers = filesIn(ZULT_SOURCE_DIR "/fuzz/materials/seeds-container");
    ASSERT_FALSE(streams.isEmpty());
    ASSERT_FALSE(containers.isEmpty());
    for (const QString& p : streams) {
        MemTable t;
        EXPECT_EQ(readInto(t, contents(p)), QString()) << p.toStdString();
        EXPECT_GT(t.rowCount(), 0) << p.toStdString();
    }
    for (const QString& p : containers)
        EXPECT_EQ(loadContainer(contents(p)), QString()) << p.toStdString();
}

}  // namespace
