// Cost of reading a large task document: building the QTextDocument for
// about 1 MB of Word-like RTF (Cyrillic text, tables, a few pictures),
// against a pass that only tokenizes the same bytes and against Qt's own
// insertion of the finished content. Prints the ratios, measured in the
// same run.
#include "rtf/parser.h"
#include "rtf/render.h"
#include "rtf/rtfreader.h"
#include "rtf/rtftokenizer.h"
#include "station/materialscheck.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

QByteArray cp1251Escaped(const QString& text)
{
    QByteArray out;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            out += char(u);
        } else if (u >= 0x410 && u <= 0x44F) { // А..я in Windows-1251: 0xC0..0xFF
            out += "\\'" + QByteArray::number(0xC0 + (u - 0x410), 16);
        } else {
            out += "\\u" + QByteArray::number(int(u)) + "?";
        }
    }
    return out;
}

QByteArray picture(int w, int h, quint32 seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, (x * 3 + y * 5) % 256 * 0x10101 ^ (rng.generate() & 0x0F0F0F));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "png");
    QByteArray hex = png.toHex();
    QByteArray lines;
    for (qsizetype i = 0; i < hex.size(); i += 128)
        lines += hex.mid(i, 128) + "\r\n";
    return "{\\*\\shppict{\\pict\\picscalex100\\picscaley100\\picw" + QByteArray::number(w) + "\\pich" +
           QByteArray::number(h) + "\\picwgoal" + QByteArray::number(w * 15) + "\\pichgoal" +
           QByteArray::number(h * 15) + "\\pngblip\r\n" + lines +
           "}}{\\nonshppict{\\pict\\wmetafile8\\picw100\\pich100 010009000003}}";
}

// About `size` bytes: paragraphs, a table after every ten of them, up to three pictures.
QByteArray makeDocument(qsizetype size, int pictureEvery, QSize pictureSize)
{
    {
        const QString sentence = QString::fromUtf8(
            "Вы участвуете в телефонном опросе. Вам необходимо ответить на шесть вопросов. "
            "Дайте полные ответы на вопросы. Помните, что у вас есть 40 секунд на каждый ответ. ");
        const QByteArray text = cp1251Escaped(sentence);
        QByteArray d =
            "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff0\\deff0\\deflang1049"
            "{\\fonttbl{\\f0\\froman\\fcharset204\\fprq2 Times New Roman;}{\\f1\\fswiss\\fcharset204\\fprq2 Arial;}"
            "{\\f2\\fnil\\fcharset2 Symbol;}}"
            "{\\colortbl;\\red0\\green0\\blue0;\\red192\\green0\\blue0;\\red255\\green255\\blue0;}"
            "{\\stylesheet{\\ql \\li0\\ri0\\widctlpar\\f0\\fs24 \\snext0 Normal;}{\\s1\\qc\\b\\fs32 heading 1;}}"
            "{\\info{\\author Bench}}\r\n";
        int pictures = 0;
        int n = 0;
        while (d.size() < size) {
            ++n;
            d += "\\pard\\plain \\ltrpar\\qj \\li0\\ri0\\sa200\\sl276\\slmult1\\fi709\\f1\\fs24\\lang1049 "
                 "{\\b\\cf2 " +
                 QByteArray::number(n) + ". }{" + text + "}{\\i " + text + "}\\par\r\n";
            if (n % 10 == 0) {
                for (int r = 0; r < 12; ++r) {
                    d +=
                        "\\trowd\\trgaph108\\trleft-108\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                        "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx2400\\cellx4800\\cellx7200\\cellx9600\r\n";
                    for (int c = 0; c < 4; ++c)
                        d += "\\pard\\intbl\\ql {\\f1\\fs22 " +
                             cp1251Escaped(QString::fromUtf8("Ячейка %1-%2").arg(r).arg(c)) + "}\\cell ";
                    d +=
                        "\\pard\\intbl{\\trowd\\trgaph108\\trleft-108\\cellx2400\\cellx4800\\cellx7200\\cellx9600\\row}\r\n";
                }
            }
            if (n % pictureEvery == 0 && pictures < 3)
                d += "\\pard\\qc " + picture(pictureSize.width(), pictureSize.height(), quint32(++pictures)) +
                     "\\par\r\n";
        }
        return d + "}";
    }
}

