// The corpus of real documents: what we read must hold every word, in order,
// that LibreOffice reads from the same file (NAME.lo.txt beside it), or
// where we deliberately differ, the reviewed text in NAME.expected.txt.
#include "rtftest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString kCorpus = QStringLiteral(ZULT_SOURCE_DIR "/tests/data/rtf");

// Both sides of the comparison go through here, so differences in spacing and line breaks don't
// count. A soft hyphen is removed, not turned into a space, so a word that holds one stays a
// single word. A no-break space becomes a plain one and separates words.
QStringList words(QString text)
{
    text.remove(QChar(0xFEFF));
    text.remove(QChar(0x00AD));
    text.replace(QChar(0x00A0), QChar(' '));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

// A file that can't be opened gives a null string. words() turns that into an empty list, and the
// test then stops with the path in its message.
QString readUtf8(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

class Corpus : public ::testing::TestWithParam<QString> { };

TEST_P(Corpus, HoldsEveryWordInOrder)
{
    const QString base = GetParam();
    QFile f(kCorpus + "/" + base + ".rtf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const rtftest::Read r = rtftest::read(f.readAll());
    QString referencePath = kCorpus + "/" + base + ".expected.txt";
    if (!QFile::exists(referencePath))
        referencePath = kCorpus + "/" + base + ".lo.txt";
    const QStringList expected = words(readUtf8(referencePath));
    ASSERT_FALSE(expected.isEmpty()) << referencePath.toStdString();
    const QStringList got = words(r.text());
    // Report the first difference rather than two long lists.
    const qsizetype n = std::min(expected.size(), got.size());
    // If one list is a prefix of the other, i ends at n and only the size check fails: "a b c"
    // against "a b" gives i = 2. The i < n test below keeps both lists from being indexed past
    // their end.
    qsizetype i = 0;
    while (i < n && expected[i] == got[i])
        ++i;
    EXPECT_EQ(got.size(), expected.size()) << "first difference at word " << i;
    if (i < n) {
        ADD_FAILURE() << "word " << i << ": expected \"" << expected[i].toStdString() << "\", got \""
                      << got[i].toStdString() << "\"";
    }
    EXPECT_TRUE(r.report.isRtf);
    EXPECT_EQ(r.report.unclosedGroups, 0);
}

QStringList corpusFiles()
{
    QStringList out;
    for (const QString& name : QDir(kCorpus).entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
        out << name.chopped(4);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(corpusFiles()), [](const auto& info) {
    QString n = info.param;
    // GoogleTest takes only letters, digits and underscores here, and names must be unique:
    // "a-b.rtf" and "a_b.rtf" would clash.
    n.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return n.toStdString();
});

TEST(CorpusFiles, ArePresent) { EXPECT_FALSE(corpusFiles().isEmpty()); }

} // namespace
