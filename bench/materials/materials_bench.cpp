// Loading the materials against a plain zlib inflate of the same file to
// memory, side by side in one run, on generated materials of the size a large
// exam brings (300 variants, pictures in the task documents, ~50 MB
// unpacked). The ratio LoadMaterials / inflate is printed at the end, with
// the peak memory of one load measured in a fresh process; beside the load,
// start-up's refusal checks of the loaded table (sizes and the byte scan),
// and what they cost when every document was read for its runs.
//
//   materials_bench [benchmark options]
#include "materials/memtable.h"
#include "materials/streamwriter.h"
#include "station/materialscheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>

using namespace materials;

namespace {

QString gDir;       // holds kim.zult
QByteArray gPacked; // kim.zult's bytes, for the plain inflate
qint64 gUnpacked = 0;
qint64 gTableBytes = 0;

// A document as a word processor writes it: paragraphs of Cyrillic escapes,
// and for the photo tasks a PNG of random bytes (compressed image data is as
// good as random) in hex.
QByteArray document(std::mt19937& rng, int paragraphs, int pictureBytes)
{
    static const char* words[] = {"\\'c7\\'e0\\'e4\\'e0\\'ed\\'e8\\'e5",
                                  "\\'f2\\'e5\\'ea\\'f1\\'f2",
                                  "reading",
                                  "photo",
                                  "the",
                                  "friend",
                                  "library",
                                  "\\'ee\\'f2\\'e2\\'e5\\'f2",
                                  "minutes"};
    QByteArray d = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\r\n";
    for (int p = 0; p < paragraphs; ++p) {
        d += "\\pard\\qj\\sa120\\f0\\fs28 ";
        for (int w = 0; w < 60; ++w) {
            d += words[rng() % 9];
            d += ' ';
        }
        d += "\\par\r\n";
    }
    if (pictureBytes > 0) {
        d += "{\\*\\shppict{\\pict\\picw8467\\pich5644\\picwgoal4800\\pichgoal3200\\pngblip\r\n";
        static const char hex[] = "0123456789abcdef";
        for (int i = 0; i < pictureBytes; ++i) {
            const unsigned b = rng() & 0xFF;
            d += hex[b >> 4];
            d += hex[b & 15];
            if (i % 64 == 63)
                d += "\r\n";
        }
        d += "}}\\par\r\n";
    }
    d += "}";
    return d;
}

void generate()
{
    MemTable t;
    for (const FieldDef& f : DeclaredMaterialsFields())
        t.addField(f);
    t.open();
    std::mt19937 rng(20261220);
    for (int v = 0; v < 300; ++v) {
        Row r;
        r.entry.values = {qint64(1),
                          toCp1251(QString::fromUtf8("Английский язык")),
                          QByteArray("2026-12-20"),
                          qint64(1),
                          qint64(v),
                          document(rng, 6, 0),
                          document(rng, 6, 0), // P19, T19
                          document(rng, 3, 36000),
                          document(rng, 2, 36000), // P20, T20 with the photo
                          document(rng, 4, 0),
                          document(rng, 3, 0)}; // Intro, TestRTF
        for (const Value& val : r.entry.values)
            if (const QByteArray* b = std::get_if<QByteArray>(&val))
                gTableBytes += b->size();
        t.appendRow(std::move(r));
    }
    const QByteArray stream = WriteTableStream(t, 251);
    gUnpacked = stream.size();
    gPacked = PackContainer(stream, 6);
    QFile f(QDir(gDir).filePath("kim.zult"));
    if (!f.open(QIODevice::WriteOnly) || f.write(gPacked) != gPacked.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

void BM_LoadMaterials(benchmark::State& state)
{
    for (auto _ : state) {
        MemTable t;
        DeclareMaterialsFields(t);
        LoadMaterials(t, gDir);
        benchmark::DoNotOptimize(t.rowCount());
    }
    state.SetBytesProcessed(state.iterations() * gUnpacked);
}

// Start-up's refusal of the loaded table, as the station asks it after the load.
void BM_StartUpChecks(benchmark::State& state)
{
    MemTable t;
    DeclareMaterialsFields(t);
    LoadMaterials(t, gDir);
    for (auto _ : state)
        benchmark::DoNotOptimize(station::StartUpRefusals(t).size());
}

// The same documents each read through the RTF reader for its longest run,
// as start-up did before the byte scan.
void BM_ReadingEveryDocument(benchmark::State& state)
{
    MemTable t;
    DeclareMaterialsFields(t);
    LoadMaterials(t, gDir);
    for (auto _ : state) {
        qsizetype longest = 0;
        for (const QString& field : station::DocumentFields())
            for (int r = 0; r < t.rowCount(); ++r)
                longest = std::max(longest, station::DocumentLongestRun(station::DocumentBytes(t, r, field)));
        benchmark::DoNotOptimize(longest);
    }
}

// The floor: reading kim.zult and inflating all of it into one buffer.
void BM_PlainInflate(benchmark::State& state)
{
    for (auto _ : state) {
        QFile f(QDir(gDir).filePath("kim.zult"));
        f.open(QIODevice::ReadOnly);
        const QByteArray packed = f.readAll();
        QByteArray out(gUnpacked, Qt::Uninitialized);
        uLongf n = uLongf(out.size());
        uLong srcLen = uLong(packed.size() - 4);
        uncompress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(packed.constData() + 4),
                    &srcLen);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * gUnpacked);
}

BENCHMARK(BM_LoadMaterials)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainInflate)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_StartUpChecks)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadingEveryDocument)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Keeps the console output and remembers each benchmark's time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean")
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// The high-water mark of this process's resident memory. (getrusage's
// ru_maxrss would carry the parent's figure across exec.)
long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One load in a fresh process: its peak resident memory, and that of the
// same process before the load.
int measureChild(const QString& dir, bool load)
{
    MemTable t;
    DeclareMaterialsFields(t);
    if (load)
        LoadMaterials(t, dir);
    std::printf("%ld\n", peakRssKb());
    return 0;
}

