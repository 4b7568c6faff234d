// One verdict per set of materials, asked of every judge: the station's own
// start-up (with its real screens, as the program starts), the built
// station's --check, the launcher's check and kimtool's check of the same
// file. They must agree, and where the station refuses to start, each names
// the station's message. What starts but
// will not show as written (a picture drawn as a box, text cut at the foot
// of its view, a font drawn in another) check reports by the station's own
// reader, laid out at the screens' view sizes.
#include "materials/memtable.h"
#include "screens/screens.h"
#include "shell/startup.h"
#include "station/materialscheck.h"
#include "station_testing.h"
#include "support/fakeaudio/fakebackend.h"
#include "support/kimtool_run.h"
#include "support/modal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::BoxAnswerer;
using testing_support::kimtool;
using testing_support::ToolRun;

// One row of a manifest for kimtool pack. The six document fields get an RTF text naming the field
// and the number, so variant(2) holds "{\rtf1\ansi T19 2}" in T19. The cases start from such rows
// and alter only what they test.
QJsonObject variant(int varNo)
{
    QJsonObject v{{"VarNo", varNo},
                  {"subjid", 1},
                  {"subjname", QString::fromUtf8("Английский язык")},
                  {"ExamDate", "20.12.2026"},
                  {"Zone", 1}};
    for (const char* f : {"Intro", "P19", "T19", "P20", "T20", "TestRTF"})
        v.insert(f, QJsonObject{{"text", QString("{\\rtf1\\ansi %1 %2}").arg(f).arg(varNo)}});
    return v;
}

// Materials of variants 0, 1 and 2 with the declared fields, changed by `change`.
QJsonObject materialsWith(const std::function<void(QJsonArray& fields, QJsonArray& variants)>& change)
{
    // The field list is taken from the program's own declarations, so the baseline follows them. A
    // case that needs another type, another size or a missing field edits this array before
    // packing.
    QJsonArray fields;
    for (const materials::FieldDef& f : materials::DeclaredMaterialsFields())
        fields.append(QJsonObject{{"name", QString::fromLatin1(f.name)},
                                  {"type", QString::fromLatin1(materials::fieldTypeName(f.type))},
                                  {"size", f.size}});
    // Reports and refusals count rows from 1, so "row 1" in the expected messages is the row with
    // VarNo 0, and "row 2" the one with VarNo 1.
    QJsonArray variants{variant(0), variant(1), variant(2)};
    // materialsWith({}) passes an empty std::function, and calling that would throw; the materials
    // then stay complete. Otherwise the change gets both arrays, because some changes must keep
    // the field list and the rows in step.
    if (change)
        change(fields, variants);
    return QJsonObject{{"fields", fields}, {"variants", variants}};
}

auto examDate(const QString& date)
{
    // The date is captured by value, since the returned function runs inside materialsWith, after
    // this one has returned. The other builders below work the same way; those taking a const
    // char* keep only the pointer, so they need a string that outlives the call, as a literal
    // does.
    return [date](QJsonArray&, QJsonArray& variants) {
        for (int i = 0; i < variants.size(); ++i) {
            // toObject() gives a copy, so a change to v reaches the materials only when it is
            // written back to variants[i]. The same holds for the field objects.
            QJsonObject v = variants[i].toObject();
            v["ExamDate"] = date;
            variants[i] = v;
        }
    };
}

// A date longer than the declared field holds, in a field made to hold it.
auto longExamDate(const QString& date)
{
    return [date](QJsonArray& fields, QJsonArray& variants) {
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].toObject()["name"].toString() == QLatin1String("ExamDate")) {
                QJsonObject f = fields[i].toObject();
                // The size is counted in characters, and the limit on a folder's name in bytes:
                // 200 Cyrillic letters need a size of 200 here but take 400 bytes in UTF-8, which
                // is past 255.
                f["size"] = int(date.size());
                fields[i] = f;
            }
        // The rows are filled by the function examDate returns, called at once on the same two
        // arrays.
        examDate(date)(fields, variants);
    };
}

