/*
 * Turns a table into bytes and puts bytes on disk. WriteTableStream walks the table and drives
 * StreamBuilder, whose calls append tagged values to one buffer and return the builder, so the
 * order of the calls is the order in the stream. The version decides which parts are written, at
 * the same thresholds the reader tests; a change on one side needs the same change on the other.
 * PackContainer then compresses a finished stream, and WriteFileAtomically stores a byte array
 * under a path.
 */
#include "materials/streamwriter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

#include <cmath>

namespace materials {

namespace {
template <typename T>
void putLe(QByteArray& out, T v)
{
    // Low byte first whatever the host's byte order: quint16 0x1234 is appended as 34 12.
    for (size_t i = 0; i < sizeof(T); ++i)
        out.append(char((quint64(v) >> (8 * i)) & 0xFF));
}
} // namespace

StreamBuilder& StreamBuilder::integer(qint32 v)
{
    // 127 still fits tag 2, while 200 needs tag 3 and becomes 03 C8 00.
    if (v >= -128 && v <= 127)
        return int8(qint8(v));
    if (v >= -32768 && v <= 32767)
        return int16(qint16(v));
    return int32(v);
}

StreamBuilder& StreamBuilder::int8(qint8 v)
{
    byte(2);
    out_.append(char(v));
    return *this;
}

StreamBuilder& StreamBuilder::int16(qint16 v)
{
    byte(3);
    putLe(out_, quint16(v));
    return *this;
}

StreamBuilder& StreamBuilder::int32(qint32 v)
{
    byte(4);
    putLe(out_, quint32(v));
    return *this;
}

StreamBuilder& StreamBuilder::int64(qint64 v)
{
    // The reader takes tag 19 only where it reads a float, money or LargeInt value; as an ordinary
    // integer it is refused.
    byte(19);
    putLe(out_, quint64(v));
    return *this;
}

StreamBuilder& StreamBuilder::extended(long double v)
{
    byte(5);
    quint64 mantissa = 0;
    // signbit, unlike a comparison with 0, also keeps the sign of negative zero.
    quint16 se = std::signbit(v) ? 0x8000 : 0;
    if (std::isnan(v)) {
        mantissa = 0xC000000000000000ull;
        se |= 0x7FFF;
    } else if (std::isinf(v)) {
        mantissa = 0x8000000000000000ull;
        se |= 0x7FFF;
    } else if (v != 0) {
        int e = 0;
        // For 1.0 frexp gives m = 0.5 and e = 1, so the mantissa is 2^63 (the explicit top bit
        // set) and the biased exponent is 16383.
        const long double m = std::frexp(std::fabs(v), &e); // m in [0.5, 1)
        mantissa = quint64(std::ldexp(m, 64));
        int biased = e - 1 + 16383;
        if (biased <= 0) { // below the normal range: denormal
            // A stored exponent of 0 is scaled like 1, so the mantissa moves right by the
            // difference: one place for biased = 0, two for -1.
            mantissa >>= (1 - biased);
            biased = 0;
        }
        se |= quint16(biased);
    }
    putLe(out_, mantissa);
    putLe(out_, se);
    return *this;
}

StreamBuilder& StreamBuilder::text(const QByteArray& bytes)
{
    return bytes.size() <= 255 ? shortText(bytes) : longText(bytes);
}

StreamBuilder& StreamBuilder::shortText(const QByteArray& bytes)
{
    byte(6);
    byte(int(bytes.size() & 0xFF));
    return raw(bytes.left(255));
}

StreamBuilder& StreamBuilder::longText(const QByteArray& bytes)
{
    byte(12);
    putLe(out_, quint32(bytes.size()));
    return raw(bytes);
}

StreamBuilder& StreamBuilder::wideText(QStringView text)
{
    byte(18);
    // The length counts UTF-16 units, not bytes; a surrogate pair counts as two.
    putLe(out_, quint32(text.size()));
    for (QChar c : text)
        putLe(out_, quint16(c.unicode()));
    return *this;
}

StreamBuilder& StreamBuilder::utf8Text(const QByteArray& utf8)
{
    byte(20);
    putLe(out_, quint32(utf8.size()));
    return raw(utf8);
}

StreamBuilder& StreamBuilder::fieldDef(const FieldDef& def, int version)
{
    // The values carry no names, so the reader knows them by position alone; their order and
    // number must match readFieldDefs.
    text(def.name).text(fieldTypeName(def.type)).integer(def.size);
    text(def.displayLabel).text(def.editMask).integer(def.displayWidth);
    boolean(def.required).boolean(def.readOnly);
    if (version >= 250)
        text(fieldKindName(def.kind));
    if (version >= 251)
        text(def.defaultExpression);
    return *this;
}

StreamBuilder& StreamBuilder::indexDef(const IndexDef& def)
{
    // The name goes out twice because the reader expects a name, the fields and a display name,
    // and keeps the last of these as the index's name.
    text(def.name).text(def.fields).text(def.name);
    return boolean(def.descending).boolean(def.caseInsensitive).boolean(def.nonMaintained).boolean(def.unique);
}

StreamBuilder& StreamBuilder::value(FieldType type, const Value& v)
{
    // A format without null flags has no way to say null: the type's zero.
    if (std::holds_alternative<std::monostate>(v)) {
        switch (valueClassOf(type)) {
        case ValueClass::Integer:
            return integer(0);
        case ValueClass::Boolean:
            return boolean(false);
        case ValueClass::Float:
        case ValueClass::Money:
            return extended(0);
        case ValueClass::LargeInt:
            return int64(0);
        default:
            return text(QByteArray());
        }
    }
    // The stored alternative must be the one that belongs to the type's class, otherwise std::get
    // throws.
    switch (valueClassOf(type)) {
    case ValueClass::Integer:
        return integer(qint32(std::get<qint64>(v)));
    case ValueClass::Boolean:
        return boolean(std::get<bool>(v));
    case ValueClass::Float:
        return extended(std::get<double>(v));
    case ValueClass::Money:
        // 12345 ten-thousandths are written as 1.2345; the reader multiplies by 10000 and rounds
        // to get the count back.
        return extended((long double)std::get<qint64>(v) / 10000.0L);
    case ValueClass::LargeInt:
        return int64(std::get<qint64>(v));
    case ValueClass::String:
    case ValueClass::Bytes:
    case ValueClass::Blob:
        return text(std::get<QByteArray>(v));
    case ValueClass::None:
        break;
    }
    return *this;
}

StreamBuilder& StreamBuilder::entry(const std::vector<FieldDef>& fields, const Entry& e, int version)
{
    if (version >= 230)
        integer(e.status);
    for (size_t f = 0; f < fields.size(); ++f) {
        // An entry with fewer values than fields is filled up with nulls, so that each field keeps
        // its place in the stream.
        const Value& v = f < e.values.size() ? e.values[f] : Value();
        const bool isNull = std::holds_alternative<std::monostate>(v);
        if (version >= 249) {
            boolean(isNull);
            // The true flag stands alone; a value after it would be taken for the next field's
            // flag.
            if (isNull)
                continue;
        }
        value(fields[f].type, v);
    }
    return *this;
}

QByteArray WriteTableStream(const MemTable& table, int version)
{
    StreamBuilder b;
    b.signature();
    // A version 100 stream carries no number: the reader recognises it by the list tag directly
    // after the signature.
    if (version != 100)
        b.integer(version);
    b.listStart();
    for (const FieldDef& d : table.fieldDefs())
        b.fieldDef(d, version);
    b.listEnd();
    if (version >= 200) {
        b.listStart();
        for (const IndexDef& d : table.indexDefs())
            b.indexDef(d);
        b.listEnd();
    }
    b.listStart();
    for (int i = 0; i < table.rowCount(); ++i) {
        const Row& r = table.row(i);
        // From 230 on a row is a list of entries, the current one first. Older forms hold one bare
        // entry, so status and history are lost and a deleted row reads back as unchanged.
        if (version >= 230) {
            b.listStart();
            b.entry(table.fieldDefs(), r.entry, version);
            for (const Entry& e : r.history)
                b.entry(table.fieldDefs(), e, version);
            b.listEnd();
        } else {
            b.entry(table.fieldDefs(), r.entry, version);
        }
    }
    b.listEnd();
    return b.take();
}

QByteArray PackContainer(const QByteArray& stream, int level)
{
    QByteArray out(4, '\0');
    const quint32 n = quint32(stream.size());
    // The uncompressed size, low byte first: 1000 becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i)
        out[i] = char((n >> (8 * i)) & 0xFF);
    // The buffer starts at zlib's worst case; compress2 replaces bound with the length really
    // used, and the second resize cuts the rest off.
    uLongf bound = compressBound(uLong(stream.size()));
    out.resize(4 + qsizetype(bound));
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &bound, reinterpret_cast<const Bytef*>(stream.constData()),
                  uLong(stream.size()), level) != Z_OK)
        return QByteArray();
    out.resize(4 + qsizetype(bound));
    return out;
}

QString WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile())
        return QStringLiteral("not a regular file");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // After a short write the temporary file is given up, so the old file stays as it was. Only
    // commit puts the new content in its place.
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

} // namespace materials
