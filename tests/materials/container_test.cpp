// "kim.zult" unpacked through "kim.tmp" with real files on disk.
#include "streamfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace mt;
using materials::LoadMaterials;
using materials::MaterialsError;

namespace {

QByteArray le32(qint32 n)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((quint32(n) >> (8 * i)) & 0xFF);
    return b;
}

// zlib, gzip or raw deflate data by window bits (15, 31, -15).
QByteArray deflateWith(const QByteArray& data, int windowBits)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A zlib stream of stored blocks of at most `block` bytes, so that sizes are
// exact and the data stands in the file as it is.
QByteArray storedZlib(const QByteArray& data, int block = 65535)
{
    QByteArray z("\x78\x01", 2);
    qsizetype at = 0;
    do {
        const int len = int(std::min<qsizetype>(block, data.size() - at));
        const bool last = at + len >= data.size();
        z += char(last ? 1 : 0);
        z += char(len & 0xFF);
        z += char(len >> 8);
        z += char(~len & 0xFF);
        z += char((~len >> 8) & 0xFF);
        z += data.mid(at, len);
        at += len;
    } while (at < data.size());
    const uLong a = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.constData()),
                            uInt(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        z += char((a >> shift) & 0xFF);
    return z;
}

// The materials of three variants, with a document big enough to span pieces.
QByteArray sampleStream(int docBytes = 1000)
{
    const std::vector<FieldDef> fields = materials::DeclaredMaterialsFields();
    std::vector<std::vector<Value>> rows;
    for (int v = 0; v < 3; ++v) {
        QByteArray doc = "{\\rtf1\\ansi variant " + QByteArray::number(v) + " ";
        while (doc.size() < docBytes)
            doc += QByteArray::number(doc.size() * 7919 % 100003) + ' ';
        doc += '}';
        rows.push_back({qint64(1), cp("Английский язык"), QByteArray("2026-12-20"), qint64(1), qint64(v), doc, doc, doc,
                        doc, doc, doc});
    }
    return tableStream(251, fields, rows);
}

class Container : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        materials::DeclareMaterialsFields(table);
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    void writeFile(const char* name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QByteArray readFile(const char* name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool exists(const char* name) const { return QFileInfo::exists(path(name)); }

    // Runs the load; returns the failure's message, empty on success.
    QString load()
    {
        try {
            LoadMaterials(table, dir.path());
        } catch (const MaterialsError& e) {
            return e.message();
        }
        return QString();
    }

    QTemporaryDir dir;
    MemTable table;
};

TEST_F(Container, NEqualToTheUnpackedSizeLoadsAndRemovesTheTemporaryFile)
{
    const QByteArray s = sampleStream(100000);
    writeFile("kim.zult", le32(qint32(s.size())) + deflateWith(s, 15));
    ASSERT_EQ(load(), QString());
    EXPECT_FALSE(exists("kim.tmp"));
    EXPECT_TRUE(table.isOpen());
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.fieldAsString("subjname"), QString::fromUtf8("Английский язык"));
}

TEST_F(Container, NSmallerButCoveringTheStreamLoads)
{
    const QByteArray s = sampleStream() + QByteArray(5000, 'z'); // trailing bytes the reader never needs
    writeFile("kim.zult", le32(qint32(s.size() - 5000)) + deflateWith(s, 15));
    ASSERT_EQ(load(), QString());
    EXPECT_FALSE(exists("kim.tmp"));
}

TEST_F(Container, NSmallerThanTheStreamFailsInTheReaderAndKeepsTheTemporaryFile)
{
    const QByteArray s = sampleStream();
    writeFile("kim.zult", le32(qint32(s.size() - 1)) + deflateWith(s, 15));
    EXPECT_EQ(load(), "Stream read error");
    EXPECT_EQ(readFile("kim.tmp"), s.left(s.size() - 1));
}

TEST_F(Container, NLargerThanTheDataKeepsOnlyTheCompletePieces)
{
    const QByteArray s = sampleStream(22000); // some 400 KB: six full pieces and a part
    ASSERT_GT(s.size(), 6 * 61440);
    ASSERT_LT(s.size(), 7 * 61440);
    for (const QByteArray& after : {QByteArray(), QByteArray(100000, '\x55')}) {
        writeFile("kim.zult", le32(qint32(s.size() + 1)) + deflateWith(s, 15) + after);
        EXPECT_EQ(load(), "Stream read error");
        EXPECT_EQ(readFile("kim.tmp"), s.left(6 * 61440));
        EXPECT_FALSE(table.isOpen());
        EXPECT_EQ(table.fieldCount(), 11); // the declared fields, untouched
    }
}