// Takes the field out of the declarations and its value out of each row, so that no row carries a
// value for a field the table lacks.
auto withoutField(const char* name)
{
    return [name](QJsonArray& fields, QJsonArray& variants) {
        // removeAt moves the later elements down by one, so i steps back after a removal; without
        // that the element now at i would be skipped.
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].toObject()["name"].toString() == QLatin1String(name))
                fields.removeAt(i--);
        for (int i = 0; i < variants.size(); ++i) {
            QJsonObject v = variants[i].toObject();
            v.remove(QLatin1String(name));
            variants[i] = v;
        }
    };
}

// Puts the same document in that field of each row, which is why a report can name both row 1 and
// row 2 for one change, while a refusal names row 1.
auto withDocument(const char* field, const QByteArray& rtf)
{
    return [field, rtf](QJsonArray&, QJsonArray& variants) {
        for (int i = 0; i < variants.size(); ++i) {
            QJsonObject v = variants[i].toObject();
            // fromLatin1 maps each byte to one character. The RTF given here is plain ASCII, so it
            // survives the JSON unchanged; a document starting with bytes such as EF BB BF goes
            // through withDocumentFile instead.
            v[field] = QJsonObject{{"text", QString::fromLatin1(rtf)}};
            variants[i] = v;
        }
    };
}

// The manifest carries only the path, so the file has to be complete and still in place when
// kimtool pack runs.
auto withDocumentFile(const char* field, const QString& path)
{
    return [field, path](QJsonArray&, QJsonArray& variants) {
        for (int i = 0; i < variants.size(); ++i) {
            QJsonObject v = variants[i].toObject();
            v[field] = QJsonObject{{"file", path}};
            variants[i] = v;
        }
    };
}

// VarNo of another type, the variants' numbers written in it.
auto varNoOfType(const char* type, int size, const std::function<QJsonValue(int)>& value)
{
    // The declaration is replaced whole, then each row's number goes through `value`. With the
    // function of the "variant 1 as 1.5" case the rows 0, 1, 2 become 0, 1.5, 2: there are still
    // three rows, but none for variant 1, and check is expected to warn of just that.
    return [=](QJsonArray& fields, QJsonArray& variants) {
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].toObject()["name"].toString() == QLatin1String("VarNo"))
                fields[i] = QJsonObject{{"name", "VarNo"}, {"type", type}, {"size", size}};
        for (int i = 0; i < variants.size(); ++i) {
            QJsonObject v = variants[i].toObject();
            v["VarNo"] = value(v["VarNo"].toInt());
            variants[i] = v;
        }
    };
}

// SubjID as a String field holding the given text in every row.
auto subjectText(const QString& text)
{
    // The baseline holds subjid as the number 1, so the declared type has to change together with
    // the values. The size of 20 is the room for the text; "eng/deu" takes 7.
    return [text](QJsonArray& fields, QJsonArray& variants) {
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].toObject()["name"].toString() == QLatin1String("subjid"))
                fields[i] = QJsonObject{{"name", "subjid"}, {"type", "String"}, {"size", 20}};
        for (int i = 0; i < variants.size(); ++i) {
            QJsonObject v = variants[i].toObject();
            v["subjid"] = text;
            variants[i] = v;
        }
    };
}

auto withoutVariant(int varNo)
{
    // The number is read with toInt(), which gives 0 for a value that is not a JSON number. This
    // therefore belongs on rows whose VarNo is still numeric; on numbers written as text,
    // withoutVariant(0) would remove them all.
    return [varNo](QJsonArray&, QJsonArray& variants) {
        for (int i = 0; i < variants.size(); ++i)
            if (variants[i].toObject()["VarNo"].toInt() == varNo)
                variants.removeAt(i--);
    };
}

// A picture Qt cannot draw: a metafile only.
const QByteArray kMetafilePicture =
    "{\\rtf1\\ansi Photo: {\\pict\\wmetafile8\\picw2000\\pich1500\\picwgoal2000\\pichgoal1500 0100090000037800}\\par}";
