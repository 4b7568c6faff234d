// Small hand-made table streams for the materials tests.
#pragma once

#include "materials/memtable.h"
#include "materials/streamwriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure output for the Qt types the tests compare.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.left(200).toStdString() << '"'; }

namespace mt {

using materials::Entry;
using materials::FieldDef;
using materials::FieldType;
using materials::MemTable;
using materials::StreamBuilder;
using materials::Value;

inline FieldDef field(const char* name, FieldType type, int size = 0)
{
    FieldDef d;
    d.name = name;
    d.type = type;
    d.size = size;
    d.displayLabel = name;
    d.displayWidth = 10;
    d.readOnly = true;
    return d;
}

// Signature and version: version 100 writes none.
inline StreamBuilder header(int version)
{
    StreamBuilder b;
    b.signature();
    if (version != 100)
        b.integer(version);
    return b;
}

// Signature, version, the field list and (from 200) an empty index list;
// the caller adds the records list.
inline StreamBuilder withFields(int version, const std::vector<FieldDef>& fields)
{
    StreamBuilder b = header(version);
    b.listStart();
    for (const FieldDef& f : fields)
        b.fieldDef(f, version);
    b.listEnd();
    if (version >= 200)
        b.listStart().listEnd();
    return b;
}

// A complete stream with one entry per row.
inline QByteArray tableStream(int version, const std::vector<FieldDef>& fields,
                              const std::vector<std::vector<Value>>& rows, quint8 status = 0)
{
    StreamBuilder b = withFields(version, fields);
    b.listStart();
    for (const auto& values : rows) {
        Entry e;
        e.status = status;
        e.values = values;
        if (version >= 230)
            b.listStart();
        b.entry(fields, e, version);
        if (version >= 230)
            b.listEnd();
    }
    b.listEnd();
    return b.take();
}

// Reads bytes into the table; returns the failure's message, empty on success.
inline QString readInto(MemTable& table, const QByteArray& bytes)
{
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    try {
        materials::ReadTableStream(table, buf);
    } catch (const materials::MaterialsError& e) {
        return e.message();
    }
    return QString();
}

inline qint64 intOf(const Value& v) { return std::get<qint64>(v); }
inline QByteArray bytesOf(const Value& v) { return std::get<QByteArray>(v); }
inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

inline QByteArray cp(const char* utf8) { return materials::toCp1251(QString::fromUtf8(utf8)); }

} // namespace mt