TEST_F(Container, NothingToUnpackFailsWithAnEmptyTemporaryFile)
{
    const QByteArray z = deflateWith(sampleStream(), 15);
    const QByteArray files[] = {le32(0) + z,  le32(-1) + z,          le32(INT_MIN) + z,
                                QByteArray(), QByteArray("\x10", 1), QByteArray("\x10\x00\x00", 3),
                                le32(100)};
    for (const QByteArray& f : files) {
        writeFile("kim.tmp", "left over");
        writeFile("kim.zult", f);
        EXPECT_EQ(load(), "Stream read error") << f.toHex().left(16).constData();
        EXPECT_TRUE(exists("kim.tmp"));
        EXPECT_EQ(readFile("kim.tmp"), QByteArray());
    }
}

TEST_F(Container, ShortFileFillsNFromItsLowestByte)
{
    // Three bytes: N = 0x000010 = 16 > 0, and no compressed data follows.
    writeFile("kim.zult", QByteArray("\x10\x00\x00", 3));
    EXPECT_EQ(load(), "Stream read error");
}

TEST_F(Container, DataThatIsNotZlibFailsWithError)
{
    const QByteArray s = sampleStream();
    QByteArray damaged = deflateWith(s, 15);
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5A);
    damaged[damaged.size() / 2 + 1] = char(damaged[damaged.size() / 2 + 1] ^ 0xA5);

    // A zlib header asking for a preset dictionary.
    z_stream z{};
    deflateInit(&z, 9);
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>("variant"), 7);
    QByteArray dict(4096, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.constData()));
    z.avail_in = uInt(s.size());
    z.next_out = reinterpret_cast<Bytef*>(dict.data());
    z.avail_out = uInt(dict.size());
    deflate(&z, Z_FINISH);
    dict.resize(qsizetype(z.total_out));
    deflateEnd(&z);

    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {{"gzip", deflateWith(s, 31)},
                 {"raw deflate", deflateWith(s, -15)},
                 {"damaged", damaged},
                 {"preset dictionary", dict},
                 {"text", QByteArray("TPF0 not packed at all")}};
    for (const auto& c : cases) {
        writeFile("kim.zult", le32(qint32(s.size())) + c.data);
        EXPECT_EQ(load(), "Error") << c.name;
        EXPECT_TRUE(exists("kim.tmp")) << c.name;
    }
}

// The check value is verified whenever the data ends within the N bytes,
// wherever the reads of the file happen to fall: files on both sides of the
// end of the first read (byte 65,540), one byte of a task text flipped.
TEST_F(Container, CheckValueIsVerifiedOnBothSidesOfAReadBoundary)
{
    for (const int fileSize : {65400, 65540, 65541, 65560, 140000}) {
        SCOPED_TRACE(fileSize);
        const QByteArray records = sampleStream(3000);
        // Bytes after the records list are ignored by the reader: they set the size.
        QByteArray s = records + QByteArray(fileSize - 4 - storedZlib(records).size(), ' ');
        s.chop(storedZlib(s).size() + 4 - fileSize); // the header of each further block
        QByteArray file = le32(qint32(s.size())) + storedZlib(s);
        ASSERT_EQ(file.size(), fileSize);
        writeFile("kim.zult", file);
        ASSERT_EQ(load(), QString());

        const qsizetype at = file.lastIndexOf("variant 1 ") + 8;
        ASSERT_GT(at, 8);
        file[at] = char(file[at] ^ 0x02); // "variant 1" now reads "variant 3"
        writeFile("kim.zult", file);
        EXPECT_EQ(load(), "Error");
    }
}

// When N ends before the data does, what follows is not needed: neither the
// check value nor blocks further on, which are not even read.
TEST_F(Container, NShortOfTheDataStopsWithoutReadingOn)
{
    const QByteArray records = sampleStream(3000);
    const QByteArray s = records + QByteArray(200000, 'z');
    QByteArray z = storedZlib(s, 16384);
    z[z.size() - 1] = char(z[z.size() - 1] ^ 0xFF); // a wrong check value
    // A block header beyond the first read whose length and its complement disagree.
    const qsizetype header = 2 + 5 * (16384 + 5);
    ASSERT_GT(header, 65540);
    z[header + 3] = char(z[header + 3] ^ 0x01);
    writeFile("kim.zult", le32(qint32(records.size())) + z);
    ASSERT_EQ(load(), QString());
    EXPECT_EQ(table.rowCount(), 3);

    writeFile("kim.zult", le32(qint32(s.size())) + z); // the whole data: both faults count
    EXPECT_EQ(load(), "Error");
}

