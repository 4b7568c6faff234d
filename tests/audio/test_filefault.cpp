// Telling the disk or the folder from the rest when a recording's file could
// not be written, on real folders (a small disk of its own in the fault tests).
#include "audio/filefault.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using audio::FileFault;

TEST(FileFault, TheFolderOnTheWayIsNamed)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string base = tmp.path().toStdString();
    QDir(tmp.path()).mkpath("Answer_S/0042");
    QFile blocker(tmp.filePath("Answer_T"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        std::string path;
        FileFault fault;
        std::string where;
    } cases[] = {
        {base + "/Answer_S/0042/0042_00.ogg", FileFault::None, ""},
        // A file where the station folder must go.
        {base + "/Answer_T/0042/0042_00.ogg", FileFault::FolderNotMade, base + "/Answer_T"},
        // A folder merely missing under a writable one with room.
        {base + "/Answer_S/0043/0043_00.ogg", FileFault::FolderNotMade, base + "/Answer_S/0043"},
        {base + "/Answer_" + std::string(300, 'x') + "/0042/0042_00.ogg", FileFault::NameTooLong,
         base + "/Answer_" + std::string(300, 'x') + "/0042"},
    };
    for (const Case& c : cases) {
        const audio::FileFaultAt got = audio::fileFaultOf(c.path);
        EXPECT_EQ(got.fault, c.fault) << c.path;
        if (c.fault != FileFault::None) {
            EXPECT_EQ(got.where, c.where) << c.path;
        }
    }
}
