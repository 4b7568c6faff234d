// One verdict per set of materials, asked of both judges: the station's own
// start-up (with its real screens, as the program starts) and the built
// kimtool's check of the same file. They must agree, and where the station
// refuses to start, kimtool names the station's message.
#include "support/fakeaudio/fakebackend.h"
#include "materials/memtable.h"
#include "screens/screens.h"
#include "shell/startup.h"
#include "station_testing.h"
#include "support/kimtool_run.h"
#include "support/modal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testing_support::BoxAnswerer;
using testing_support::kimtool;
using testing_support::ToolRun;

QJsonObject variant(int varNo)
{
    QJsonObject v{{"VarNo", varNo}, {"subjid", 1}, {"subjname", QString::fromUtf8("Английский язык")},
                  {"ExamDate", "20.12.2026"}, {"Zone", 1}};
    for (const char* f : {"Intro", "P19", "T19", "P20", "T20", "TestRTF"})
        v.insert(f, QJsonObject{{"text", QString("{\\rtf1\\ansi %1 %2}").arg(f).arg(varNo)}});
    return v;
}

// Materials of variants 0, 1 and 2 with the declared fields, changed by `change`.
QJsonObject materialsWith(const std::function<void(QJsonArray& fields, QJsonArray& variants)>& change)
{
    QJsonArray fields;
    for (const materials::FieldDef& f : materials::DeclaredMaterialsFields())
        fields.append(QJsonObject{{"name", QString::fromLatin1(f.name)},
                                  {"type", QString::fromLatin1(materials::fieldTypeName(f.type))}, {"size", f.size}});
    QJsonArray variants{variant(0), variant(1), variant(2)};
    if (change)
        change(fields, variants);
    return QJsonObject{{"fields", fields}, {"variants", variants}};
}

auto examDate(const QString& date)
{
    return [date](QJsonArray&, QJsonArray& variants) {
        for (int i = 0; i < variants.size(); ++i) {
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
                f["size"] = int(date.size());
                fields[i] = f;
            }
        examDate(date)(fields, variants);
    };
}

auto withoutField(const char* name)
{
    return [name](QJsonArray& fields, QJsonArray& variants) {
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

struct Case {
    const char* name;
    QJsonObject manifest;   // packed into kim.zult; empty: `bytes` are the file
    QByteArray bytes;
    bool usable;            // kimtool says the station can use it; the station starts and raises nothing
    const char* refusal;    // the station refuses to start with this message
};

TEST(MaterialsVerdict, TheStationsStartUpAndKimtoolCheckAgree)
{
    const Case cases[] = {
        {"complete", materialsWith({}), {}, true, nullptr},
        {"date with dashes", materialsWith(examDate("20-12-2026")), {}, true, nullptr},
        {"date with slashes", materialsWith(examDate("20/12/2026")), {}, false, nullptr},
        {"date with a colon", materialsWith(examDate("C:2026")), {}, false, nullptr},
        {"date of dots only", materialsWith(examDate("..")), {}, true, nullptr},
        {"date holding DEL", materialsWith(examDate(QStringLiteral("20.12") + QChar(0x7f) + "2026")), {}, true, nullptr},
        {"date holding a tab", materialsWith(examDate("20\t12")), {}, false, nullptr},
        {"empty date", materialsWith(examDate("")), {}, true, nullptr},
        // The folder's name would pass 255 bytes: no recording could be made in it.
        {"date of 200 Cyrillic letters", materialsWith(longExamDate(QString(200, QChar(0x0436)))), {}, false, nullptr},
        {"no sample text", materialsWith(withoutField("TestRTF")), {}, false, nullptr},
        {"no task text", materialsWith(withoutField("T19")), {}, false, "RxDBRichEdit1: Field 'T19' not found"},
        {"no variant numbers", materialsWith(withoutField("VarNo")), {}, false, "complects: Field 'VarNo' not found"},
        {"not a materials file", {}, QByteArray("\x10\x00\x00\x00", 4), false, "Stream read error"},
    };
    for (const Case& c : cases) {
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
            m.close();
            const ToolRun pack = kimtool({"pack", m.fileName(), "-o", file});
            ASSERT_EQ(pack.status, 0) << c.name << ": " << pack.err.toStdString();
        }

        // kimtool's check, on a copy: a load locks its file.
        ASSERT_TRUE(QFile::copy(file, dir.filePath("copy.zult")));
        const ToolRun check = kimtool({"check", dir.filePath("copy.zult")});
        EXPECT_EQ(check.status, c.usable ? 0 : 1) << c.name << "\n" << check.out.toStdString() << check.err.toStdString();
        if (c.refusal) {
            EXPECT_TRUE(check.out.contains(QString::fromUtf8(c.refusal)) || check.lastErrLine() == QString::fromUtf8(c.refusal))
                << c.name << "\n" << check.out.toStdString() << check.err.toStdString();
        }

        // The station's start-up in that folder.
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        std::unique_ptr<shell::Station> station;
        {
            BoxAnswerer boxes;
            station = shell::Station::Start(std::make_unique<audio::FakeBackend>(), screens::StationParts());
            testing_support::ProcessIdle();
            if (c.refusal) {
                EXPECT_EQ(station->exitStatus(), 1) << c.name;
                EXPECT_EQ(station->window(), nullptr) << c.name;
                ASSERT_EQ(boxes.seen().size(), 1u) << c.name;
                EXPECT_EQ(boxes.seen()[0].text, QString::fromUtf8(c.refusal)) << c.name;
            } else {
                EXPECT_EQ(station->exitStatus(), std::nullopt) << c.name;
                EXPECT_EQ(boxes.seen().empty(), c.usable) << c.name << ": " << boxes.texts().join('|').toStdString();
            }
        }
        testing_support::EndStation(station, oldCwd);
    }
}

} // namespace