TEST_F(Container, MissingFileNamesItsFullPathAndCreatesNothing)
{
    EXPECT_EQ(load(), QStringLiteral("Cannot open file \"%1\". No such file or directory").arg(path("kim.zult")));
    EXPECT_FALSE(exists("kim.tmp"));
    EXPECT_FALSE(table.isOpen());
}

TEST_F(Container, FolderInPlaceOfTheFileCannotBeOpened)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("kim.zult"));
    EXPECT_EQ(load(), QStringLiteral("Cannot open file \"%1\". Is a directory").arg(path("kim.zult")));
    EXPECT_FALSE(exists("kim.tmp"));
}

TEST_F(Container, FileHeldByAnotherProgramIsRefused)
{
    const QByteArray s = sampleStream();
    writeFile("kim.zult", le32(qint32(s.size())) + deflateWith(s, 15));
    // Another program (here another open file description) holds the file.
    const int fd = ::open(QFile::encodeName(path("kim.zult")).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(load(),
              QStringLiteral("Cannot open file \"%1\". Resource temporarily unavailable").arg(path("kim.zult")));
    ::close(fd);
    EXPECT_EQ(load(), QString());
}

TEST_F(Container, TemporaryFileThatCannotBeCreatedIsReported)
{
    const QByteArray s = sampleStream();
    writeFile("kim.zult", le32(qint32(s.size())) + deflateWith(s, 15));
    ASSERT_TRUE(QDir(dir.path()).mkdir("kim.tmp"));
    EXPECT_EQ(load(), QStringLiteral("Cannot create file \"%1\". Is a directory").arg(path("kim.tmp")));
    EXPECT_FALSE(table.isOpen());
}

TEST_F(Container, LeftoverTemporaryFileIsEmptiedRewrittenAndDeleted)
{
    const QByteArray s = sampleStream();
    writeFile("kim.tmp", QByteArray(1 << 20, 'x'));
    writeFile("kim.zult", le32(qint32(s.size())) + deflateWith(s, 15));
    ASSERT_EQ(load(), QString());
    EXPECT_FALSE(exists("kim.tmp"));
}

TEST_F(Container, MalformedStreamKeepsTheTemporaryFileForInspection)
{
    QByteArray s = sampleStream();
    s[0] = 'X';
    writeFile("kim.zult", le32(qint32(s.size())) + deflateWith(s, 15));
    EXPECT_EQ(load(), "Invalid stream format");
    EXPECT_EQ(readFile("kim.tmp"), s);
}

TEST_F(Container, FullDiskIsAStreamWriteError)
{
    const QByteArray s = sampleStream(100000);
    writeFile("kim.zult", le32(qint32(s.size())) + deflateWith(s, 15));
    // A file-size limit makes the writes fail as a full disk would.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 100000;
    setrlimit(RLIMIT_FSIZE, &small);
    const QString message = load();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "Stream write error");
    EXPECT_FALSE(exists("kim.tmp")) << "a full disk is not left full";
}

// The declared size is judged once the data is known to be a zlib stream,
// before anything is unpacked: past the bound the file is refused and no
// kim.tmp stays; at the bound it is unpacked as any other.
TEST_F(Container, ADeclaredSizePastTheBoundIsRefusedBeforeUnpacking)
{
    const QByteArray s = sampleStream();
    const qint32 bound = qint32(materials::kMaxUnpackedSize);
    writeFile("kim.zult", le32(bound + 1) + deflateWith(s, 15));
    EXPECT_EQ(load(), QStringLiteral("Материалы слишком велики: в kim.zult объявлено %1 байт таблицы, "
                                     "допустимо не больше %2 байт.")
                          .arg(bound + 1)
                          .arg(bound));
    EXPECT_FALSE(exists("kim.tmp"));

    writeFile("kim.zult", le32(bound + 1) + s);
    EXPECT_EQ(load(), "Error") << "no zlib stream at all, whatever it declares";

    writeFile("kim.zult", le32(bound) + deflateWith(s, 15));
    EXPECT_EQ(load(), "Stream read error") << "the data ends before the declared size";
    EXPECT_EQ(readFile("kim.tmp").size(), 0) << "only complete pieces are written";
}

TEST_F(Container, NamesResolveAgainstTheWorkingDirectory)
{
    const QByteArray s = sampleStream();
    writeFile("kim.zult", le32(qint32(s.size())) + deflateWith(s, 15));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QString message;
    try {
        LoadMaterials(table);
    } catch (const MaterialsError& e) {
        message = e.message();
    }
    QDir::setCurrent(before);
    EXPECT_EQ(message, QString());
    EXPECT_FALSE(exists("kim.tmp"));
    EXPECT_EQ(table.rowCount(), 3);
}

} // namespace
