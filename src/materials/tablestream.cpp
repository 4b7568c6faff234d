// The reader of the table stream: "TPF0", the format version, field
// definitions, index definitions, records. The stream passes through one
// buffer; nothing is allocated for a declared length that the rest of the
// stream cannot hold.
#include "materials/cp1251.h"
#include "materials/memtable.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace materials {
namespace {

[[noreturn]] void fail(const QString& message) { throw MaterialsError(message); }

// Shared by a read that yields nothing, a declared length beyond the rest of the stream, and a
// device that cannot be read or rewound.
[[noreturn]] void readError() { fail(QStringLiteral("Stream read error")); }

// Raised where a tag does not fit the value expected at that point, so a reader that has lost its
// place stops instead of decoding unrelated bytes.
[[noreturn]] void invalidValue() { fail(QStringLiteral("Invalid property value")); }

// Reader raises format.bufferSize to this, which also turns a zero or negative setting into a size
// that can be allocated and read into.
constexpr int kMinBufferSize = 16384;

// Version thresholds: each adds a part to the stream.
constexpr int kVersionIndexes = 200;
// From here on a record is a list of its own: status and values, then any number of earlier
// states. Below it a record is just its values, one after another.
constexpr int kVersionEntries = 230;
// A boolean precedes each value, and a true one means null with no value after it. Tested with >=,
// so a version 251 stream has these flags as well.
constexpr int kVersionNullFlags = 249;
constexpr int kVersionKind = 250;
constexpr int kVersionDefault = 251;

// The byte in front of a value, telling its form and so how many bytes follow. A tag that the
// calling reader does not list ends in invalidValue; readBoolean is the exception.
enum Tag : quint8 {
    TagListEnd = 0,
    TagList = 1,
    TagInt8 = 2,
    TagInt16 = 3,
    TagInt32 = 4,
    TagExtended = 5,
    TagString = 6,
    TagFalse = 8,
    TagTrue = 9,
    TagLString = 12,
    TagWString = 18,
    TagInt64 = 19,
    TagUtf8 = 20,
};

// The stream through one buffer of a fixed size.
class Input {
public:
    // ahead_ stays -1 for a sequential device, or when the position lies beyond the size; declared
    // lengths then go unchecked until the bytes are read. The position counts from here, so any
    // seek must come before construction.
    Input(QIODevice& dev, int bufferSize)
        : dev_(dev)
        , cap_(bufferSize)
        , buf_(new char[size_t(bufferSize)])
    {
        if (!dev_.isSequential()) {
            const qint64 size = dev_.size();
            const qint64 pos = dev_.pos();
            if (size >= pos)
                ahead_ = size - pos;
        }
    }

    // Bytes that are still to come, or -1 when the device cannot tell.
    qint64 remaining() const { return ahead_ < 0 ? -1 : ahead_ + (len_ - pos_); }

    quint8 byte()
    {
        if (pos_ == len_)
            refill();
        return quint8(buf_[size_t(pos_++)]);
    }

    // Leaves pos_ where it is, so the same byte is read again by the next call. List ends and the
    // optional version number are recognised this way.
    quint8 peek()
    {
        if (pos_ == len_)
            refill();
        return quint8(buf_[size_t(pos_)]);
    }

    // Copies in pieces because a value may straddle two buffer fills: with 3 bytes left of an
    // 8-byte number, 3 are copied, the buffer is refilled and 5 more follow.
    void bytes(void* dst, int n)
    {
        char* d = static_cast<char*>(dst);
        while (n > 0) {
            if (pos_ == len_)
                refill();
            const int k = std::min(n, len_ - pos_);
            std::memcpy(d, buf_.get() + pos_, size_t(k));
            pos_ += k;
            d += k;
            n -= k;
        }
    }