long childPeak(const char* self, bool load)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(self), {load ? "--rss-load" : "--rss-idle", gDir});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::string(argv[1]) == "--rss-load" || std::string(argv[1]) == "--rss-idle"))
        return measureChild(QString::fromLocal8Bit(argv[2]), std::string(argv[1]) == "--rss-load");

    QTemporaryDir tmp;
    gDir = tmp.path();
    generate();
    std::printf("materials: 300 variants, %.1f MB unpacked (%.1f MB in the documents), %.1f MB packed\n",
                gUnpacked / 1e6, gTableBytes / 1e6, gPacked.size() / 1e6);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double load = reporter.times["BM_LoadMaterials"], inflate = reporter.times["BM_PlainInflate"];
    if (load > 0 && inflate > 0)
        std::printf("\nLoadMaterials / plain inflate = %.3f  (goal <= 1.3)\n", load / inflate);
    const double checks = reporter.times["BM_StartUpChecks"], reading = reporter.times["BM_ReadingEveryDocument"];
    if (load > 0 && checks > 0 && reading > 0)
        std::printf("start-up checks / LoadMaterials = %.3f  (goal <= 0.10); reading every document / "
                    "LoadMaterials = %.3f\n",
                    checks / load, reading / load);
    const long idle = childPeak(argv[0], false), loaded = childPeak(argv[0], true);
    std::printf("peak RSS of one load: %.1f MiB above the process before the load (%.1f MiB); "
                "table data %.1f MiB, stream %.1f MiB\n",
                (loaded - idle) / 1024.0, idle / 1024.0, gTableBytes / 1048576.0, gUnpacked / 1048576.0);
    benchmark::Shutdown();
    return 0;
}
