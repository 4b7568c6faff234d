// Writing table streams and materials files. The station itself only reads
// them; this is for the materials tool, the tests and the benchmarks.
#pragma once

#include "materials/memtable.h"

#include <QByteArray>
#include <QString>

namespace materials {

// Tagged values, byte by byte, exactly as asked: tests build malformed
// streams with it as well as good ones.
class StreamBuilder {
public:
    StreamBuilder& raw(const QByteArray& bytes)
    {
        out_.append(bytes);
        return *this;
    }
    StreamBuilder& byte(int b)
    {
        out_.append(char(b));
        return *this;
    }
    StreamBuilder& signature() { return raw("TPF0"); }
    // The smallest integer form (tag 2, 3 or 4), as a writer of the format does.
    StreamBuilder& integer(qint32 v);
    StreamBuilder& int8(qint8 v);
    StreamBuilder& int16(qint16 v);
    StreamBuilder& int32(qint32 v);
    StreamBuilder& int64(qint64 v);
    StreamBuilder& extended(long double v); // tag 5, 80-bit
    StreamBuilder& boolean(bool v) { return byte(v ? 9 : 8); }
    // 8-bit text: tag 6 up to 255 bytes, tag 12 beyond.
    StreamBuilder& text(const QByteArray& bytes);
    StreamBuilder& shortText(const QByteArray& bytes); // tag 6 (at most 255 bytes)
    StreamBuilder& longText(const QByteArray& bytes);  // tag 12
    StreamBuilder& wideText(QStringView text);         // tag 18, UTF-16
    StreamBuilder& utf8Text(const QByteArray& utf8);   // tag 20
    StreamBuilder& listStart() { return byte(1); }
    StreamBuilder& listEnd() { return byte(0); }

    // One field definition with as many values as the version carries.
    StreamBuilder& fieldDef(const FieldDef& def, int version);
    StreamBuilder& indexDef(const IndexDef& def);
    // One value in the form of the type (no null flag); null is written as
    // the type's zero or empty text, all a format without null flags can hold.
    StreamBuilder& value(FieldType type, const Value& v);
    // One entry: status, then per field the null flag (version 249 and up) and value.
    StreamBuilder& entry(const std::vector<FieldDef>& fields, const Entry& e, int version);

    const QByteArray& bytes() const { return out_; }
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

// The whole table (fields, indexes, all rows with their earlier entries) as a
// stream of the given version.
QByteArray WriteTableStream(const MemTable& table, int version = 251);

// A materials file: N as 4 bytes, then the stream compressed by zlib.
QByteArray PackContainer(const QByteArray& stream, int level = 9);
// Writes a file completely or not at all (a temporary name, then rename).
// Only a regular file is replaced: a device, a pipe or a folder of that name
// is refused (as root the rename would replace /dev/null itself).
// Returns an empty string on success, else the reason.
QString WriteFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace materials