    // Hands the next n bytes to sink(const char*, int) piece by piece.
    template <typename Sink>
    void pass(qint64 n, Sink&& sink)
    {
        while (n > 0) {
            if (pos_ == len_)
                refill();
            const int k = int(std::min<qint64>(n, len_ - pos_));
            // The pointer leads into the buffer itself and the next refill overwrites it, so a
            // sink has to copy what it wants to keep.
            sink(buf_.get() + pos_, k);
            pos_ += k;
            n -= k;
        }
    }

    // A declared length must fit into what is left, before anything is
    // allocated for it. A device of unknown length is checked as it is read.
    void require(qint64 n)
    {
        const qint64 left = remaining();
        if (left >= 0 && n > left)
            readError();
    }

private:
    // Call it only when pos_ == len_, since it overwrites the buffer from the start. A short read
    // is accepted, but end of data or an error throws, so callers never have to test for the end.
    void refill()
    {
        const qint64 got = dev_.read(buf_.get(), cap_);
        if (got <= 0)
            readError();
        pos_ = 0;
        len_ = int(got);
        // For a 20000-byte file and a 16384-byte buffer the first fill leaves 3616 here, while
        // remaining() still says 20000 until bytes are consumed. The clamp at 0 keeps a file that
        // grew meanwhile from turning the count into the "unknown" -1.
        if (ahead_ >= 0)
            ahead_ = std::max<qint64>(0, ahead_ - got);
    }

    QIODevice& dev_;
    int cap_;
    std::unique_ptr<char[]> buf_;
    // The unread bytes are buf_[pos_] up to, but not including, buf_[len_]; both start at 0, so
    // the first access fills the buffer.
    int pos_ = 0;
    int len_ = 0;
    // Bytes not yet fetched from the device, without those waiting in the buffer; -1 means
    // unknown.
    qint64 ahead_ = -1;
};

// Collects the bytes of a text, keeping at most `limit` of them (the rest is
// read and dropped).
class TextSink {
public:
    // A negative limit keeps the whole text. A limit above the declared length is lowered to it,
    // so reserve never asks for more than the stream has declared.
    TextSink(qint64 declared, qint64 limit, bool sized)
        : limit_(limit < 0 ? declared : std::min(declared, limit))
    {
        // Only a device of known length has vouched for `declared` already;
        // otherwise the text grows with what actually arrives.
        if (sized)
            out_.reserve(limit_);
    }
    void append(const char* p, int n)
    {
        // Once the limit is reached room is 0 and further pieces are ignored, while the caller
        // still consumes them. That keeps the stream positioned at the next value.
        const qint64 room = limit_ - out_.size();
        if (room > 0)
            out_.append(p, int(std::min<qint64>(room, n)));
    }
    void put(quint8 c)
    {
        if (out_.size() < limit_)
            out_.append(char(c));
    }
    QByteArray take() { return std::move(out_); }

private:
    qint64 limit_;
    QByteArray out_;
};

// Decodes one stream into one table, front to back. Nothing is ever skipped by length, so each
// part must be read completely and in stream order, even when its content is then dropped.
class Reader {
public:
    Reader(MemTable& table, QIODevice& dev, const StreamFormat& format)
        : table_(table)
        , format_(format)
        , in_(dev, std::max(format.bufferSize, kMinBufferSize))
    {
        // Taken once: refill never lets a known length fall below 0, so the answer holds for the
        // whole reading.
        sized_ = in_.remaining() >= 0;
    }

    void run();

private:
    // The casts to signed types extend the sign: the single byte FF becomes -1, and the bytes 00
    // 80 become -32768. A 64-bit integer is refused here, though readFloat accepts it.
    qint32 readInteger()
    {
        switch (in_.byte()) {
        case TagInt8:
            return qint8(in_.byte());
        case TagInt16:
            return qint16(le<quint16>());
        case TagInt32:
            return qint32(le<quint32>());
        default:
            invalidValue();
        }
    }

    // Whole numbers may arrive in any of the integer forms, so a floating-point or money field
    // accepts those tags too.
    long double readFloat()
    {
        switch (in_.byte()) {
        case TagExtended:
            return extended();
        case TagInt64:
            return (long double)qint64(le<quint64>());
        case TagInt8:
            return qint8(in_.byte());
        case TagInt16:
            return qint16(le<quint16>());
        case TagInt32:
            return qint32(le<quint32>());
        default:
            invalidValue();
        }
    }