// What such a picture leads to depends on the field that holds it: in T20 or P20 the station
// refuses to start, while in P19 or TestRTF check only warns and the station starts.
const QByteArray kEmfPicture =
    "{\\rtf1\\ansi Photo: {\\pict\\emfblip\\picw2000\\pich1500\\picwgoal2000\\pichgoal1500 0100000084000000}\\par}";
// As Word writes a photo: PNG for readers that take it, a metafile copy for
// those that do not. The station draws the PNG.
const QByteArray kPngWithMetafileCopy =
    "{\\rtf1\\ansi Photo: {\\*\\shppict{\\pict\\pngblip\\picwgoal600\\pichgoal600 "
    "89504e470d0a1a0a0000000d4948445200000002000000020802000000fdd49a730000001149444154789c63f8cfc0004460e23f03001df0"
    "03fda03309890000000049454e44ae426082}}{\\nonshppict{\\pict\\wmetafile8\\picw2000\\pich1500 0100090000037800}}"
    "\\par}";

// The refusal expected for an undrawable picture in a task-20 field. It names row 1 and one
// picture, although withDocument puts the picture in all three rows. It is returned as UTF-8
// because Case keeps plain char pointers.
QByteArray taskTwentyBoxes(const char* field)
{
    return QStringLiteral("В документе %1 в строке 1 материалов есть рисунки в формате, который станция не может "
                          "показать (WMF, EMF и подобные), — 1 шт.; сохраните их как PNG или JPEG. Станция не может "
                          "принимать участников с этими материалами.")
        .arg(QLatin1String(field))
        .toUtf8();
}

// \fs counts half points, so \fs28 is 14 pt, and 60 lines need at least 60 x 14 = 840 pt. Even at
// one pixel to the point that is more than the 614 px of the view named in the expected warning.
QByteArray tallText()
{
    QByteArray rtf = "{\\rtf1\\ansi\\fs28 ";
    for (int i = 0; i < 60; ++i)
        rtf += "Line " + QByteArray::number(i) + "\\par ";
    return rtf + "}";
}

QByteArray hugeDocument()
{
    // The loop stops at the first size above the bound, so the document passes it by a few dozen
    // bytes at most. The spaces between the short words keep it from being an unbroken run, which
    // is another refusal. Each call builds the same bytes, so the size in the expected message
    // matches the packed document.
    QByteArray rtf = "{\\rtf1\\ansi ";
    while (rtf.size() <= station::kMaxDocumentSize)
        rtf += "Words of a text far too long. ";
    return rtf + "}";
}

// One word far longer than a line, under the size bound.
QByteArray unbrokenWord() { return "{\\rtf1\\ansi Word: " + QByteArray(10 * station::kMaxUnbrokenRun, 'w') + "}"; }

// A container whose declared size passes the bound, with a good zlib stream after it.
QByteArray declaredTooLarge()
{
    // One byte past the bound is the smallest size that must be refused. The message expected in
    // the test is built from the same sum.
    const quint32 n = quint32(materials::kMaxUnpackedSize + 1);
    QByteArray file;
    for (int i = 0; i < 4; ++i)
        file += char((n >> (8 * i)) & 0xff);
    // The size goes in front with its lowest byte first: 0x01020304 would be written 04 03 02 01.
    // qCompress puts its own four-byte size, highest byte first, before the zlib stream, and
    // mid(4) drops it so that only the stream follows ours.
    return file + qCompress(QByteArray("TPF0")).mid(4);
}

const char* const kNoVariant =
    "В материалах нет строк вариантов: 0, 1, 2 (поле VarNo). Станция не может принимать участников с этими "
    "материалами.";

// A set refusal means that all judges fail: kimtool, the station's --check and the launcher exit
// with 1, and the start-up ends with one box. boxAtStart is read only when refusal is null. Then
// kimtool may still return 1, as for a date with slashes, while the station's --check and the
// launcher return 0, because the station does start. The char pointers are not owned; their text
// must outlive the table.
struct Case {
    const char* name;
    QJsonObject manifest; // packed into kim.zult; empty: `bytes` are the file
    QByteArray bytes;
    int checkStatus;       // kimtool check's exit status: 0 usable (warnings alone included), 1 not
    const char* checkSays; // a part of check's report, or null
    const char* refusal;   // the station refuses to start with this message
    bool boxAtStart;       // the station starts and shows a box at once (what check calls a problem)
};