const QByteArray& document()
{
    static const QByteArray doc = makeDocument(1'000'000, 150, QSize(220, 160));
    return doc;
}

void BM_TokenizeOnly(benchmark::State& state)
{
    const QByteArray& doc = document();
    for (auto _ : state) {
        rtf::Tokenizer tok(std::string_view(doc.constData(), std::size_t(doc.size())));
        rtf::Token t;
        std::size_t tokens = 0;
        int depth = 0;
        while (tok.next(t)) {
            ++tokens;
            depth += t.type == rtf::Token::GroupOpen ? 1 : t.type == rtf::Token::GroupClose ? -1 : 0;
        }
        benchmark::DoNotOptimize(tokens);
        benchmark::DoNotOptimize(depth);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * doc.size());
}
BENCHMARK(BM_TokenizeOnly)->Unit(benchmark::kMillisecond);

// The first of the reader's two steps alone: the RTF read into the
// document model, its pictures decoded, nothing inserted into Qt.
void BM_ParseOnly(benchmark::State& state)
{
    const QByteArray& doc = document();
    const std::string_view in(doc.constData(), std::size_t(doc.size()));
    for (auto _ : state) {
        auto model = std::make_unique<rtf::Document>();
        rtf::ReadReport report;
        rtf::Parser(*model, report).run(in);
        model->finishDecoding();
        benchmark::DoNotOptimize(model->body.size());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * doc.size());
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

// Freeing the document is not part of building it: it happens outside the timed part.
void BM_BuildDocument(benchmark::State& state)
{
    const QByteArray& doc = document();
    for (auto _ : state) {
        auto out = std::make_unique<QTextDocument>();
        rtf::RtfReader::read(doc, out.get());
        benchmark::DoNotOptimize(out->characterCount());
        state.PauseTiming();
        out.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * doc.size());
}
// Large pictures decode on threads of their own: the CPU time counts the
// whole process, the ratio the time the caller waits.
BENCHMARK(BM_BuildDocument)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The finished content of a document, taken out of it beforehand so that
// putting it back costs only Qt's insertion.
struct PlanTable;
struct PlanItem {
    QTextBlockFormat blockFormat;
    QTextCharFormat markFormat;
    std::vector<std::pair<QString, QTextCharFormat>> fragments; // an image format has no text
    std::shared_ptr<PlanTable> table;
};
struct PlanCell {
    int row, column;
    std::vector<PlanItem> items;
};
struct PlanTable {
    int rows = 0, columns = 0;
    QTextTableFormat format;
    std::vector<std::array<int, 4>> merges;
    std::vector<PlanCell> cells;
};

std::vector<PlanItem> plan(QTextFrame::iterator it)
{
    std::vector<PlanItem> out;
    for (; !it.atEnd(); ++it) {
        PlanItem item;
        if (auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            auto t = std::make_shared<PlanTable>();
            t->rows = table->rows();
            t->columns = table->columns();
            t->format = table->format();
            for (int r = 0; r < t->rows; ++r)
                for (int col = 0; col < t->columns; ++col) {
                    const QTextTableCell cell = table->cellAt(r, col);
                    if (cell.row() != r || cell.column() != col)
                        continue;
                    if (cell.rowSpan() > 1 || cell.columnSpan() > 1)
                        t->merges.push_back({r, col, cell.rowSpan(), cell.columnSpan()});
                    t->cells.push_back(PlanCell{r, col, plan(cell.begin())});
                }
            item.table = std::move(t);
        } else {
            const QTextBlock b = it.currentBlock();
            item.blockFormat = b.blockFormat();
            item.markFormat = b.charFormat();
            for (QTextBlock::iterator f = b.begin(); !f.atEnd(); ++f)
                item.fragments.emplace_back(f.fragment().charFormat().isImageFormat() ? QString() : f.fragment().text(),
                                            f.fragment().charFormat());
        }
        out.push_back(std::move(item));
    }
    return out;
}

// Inserts planned content at c the way the reader's output step does.
void replay(QTextCursor& c, const std::vector<PlanItem>& items, bool& fresh)
{
    for (const PlanItem& item : items) {
        if (const PlanTable* t = item.table.get()) {
            QTextTable* table = c.insertTable(t->rows, t->columns, t->format);
            for (const auto& m : t->merges)
                table->mergeCells(m[0], m[1], m[2], m[3]);
            for (const PlanCell& cell : t->cells) {
                QTextCursor cc = table->cellAt(cell.row, cell.column).firstCursorPosition();
                bool cellFresh = true;
                replay(cc, cell.items, cellFresh);
            }
            c.setPosition(table->lastPosition() + 1);
            fresh = true;
            continue;
        }
        if (fresh) {
            c.setBlockFormat(item.blockFormat);
            fresh = false;
        } else {
            c.insertBlock(item.blockFormat, item.markFormat);
        }
        for (const auto& [text, format] : item.fragments) {
            if (format.isImageFormat())
                c.insertImage(format.toImageFormat());
            else
                c.insertText(text, format);
        }
    }
}

// The least any builder of this QTextDocument pays: Qt's own insertion of
// the finished content (the same blocks, fragments, formats and tables),
// with no RTF read at all.
void BM_QtInsertionOnly(benchmark::State& state)
{
    static const std::vector<PlanItem> content = [] {
        QTextDocument d;
        rtf::RtfReader::read(document(), &d);
        return plan(d.rootFrame()->begin());
    }();
    for (auto _ : state) {
        auto out = std::make_unique<QTextDocument>();
        out->setUndoRedoEnabled(false);
        QTextCursor c(out.get());
        bool fresh = true;
        c.beginEditBlock();
        replay(c, content, fresh);
        c.endEditBlock();
        benchmark::DoNotOptimize(out->characterCount());
        state.PauseTiming();
        out.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_QtInsertionOnly)->Unit(benchmark::kMillisecond);

// For reference: the layout the view adds when it first paints.
void BM_BuildAndLayout(benchmark::State& state)
{
    const QByteArray& doc = document();
    for (auto _ : state) {
        QTextDocument out;
        rtf::RtfReader::read(doc, &out);
        out.setTextWidth(1016);
        benchmark::DoNotOptimize(out.documentLayout()->documentSize());
    }
}
BENCHMARK(BM_BuildAndLayout)->Unit(benchmark::kMillisecond);

// A task text of the size the materials hold (about 10 KB with one
// picture): read, laid out and painted as the view shows it on a screen switch.
void BM_TaskDocumentShown(benchmark::State& state)
{
    static const QByteArray doc = makeDocument(8'000, 5, QSize(60, 40));
    state.counters["bytes"] = double(doc.size());
    for (auto _ : state) {
        QTextDocument out;
        rtf::RtfReader::read(doc, &out);
        benchmark::DoNotOptimize(rtf::renderDocument(&out, QSize(1016, 713)).constBits());
    }
}
BENCHMARK(BM_TaskDocumentShown)->Unit(benchmark::kMillisecond);

// A document of the given size read and laid out at the instruction
// screen's view, the largest view a document is laid out in as soon as a
// code is accepted: where the bound on one document's size comes from.
// Two contents: Word's (Cyrillic in escapes, tables) and plain Latin text,
// which gives the most characters per byte and so the slowest layout.
QByteArray plainDocument(qsizetype size)
{
    QByteArray d = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 ";
    const QByteArray para = "The participant reads this instruction before the exam and types the code. ";
    while (d.size() < size) {
        for (int i = 0; i < 8; ++i)
            d += para;
        d += "\\par\r\n";
    }
    return d + "}";
}

void layOutAtIntroView(benchmark::State& state, const QByteArray& doc)
{
    state.counters["MB"] = double(doc.size()) / (1024.0 * 1024.0);
    for (auto _ : state) {
        QTextDocument out;
        out.setDocumentMargin(4);
        rtf::RtfReader::read(doc, &out);
        out.setTextWidth(1016);
        benchmark::DoNotOptimize(out.documentLayout()->documentSize());
    }
}

void BM_WordDocumentAtIntroView(benchmark::State& state)
{
    layOutAtIntroView(state, makeDocument(state.range(0) << 20, 1 << 30, QSize(1, 1)));
}
BENCHMARK(BM_WordDocumentAtIntroView)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_PlainDocumentAtIntroView(benchmark::State& state)
{
    layOutAtIntroView(state, plainDocument(state.range(0) << 20));
}
BENCHMARK(BM_PlainDocumentAtIntroView)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One word of the given length without a break opportunity, laid out at the
// instruction screen's view: the line breaking is quadratic in it, which is
// where the bound on an unbroken run comes from.
QByteArray unbrokenDocument(qsizetype letters)
{
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 " + QByteArray(letters, 'w') + "}";
}

void BM_UnbrokenRunAtIntroView(benchmark::State& state) { layOutAtIntroView(state, unbrokenDocument(state.range(0))); }
BENCHMARK(BM_UnbrokenRunAtIntroView)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The start-up check on a 3 MB document: reading it and finding its longest
// unbroken run, for prose and for one word; beside it the measure alone
// (line-break opportunities as the layout finds them) on the read text.
void BM_LongestRunCheck3MB(benchmark::State& state)
{
    const QByteArray doc = state.range(0) ? unbrokenDocument(3 << 20) : plainDocument(3 << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(station::DocumentLongestRun(doc));
}
BENCHMARK(BM_LongestRunCheck3MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LongestRunMeasureOnly3MB(benchmark::State& state)
{
    QTextDocument read;
    rtf::RtfReader::read(plainDocument(3 << 20), &read);
    const QString text = read.toPlainText();
    for (auto _ : state)
        benchmark::DoNotOptimize(station::LongestUnbrokenRun(text));
}
BENCHMARK(BM_LongestRunMeasureOnly3MB)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio.
class Recorder : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // One run, or the median of repetitions.
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !ms.count(r.run_name.function_name))
                ms[r.run_name.function_name] = r.GetAdjustedRealTime(); // in the benchmark's unit: ms
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("document: %lld bytes, %lld paragraphs, %lld table rows, %lld pictures\n",
                static_cast<long long>(document().size()), static_cast<long long>(document().count("\\fi709")),
                static_cast<long long>(document().count("\\row}")),
                static_cast<long long>(document().count("\\pngblip")));
    Recorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tokenize = reporter.ms["BM_TokenizeOnly"];
    const double build = reporter.ms["BM_BuildDocument"];
    const double insertion = reporter.ms["BM_QtInsertionOnly"];
    if (tokenize > 0 && build > 0)
        std::printf("build / tokenize-only: %.2f (%.2f ms / %.2f ms)\n", build / tokenize, build, tokenize);
    if (tokenize > 0 && insertion > 0)
        std::printf("Qt insertion alone / tokenize-only: %.2f (%.2f ms / %.2f ms)\n", insertion / tokenize, insertion,
                    tokenize);
    if (build > 0 && insertion > 0)
        std::printf("build / Qt insertion alone: %.2f (%.2f ms / %.2f ms)\n", build / insertion, build, insertion);
    benchmark::Shutdown();
    return 0;
}