    // Any byte but TagTrue counts as false, without a failure, and exactly one byte is consumed.
    bool readBoolean() { return in_.byte() == TagTrue; }

    void readListStart()
    {
        if (in_.byte() != TagList)
            invalidValue();
    }

    void readListEnd()
    {
        if (in_.byte() != TagListEnd)
            invalidValue();
    }

    bool atListEnd() { return in_.peek() == TagListEnd; }

    // A text as Windows-1251 bytes, at most `limit` of them kept (-1: all).
    QByteArray readText(qint64 limit = -1);
    // The texts stored as UTF-16 and as UTF-8, after their tag.
    QByteArray readWideText(qint64 limit);
    QByteArray readUtf8Text(qint64 limit);

    // Builds the value from its highest byte down, so the result does not depend on the machine's
    // byte order: the bytes 34 12 give 0x12, then 0x1234.
    template <typename T>
    T le()
    {
        unsigned char b[sizeof(T)];
        in_.bytes(b, int(sizeof(T)));
        T v = 0;
        for (size_t i = sizeof(T); i-- > 0;)
            v = T((v << 8) | b[i]);
        return v;
    }

    // The 80-bit form: a 64-bit mantissa with an explicit integer bit, then 15 bits of exponent
    // and the sign. For 1.0 the mantissa is 2^63 and the exponent 16383, so ldexp scales 2^63 by
    // 2^-63.
    long double extended()
    {
        const quint64 mantissa = le<quint64>();
        const quint16 se = le<quint16>();
        const bool negative = se & 0x8000;
        const int exponent = se & 0x7FFF;
        long double v;
        // The top exponent marks infinity or NaN. The shift drops the integer bit, so only the
        // fraction bits decide which of the two it is.
        if (exponent == 0x7FFF)
            v = (mantissa << 1) == 0 ? HUGE_VALL : std::numeric_limits<long double>::quiet_NaN();
        else
            v = std::ldexp((long double)mantissa, (exponent == 0 ? 1 : exponent) - 16383 - 63);
        return negative ? -v : v;
    }

    qint32 textLength()
    {
        // Four bytes without a tag of their own. They are read as signed, so a length from 2^31 up
        // shows as negative and is refused.
        const qint32 n = qint32(le<quint32>());
        if (n < 0)
            fail(QStringLiteral("Invalid text length (%1)").arg(n));
        return n;
    }

    void readFieldDefs();
    void readIndexDefs();
    void readRecords();
    void readEntry(Entry& entry);
    Value readValue(const FieldDef& def);

