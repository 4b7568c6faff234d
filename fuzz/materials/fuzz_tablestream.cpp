// The table-stream reader on arbitrary bytes: it must end in the table or in
// a MaterialsError, never crash, hang or allocate beyond what the input holds.
#include "materials/memtable.h"

#include <QBuffer>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first byte chooses a sized or an unsized device; both paths are used.
    for (bool sequential : {false, true}) {
        QBuffer buf;
        buf.setData(bytes);
        buf.open(QIODevice::ReadOnly);
        materials::MemTable table;
        materials::DeclareMaterialsFields(table);
        try {
            if (sequential) {
                // A pipe-like device: the length is not known ahead.
                class Seq : public QIODevice {
                public:
                    explicit Seq(QBuffer& b) : b_(b) { open(ReadOnly | Unbuffered); }
                    bool isSequential() const override { return true; }
                protected:
                    qint64 readData(char* d, qint64 n) override
                    {
                        const qint64 r = b_.read(d, n);
                        return r > 0 ? r : -1;
                    }
                    qint64 writeData(const char*, qint64) override { return -1; }
                private:
                    QBuffer& b_;
                } seq(buf);
                materials::ReadTableStream(table, seq);
            } else {
                materials::ReadTableStream(table, buf);
            }
            // Exercise what the screens do with a loaded table.
            table.open();
            table.last();
            table.first();
            materials::SelectVariant(table, 1);
            for (const char* f : {"subjid", "ExamDate", "subjname", "Zone", "T19"})
                (void)table.fieldAsString(QString::fromLatin1(f));
        } catch (const materials::MaterialsError&) {
        }
    }
    return 0;
}