// Each case is written as a kim.zult in a folder of its own and then judged four times: by kimtool
// on a copy, by the station's --check, by the launcher's --check, and by a start-up inside this
// process. The outside programs come first, so that they have finished with the folder before the
// station in this process opens its file.
TEST(MaterialsVerdict, TheStationsStartUpAndKimtoolCheckAgree)
{
    const QString tooLarge = QStringLiteral("Материалы слишком велики: в kim.zult объявлено %1 байт таблицы, "
                                            "допустимо не больше %2 байт.")
                                 .arg(materials::kMaxUnpackedSize + 1)
                                 .arg(materials::kMaxUnpackedSize);
    // Held in a named array because the table stores its constData(); the pointer of a temporary
    // would dangle once the statement ended. The other built messages are kept the same way.
    const QByteArray tooLargeText = tooLarge.toUtf8();
    const QString hugeRefusal = QStringLiteral(
                                    "Документ T19 в строке 1 материалов слишком велик: %1 байт, допустимо не "
                                    "больше %2 байт. Станция не может принимать участников с этими материалами.")
                                    .arg(hugeDocument().size())
                                    .arg(station::kMaxDocumentSize);
    const QByteArray hugeText = hugeRefusal.toUtf8();
    // The run counted is that of the w's alone, since the space after "Word:" breaks it off from
    // the text before. It is ten times the bound, so the case does not test the exact limit.
    const QByteArray unbrokenText =
        QStringLiteral("В документе Intro в строке 1 материалов слишком длинный текст без пробелов: %1 знаков подряд, "
                       "допустимо не больше %2. Станция не может принимать участников с этими материалами.")
            .arg(10 * station::kMaxUnbrokenRun)
            .arg(station::kMaxUnbrokenRun)
            .toUtf8();
    // Bytes a manifest's text cannot carry come from a file.
    QTemporaryDir documents;
    ASSERT_TRUE(documents.isValid());
    const QString bom = documents.filePath("bom.rtf");
    {
        // The block closes the file at its end, so its bytes are on disk before the first pack
        // reads them.
        QFile f(bom);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xEF\xBB\xBF{\\rtf1\\ansi task}");
    }
    const QByteArray t20Wmf = taskTwentyBoxes("T20"), p20Emf = taskTwentyBoxes("P20");
    // The launcher beside the built station, as the package installs them.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZULT_LAUNCHER), bin.filePath("zult-station-launch")));
    // The copy has to be executable to be started below. These permissions replace whatever came
    // with the copied file.
    QFile(bin.filePath("zult-station-launch")).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The link gives the built station the name it has beside the launcher, whatever its file is
    // called in the build tree.
    ASSERT_TRUE(QFile::link(QStringLiteral(ZULT_STATION), bin.filePath("zult-station")));
    // A null checkSays leaves the wording of the report open and tests the status alone. The date
    // cases mark which characters pass: dashes, dots and DEL start quietly, while a slash, a colon
    // or a tab brings a box at start and status 1 from kimtool, yet no refusal.
    const Case cases[] = {
        {"complete", materialsWith({}), {}, 0, nullptr, nullptr, false},
        {"date with dashes", materialsWith(examDate("20-12-2026")), {}, 0, nullptr, nullptr, false},
        {"date with slashes", materialsWith(examDate("20/12/2026")), {}, 1, nullptr, nullptr, true},
        {"date with a colon", materialsWith(examDate("C:2026")), {}, 1, nullptr, nullptr, true},
        {"date of dots only", materialsWith(examDate("..")), {}, 0, nullptr, nullptr, false},
        {"date holding DEL",
         materialsWith(examDate(QStringLiteral("20.12") + QChar(0x7f) + "2026")),
         {},
         0,
         nullptr,
         nullptr,
         false},
        {"date holding a tab", materialsWith(examDate("20\t12")), {}, 1, nullptr, nullptr, true},
        {"subject as text", materialsWith(subjectText("eng")), {}, 0, nullptr, nullptr, false},
        {"subject with a slash",
         materialsWith(subjectText("eng/deu")),
         {},
         1,
         "PROBLEM  SubjID \"eng/deu\" holds \"/\", which no folder name may; it becomes part of the answers "
         "folder's name",
         nullptr,
         true},
        {"subject with a backslash", materialsWith(subjectText("..\\x")), {}, 1, nullptr, nullptr, true},
        {"empty date", materialsWith(examDate("")), {}, 0, nullptr, nullptr, false},
        // The folder's name would pass 255 bytes: no recording could be made in it.
        {"date of 200 Cyrillic letters",
         materialsWith(longExamDate(QString(200, QChar(0x0436)))),
         {},
         1,
         nullptr,
         nullptr,
         true},
        {"no sample text", materialsWith(withoutField("TestRTF")), {}, 1, nullptr, nullptr, true},
        {"no task text",
         materialsWith(withoutField("T19")),
         {},
         1,
         nullptr,
         "RxDBRichEdit1: Field 'T19' not found",
         false},
        {"no variant numbers",
         materialsWith(withoutField("VarNo")),
         {},
         1,
         nullptr,
         "complects: Field 'VarNo' not found",
         false},
        {"not a materials file", {}, QByteArray("\x10\x00\x00\x00", 4), 1, nullptr, "Stream read error", false},
        {"no variant 2",
         materialsWith(withoutVariant(2)),
         {},
         0,
         "warning  no row for variant 2: the station refuses the participant codes that choose it (even codes from "
         "0010) at code entry",
         nullptr,
         false},
        {"no variant at all",
         materialsWith([](QJsonArray& fields, QJsonArray& variants) {
             // The three usable variants go first and a row for variant 3 is added after them, so
             // the table is not empty: the refusal must come from the numbers the station looks
             // for, not from a lack of rows.
             for (int v : {0, 1, 2})
                 withoutVariant(v)(fields, variants);
             variants.append(variant(3));
         }),
         {},
         1,
         nullptr,
         kNoVariant,
         false},
        {"variant numbers as text",
         materialsWith(varNoOfType("String", 10, [](int v) { return QJsonValue(QString::number(v)); })),
         {},
         0,
         nullptr,
         nullptr,
         false},
        {"variant numbers as floating point",
         materialsWith(varNoOfType("Float", 0, [](int v) { return QJsonValue(double(v)); })),
         {},
         0,
         nullptr,
         nullptr,
         false},
        {"variant 1 as 1.5",
         materialsWith(varNoOfType("Float", 0, [](int v) { return QJsonValue(v == 1 ? 1.5 : double(v)); })),
         {},
         0,
         "warning  no row for variant 1: the station refuses the participant codes that choose it (odd codes from "
         "0011) at code entry",
         nullptr,
         false},
        {"a document after CR/LF",
         materialsWith(withDocument("T19", "\r\n{\\rtf1\\ansi task}")),
         {},
         0,
         nullptr,
         nullptr,
         false},
        {"a document after a byte-order mark",
         materialsWith(withDocumentFile("P19", bom)),
         {},
         0,
         nullptr,
         nullptr,
         false},
        {"task-20 picture as a metafile",
         materialsWith(withDocument("T20", kMetafilePicture)),
         {},
         1,
         nullptr,
         t20Wmf.constData(),
         false},
        {"task-20 picture as EMF", materialsWith(withDocument("P20", kEmfPicture)), {}, 1, nullptr, p20Emf.constData(), false},
        {"task-20 photo as PNG with a metafile copy",
         materialsWith(withDocument("T20", kPngWithMetafileCopy)),
         {},
         0,
         "ok       row 1, T20: RTF document",
         nullptr,
         false},
        {"sample text's picture as EMF",
         materialsWith(withDocument("TestRTF", kEmfPicture)),
         {},
         0,
         "warning  row 1, TestRTF: 1 picture(s) in a format the station cannot draw",
         nullptr,
         false},
        {"task-19 picture as a metafile",
         materialsWith(withDocument("P19", kMetafilePicture)),
         {},
         0,
         "warning  row 1, P19: 1 picture(s) in a format the station cannot draw",
         nullptr,
         false},
        {"text taller than its view",
         materialsWith(withDocument("T19", tallText())),
         {},
         0,
         "the view on screen 11 shows 614 px",
         nullptr,
         false},
        {"a font that is not installed",
         materialsWith(withDocument("Intro", "{\\rtf1\\ansi{\\fonttbl{\\f0 NoSuchFontZult;}}\\f0 text}")),
         {},
         0,
         "of other letter widths: these lines may break elsewhere than the author saw them (row 1, Intro, line 1; "
         "row 2, Intro, line 1",
         nullptr,
         false},
        // Drawn in the family of the same widths that the package depends on.
        {"a font of the same letter widths",
         materialsWith(withDocument("Intro", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0 text}")),
         {},
         0,
         "ok       font \"Helvetica\" is drawn as \"Nimbus Sans\", of the same letter widths",
         nullptr,
         false},
        {"an empty task text",
         materialsWith(withDocument("P19", "")),
         {},
         0,
         "warning  row 1, P19: empty, the screen would show nothing",
         nullptr,
         false},
        {"a document above the bound",
         materialsWith(withDocument("T19", hugeDocument())),
         {},
         1,
         nullptr,
         hugeText.constData(),
         false},
        {"a word past the unbroken-run bound",
         materialsWith(withDocument("Intro", unbrokenWord())),
         {},
         1,
         nullptr,
         unbrokenText.constData(),
         false},
        {"declared size above the bound", {}, declaredTooLarge(), 1, nullptr, tooLargeText.constData(), false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that a kim.tmp or a recording left by one cannot change
        // the verdict on the next.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath("kim.zult");
        if (c.manifest.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        } else {
            QFile m(dir.filePath("manifest.json"));
            ASSERT_TRUE(m.open(QIODevice::WriteOnly));
            m.write(QJsonDocument(c.manifest).toJson());
            // Closed by hand because m is still in scope when pack reads the file; text left in
            // its buffer would be missing from the manifest. In the branch above, f closes as it
            // goes out of scope.
            m.close();
            const ToolRun pack = kimtool({"pack", m.fileName(), "-o", file});
            ASSERT_EQ(pack.status, 0) << c.name << ": " << pack.err.toStdString();
        }

        // kimtool's check, on a copy: a load locks its file.
        ASSERT_TRUE(QFile::copy(file, dir.filePath("copy.zult")));
        const ToolRun check = kimtool({"check", dir.filePath("copy.zult")});
        EXPECT_EQ(check.status, c.checkStatus) << c.name << "\n" << check.out.toStdString() << check.err.toStdString();
        if (c.checkSays) {
            EXPECT_TRUE(check.out.contains(QString::fromUtf8(c.checkSays))) << c.name << "\n"
                                                                            << check.out.toStdString();
        }
        if (c.refusal) {
            // The refusal may stand in either of two places: somewhere in the report on standard
            // output, or as the whole last line of the error output.
            EXPECT_TRUE(check.out.contains(QString::fromUtf8(c.refusal)) ||
                        check.lastErrLine() == QString::fromUtf8(c.refusal))
                << c.name << "\n"
                << check.out.toStdString() << check.err.toStdString();
        }

        // The station's own check, and the launcher's, of that folder.
        QProcess stationCheck;
        stationCheck.start(QStringLiteral(ZULT_STATION), {"--check", dir.path()});
        ASSERT_TRUE(stationCheck.waitForFinished(60000)) << c.name;
        // Empty parts are skipped, as the newline ending the output would otherwise make the last
        // element an empty string and not the message.
        const QStringList checkErr =
            QString::fromUtf8(stationCheck.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        // The expected status follows the refusal, not checkStatus: "no sample text" is 1 for
        // kimtool and 0 here, since the station starts with it and shows a box.
        EXPECT_EQ(stationCheck.exitCode(), c.refusal ? 1 : 0) << c.name << ": " << checkErr.join('|').toStdString();
        if (c.refusal) {
            // With no output at all the index is -1, for which value() returns an empty string, so
            // the comparison fails with a message instead of reading outside the list.
            EXPECT_EQ(checkErr.value(checkErr.size() - 1), QString::fromUtf8(c.refusal)) << c.name;
        }
        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZULT_STATION_CONFIG_DIRS", "");
        env.insert("ZULT_LAUNCH_NO_DIALOG", "1");
        env.insert("LC_ALL", "ru_RU.UTF-8"); // the launcher quotes the station's refusal in Russian
        launcher.setProcessEnvironment(env);
        launcher.start(bin.filePath("zult-station-launch"), {"--check", dir.path()});
        ASSERT_TRUE(launcher.waitForFinished(60000)) << c.name;
        const QString launchErr = QString::fromUtf8(launcher.readAllStandardError());
        EXPECT_EQ(launcher.exitCode(), c.refusal ? 1 : 0) << c.name << ": " << launchErr.toStdString();
        if (c.refusal) {
            // Only a part is compared, because the launcher quotes the station's message after
            // words of its own.
            EXPECT_TRUE(launchErr.contains(QStringLiteral("Сообщение станции: ") + QString::fromUtf8(c.refusal)))
                << c.name << ": " << launchErr.toStdString();
        }

        // The station's start-up in that folder.
        const QString oldCwd = QDir::currentPath();
        // Start is given no path: the station finds kim.zult through the current folder. That
        // folder belongs to the whole process, so the old one is kept and handed to EndStation.
        QDir::setCurrent(dir.path());
        // Declared outside the block, so that the station outlives the box answerer and is still
        // there for EndStation.
        std::unique_ptr<shell::Station> station;
        {
            // In place before Start, because a refusal or a problem with the materials puts its
            // box up during the start-up.
            BoxAnswerer boxes;
            auto backend = std::make_unique<audio::FakeBackend>();
            // Taken before the backend is moved away. Moving the unique_ptr leaves the object
            // where it is, so the reference stays good for as long as the backend lives.
            // calls.front() in the message further down is evaluated only if the expectation
            // fails, when the log has an entry.
            const std::vector<std::string>& calls = backend->log;
            station = shell::Station::Start(std::move(backend), screens::StationParts());
            testing_support::ProcessIdle();
            if (c.refusal) {
                EXPECT_EQ(station->exitStatus(), 1) << c.name;
                EXPECT_EQ(station->window(), nullptr) << c.name;
                // An ASSERT, as the next line reads the first box; exactly one means that the
                // refusal is not followed by a second message.
                ASSERT_EQ(boxes.seen().size(), 1u) << c.name;
                EXPECT_EQ(boxes.seen()[0].text, QString::fromUtf8(c.refusal)) << c.name;
                // Refused before the version test and the devices.
                EXPECT_TRUE(calls.empty()) << c.name << ": " << calls.front();
            } else {
                // No exit status means that the start-up did not end the program. For the boxes
                // only their presence is compared, not their number or wording.
                EXPECT_EQ(station->exitStatus(), std::nullopt) << c.name;
                EXPECT_EQ(!boxes.seen().empty(), c.boxAtStart)
                    << c.name << ": " << boxes.texts().join('|').toStdString();
            }
        }
        // A refused declared size leaves no kim.tmp behind; nor does a load that went through.
        if (!c.manifest.isEmpty() || c.bytes == declaredTooLarge()) {
            // The "not a materials file" case meets neither condition, so nothing is claimed about
            // a kim.tmp there.
            EXPECT_FALSE(QFile::exists(dir.filePath("kim.tmp"))) << c.name;
        }
        // Ended within the same pass of the loop, before `dir` goes out of scope and removes the
        // folder the station was started in.
        testing_support::EndStation(station, oldCwd);
    }
}

} // namespace