    MemTable& table_;
    StreamFormat format_;
    Input in_;
    bool sized_ = false;
    // The version of a stream that carries no version number, which is below all the thresholds.
    int version_ = 100;
};

// The result is Windows-1251 whichever form was stored: the two 8-bit forms are taken over as they
// are, the UTF-16 and UTF-8 forms are converted.
QByteArray Reader::readText(qint64 limit)
{
    const quint8 tag = in_.byte();
    switch (tag) {
    case TagString:
    case TagLString: {
        const qint64 n = tag == TagString ? in_.byte() : textLength();
        in_.require(n);
        TextSink sink(n, limit, sized_);
        in_.pass(n, [&](const char* p, int k) { sink.append(p, k); });
        return sink.take();
    }
    case TagWString:
        return readWideText(limit);
    case TagUtf8:
        return readUtf8Text(limit);
    default:
        invalidValue();
    }
}

QByteArray Reader::readWideText(qint64 limit)
{
    const qint64 units = textLength();
    // units is 64 bits wide, so doubling the largest possible length, 2^31 - 1, does not overflow.
    in_.require(2 * units);
    TextSink sink(units, limit, sized_);
    char16_t high = 0; // a high surrogate waiting for its partner
    for (qint64 i = 0; i < units; ++i) {
        const quint8 lo = in_.byte(); // two statements: the order of the reads matters
        const char16_t u = char16_t(lo | (in_.byte() << 8));
        // A waiting high surrogate is settled before the current unit is looked at. D83D DE00
        // gives a single '?', whereas D83D 0041 gives "?A", because the second unit then goes
        // through the normal branches.
        if (high) {
            const bool pair = u >= 0xDC00 && u <= 0xDFFF;
            sink.put('?'); // a pair lies beyond the code page; a lone half has no character
            high = 0;
            if (pair)
                continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            high = u;
        else if (u >= 0xDC00 && u <= 0xDFFF)
            sink.put('?');
        else
            sink.put(cp1251::fromUnicode(u));
    }
    if (high)
        sink.put('?');
    return sink.take();
}

QByteArray Reader::readUtf8Text(qint64 limit)
{
    const qint64 n = textLength();
    in_.require(n);
    // The byte count is enough as a bound, since no sequence, broken or whole, puts out more
    // characters than it has bytes.
    TextSink sink(n, limit, sized_);
    // UTF-8 decoding that survives the piece boundaries; every malformed
    // sequence becomes one '?'.
    char32_t cp = 0;
    // Continuation bytes still missing from the character in cp. It lives outside the lambda, so a
    // character split between two buffer fills is carried on: D0 gives cp 0x10 and need 1, then 96
    // completes 0x416.
    int need = 0;
    char32_t min = 0;
    in_.pass(n, [&](const char* p, int k) {
        for (int i = 0; i < k; ++i) {
            const quint8 b = quint8(p[i]);
            if (need > 0) {
                if ((b & 0xC0) == 0x80) {
                    cp = (cp << 6) | (b & 0x3F);
                    // min refuses overlong forms: C0 80 decodes to 0, which is below the 0x80 a
                    // two-byte sequence must reach, and becomes '?'.
                    if (--need == 0)
                        sink.put(cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF ? quint8('?')
                                                                                             : cp1251::fromUnicode(cp));
                    continue;
                }
                // The sequence broke off. The current byte is not part of it, so it is examined
                // below as the start of a new character.
                sink.put('?');
                need = 0;
            }
            if (b < 0x80) {
                sink.put(b);
            } else if ((b & 0xE0) == 0xC0) {
                cp = b & 0x1F;
                need = 1;
                min = 0x80;
            } else if ((b & 0xF0) == 0xE0) {
                cp = b & 0x0F;
                need = 2;
                min = 0x800;
            } else if ((b & 0xF8) == 0xF0) {
                cp = b & 0x07;
                need = 3;
                min = 0x10000;
            } else {
                sink.put('?');
            }
        }
    });
    if (need > 0)
        sink.put('?');
    return sink.take();
}

void Reader::run()
{
    // Signature and version: a failure here leaves the table untouched.
    char sig[4];
    in_.bytes(sig, 4);
    if (std::memcmp(sig, "TPF0", 4) != 0)
        fail(QStringLiteral("Invalid stream format"));
    // A stream without a version number goes straight on to the field list, so a list start here
    // belongs to readFieldDefs and must not be consumed.
    version_ = in_.peek() == TagList ? 100 : readInteger();

    readFieldDefs();
    // Set after the definitions, so a failure among them leaves the table's previous version
    // number in place.
    table_.setStreamVersion(version_);
    if (version_ >= kVersionIndexes)
        readIndexDefs();
    readRecords();
}

void Reader::readFieldDefs()
{
    readListStart();
    bool first = true;
    int added = 0;
    try {
        while (!atListEnd()) {
            // Waits for the first definition, so an empty list does not cost the table its fields
            // and rows before the failure below is raised.
            if (first && format_.loadDef)
                table_.clearFields();
            first = false;
            FieldDef def;
            def.name = readText();
            const QByteArray typeName = readText();
            def.size = readInteger();
            def.displayLabel = readText();
            def.editMask = readText();
            def.displayWidth = readInteger();
            def.required = readBoolean();
            def.readOnly = readBoolean();
            if (version_ >= kVersionKind)
                def.kind = fieldKindByName(readText());
            if (version_ >= kVersionDefault)
                def.defaultExpression = readText();

            // The type is checked even when loadDef is off and the definition is about to be
            // dropped.
            const std::optional<FieldType> type = fieldTypeByName(typeName);
            if (!type || !fieldTypeAccepted(*type))
                fail(QStringLiteral("Unknown field type (%1)").arg(fromCp1251(typeName)));
            def.type = *type;
            if (format_.loadDef) {
                table_.addField(def);
                ++added;
            }
        }
        readListEnd();
    } catch (...) {
        // The definitions taken so far stay in the table and it is opened with them before the
        // failure goes on to the caller.
        if (added > 0)
            table_.open();
        throw;
    }
    if (first && format_.loadDef)
        fail(QStringLiteral("%1: The stream defines no fields").arg(table_.name()));
    // With loadDef off nothing was added and the table keeps the state its caller gave it;
    // readRecords then refuses records for a closed one.
    if (added > 0)
        table_.open();
}

void Reader::readIndexDefs()
{
    readListStart();
    bool first = true;
    while (!atListEnd()) {
        // As with the fields, the old definitions go when the first new one turns up; an empty
        // list does not clear them.
        if (first && format_.loadDef)
            table_.clearIndexes();
        first = false;
        IndexDef def;
        def.name = readText();
        def.fields = readText();
        def.name = readText(); // the display name is the one the index keeps
        def.descending = readBoolean();
        def.caseInsensitive = readBoolean();
        def.nonMaintained = readBoolean();
        def.unique = readBoolean();
        if (format_.loadDef)
            table_.addIndex(def);
    }
    readListEnd();
}

// The field's class, not the tag, decides what is stored; the tag only has to be one that the
// class's reader accepts. A default-constructed Value is null.
Value Reader::readValue(const FieldDef& def)
{
    switch (valueClassOf(def.type)) {
    case ValueClass::Integer: {
        const qint32 v = readInteger();
        // Earlier states of a row pass through here too, so they raise the counter as well.
        if (def.type == FieldType::AutoInc)
            table_.raiseAutoInc(v);
        return qint64(v);
    }
    case ValueClass::Boolean:
        return readBoolean();
    case ValueClass::Float: {
        // The zero test comes after narrowing to double, on the value that would be stored.
        const double v = double(readFloat());
        if (v == 0 && def.type != FieldType::Float)
            return Value(); // a date or time of exactly 0 is no date at all
        return v;
    }
    case ValueClass::Money:
    case ValueClass::LargeInt: {
        long double v = readFloat();
        // Money is kept in ten-thousandths: 12.5 is stored as 125000.
        if (def.type != FieldType::LargeInt)
            v *= 10000;
        // Both are 64-bit integers; a value beyond them is refused, not wrapped.
        // The extended form holds every 64-bit integer exactly, so the range is
        // checked on the rounded value: -2^63 to 2^63 - 1, both ends included.
        v = std::round(v);
        // Written as a negated "in range" so that NaN, for which both comparisons are false, is
        // refused as well.
        if (!(v >= -9223372036854775808.0L && v < 9223372036854775808.0L))
            fail(QStringLiteral("Invalid floating point operation"));
        return qint64(v);
    }
    case ValueClass::String: {
        // The limit cuts the kept text, not the reading: with size 5, "abcdefg" is consumed whole
        // and "abcde" stays. The cut at a zero byte comes afterwards.
        QByteArray text = readText(std::max(def.size, 0));
        const qsizetype zero = text.indexOf('\0');
        if (zero >= 0)
            text.truncate(zero);
        return text;
    }
    case ValueClass::Bytes:
        return readText();
    case ValueClass::Blob: {
        QByteArray bytes = readText();
        if (bytes.isEmpty())
            return Value();
        return bytes;
    }
    case ValueClass::None:
        break;
    }
    invalidValue();
}

void Reader::readEntry(Entry& entry)
{
    const std::vector<FieldDef>& fields = table_.fieldDefs();
    // New values start out as null, so a set null flag needs nothing more than going on to the
    // next field.
    entry.values.resize(fields.size());
    for (size_t f = 0; f < fields.size(); ++f) {
        // The version is tested first, because readBoolean would otherwise eat the tag of a value
        // in a stream without flags.
        if (version_ >= kVersionNullFlags && readBoolean())
            continue; // null
        entry.values[f] = readValue(fields[f]);
    }
}

void Reader::readRecords()
{
    readListStart();
    // An empty record list passes even on a closed table.
    if (!table_.isOpen() && !atListEnd())
        fail(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(table_.name()));
    while (!atListEnd()) {
        Row row;
        if (version_ >= kVersionEntries) {
            readListStart();
            row.entry.status = quint8(readInteger());
            readEntry(row.entry);
            // Another earlier state begins with its status, an integer whose tag is 2, 3 or 4, so
            // a zero byte here can only be the end of the record's list.
            while (!atListEnd()) {
                Entry earlier;
                earlier.status = quint8(readInteger());
                readEntry(earlier);
                row.history.push_back(std::move(earlier));
            }
            readListEnd();
        } else {
            readEntry(row.entry);
        }
        // A row is added once it is complete; a failure in the middle of one loses that row and
        // keeps those before it.
        table_.appendRow(std::move(row));
    }
    readListEnd();
}

// Views follow the table again, and are refreshed once, however the reading ended.
class ControlsGuard {
public:
    explicit ControlsGuard(MemTable& t)
        : t_(t)
    {
        t_.disableControls();
    }
    ~ControlsGuard()
    {
        // The move to the first row comes while the views are still disabled, so the refresh that
        // follows already shows it.
        if (t_.isOpen())
            t_.first();
        t_.enableControls();
    }

private:
    MemTable& t_;
};

QString osError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

void ReadTableStream(MemTable& table, QIODevice& in, const StreamFormat& format)
{
    // Comes before the checks, so its destructor also runs when the device turns out to be
    // unreadable.
    ControlsGuard guard(table);
    if (!in.isReadable())
        readError();
    // A sequential device cannot be rewound and is read from where it stands. The seek has to
    // precede the Reader, whose input measures the remaining length from the current position.
    if (format.loadFromStart && !in.isSequential() && !in.seek(0))
        readError();
    Reader(table, in, format).run();
}

void LoadTableFromFile(MemTable& table, const QString& path, const StreamFormat& format)
{
    const QString full = QFileInfo(path).absoluteFilePath();
    const QByteArray native = QFile::encodeName(full);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    // Kept at once, before later calls can change errno; it has a meaning only when open failed.
    int err = errno;
    struct stat st { };
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd); // a folder opens here, unlike on other systems, but never reads
        fd = -1;
        err = EISDIR;
    }
    // Others may read meanwhile, but no cooperating writer may change the file.
    if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        // Saved before close, which may set errno itself. The lock does not wait, so a file held
        // under an exclusive lock fails at once; LoadMaterialsFrom therefore closes its own locked
        // kim.tmp before it calls this function.
        err = errno;
        ::close(fd);
        errno = err;
        throw MaterialsError(QStringLiteral("Cannot open file \"%1\". %2").arg(full, osError(err)));
    }
    if (fd < 0)
        throw MaterialsError(QStringLiteral("Cannot open file \"%1\". %2").arg(full, osError(err)));
    QFile file;
    // Unbuffered, since the reader brings its own buffer. After success the QFile owns the
    // descriptor and closes it, and with it the lock, even when reading throws; after a failure it
    // has to be closed here.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw MaterialsError(QStringLiteral("Cannot open file \"%1\". %2").arg(full, file.errorString()));
    }
    ReadTableStream(table, file, format);
}

} // namespace materials
