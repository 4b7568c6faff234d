// The exam materials as the station holds them: the in-memory table
// `complects` (one row per variant), its data source for the bound views,
// the reader of the table stream and the loader of "kim.zult".
//
// All texts inside the table are 8-bit Windows-1251, as the materials are
// written; the accessors that return QString decode them.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

class QIODevice;

namespace materials {

// Every failure of loading, reading or looking up a field. what() is the
// message exactly as the station shows it, in UTF-8.
class MaterialsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit MaterialsError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The field types by the names the table stream uses; the numbering is the
// stream's type code.
enum class FieldType : int {
    Unknown = 0,
    String,
    SmallInt,
    Integer,
    Word,
    Boolean,
    Float,
    Currency,
    BCD,
    Date,
    Time,
    DateTime,
    Bytes,
    VarBytes,
    AutoInc,
    Blob,
    Memo,
    Graphic,
    FmtMemo,
    ParadoxOle,
    DBaseOle,
    TypedBinary,
    Cursor,
    FixedChar,
    WideString,
    LargeInt,
    ADT,
    Array,
    Reference,
    DataSet,
    HugeBlob,
    HugeClob,
    Variant,
    Interface,
    Dispatch,
    Guid,
    SQLTimeStamp,
    FMTBcdField,
};
constexpr int kFieldTypeCount = 38;

// The type's name as the stream spells it ("Integer", "dBaseOle", ...).
QByteArray fieldTypeName(FieldType type);
// Exact (case-sensitive) lookup of a stream type name.
std::optional<FieldType> fieldTypeByName(const QByteArray& name);
// Whether a table can hold fields of this type at all.
bool fieldTypeAccepted(FieldType type);

// How a type's values are kept in a row.
enum class ValueClass {
    Integer,  // SmallInt, Integer, Word, AutoInc: qint64
    Boolean,  // bool
    Float,    // Float, Date, Time, DateTime: double
    Money,    // Currency, BCD: qint64 count of ten-thousandths
    LargeInt, // qint64
    String,   // String, FixedChar: bytes, cut to the size and at a zero byte
    Bytes,    // other texts (Bytes, VarBytes, ADT, Array, ...): bytes as read
    Blob,     // the blob-like types: bytes, empty means null
    None,     // types a table cannot hold
};
ValueClass valueClassOf(FieldType type);
// Types whose definition carries a size (String-like and blob-like ones).
bool fieldTypeTakesSize(FieldType type);

enum class FieldKind { Data, Calculated, Lookup, InternalCalc, Aggregate };
QByteArray fieldKindName(FieldKind kind);
// Any name but the five known ones is a data field.
FieldKind fieldKindByName(const QByteArray& name);

struct FieldDef {
    QByteArray name; // Windows-1251, as read
    FieldType type = FieldType::Integer;
    int size = 0;
    QByteArray displayLabel;
    QByteArray editMask;
    int displayWidth = 0;
    bool required = false;
    bool readOnly = false;
    FieldKind kind = FieldKind::Data;
    QByteArray defaultExpression;

    QString displayName() const; // name decoded
};

struct IndexDef {
    QByteArray name;
    QByteArray fields; // names of the index's fields, as the stream gives them
    bool descending = false;
    bool caseInsensitive = false;
    bool nonMaintained = false;
    bool unique = false;
};

// One field's value in one entry. Which alternative is used follows the
// field's ValueClass; monostate is null.
using Value = std::variant<std::monostate, qint64, bool, double, QByteArray>;

enum RowStatus : quint8 { StatusUnchanged = 0, StatusChanged = 1, StatusAdded = 2, StatusDeleted = 3 };

struct Entry {
    quint8 status = StatusUnchanged;
    std::vector<Value> values; // one per field, in field order
};

struct Row {
    Entry entry;                // the row as the station sees it
    std::vector<Entry> history; // its earlier states, nearest first; never shown
    bool deleted() const { return entry.status == StatusDeleted; }
};

// The memory table. Only the GUI thread touches it.
class MemTable : public QObject {
    Q_OBJECT
public:
    explicit MemTable(const QString& name = QStringLiteral("complects"), QObject* parent = nullptr);
    ~MemTable() override;

    QString name() const { return name_; }

    bool isOpen() const { return open_; }
    // Opening a table without fields fails; opening an open table does nothing.
    void open();
    void close();

    // Not enforced against the reader, which fills every field regardless.
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool on) { readOnly_ = on; }

    // --- fields (the table must be closed to change them)
    const std::vector<FieldDef>& fieldDefs() const { return fields_; }
    int fieldCount() const { return int(fields_.size()); }
    // Drops every field and every row.
    void clearFields();
    // Fails with the table's messages for an empty or duplicate name or a
    // size the type does not allow.
    void addField(const FieldDef& def);
    int fieldIndex(const QString& name) const; // without regard to case, -1 if none
    int fieldIndex(const QByteArray& name) const;

    // --- index definitions (kept, not maintained: the station never sorts)
    const std::vector<IndexDef>& indexDefs() const { return indexes_; }
    void clearIndexes() { indexes_.clear(); }
    void addIndex(const IndexDef& def) { indexes_.push_back(def); }

    // --- rows, in stream order, deleted ones included
    int rowCount() const { return int(rows_.size()); }
    const Row& row(int i) const { return rows_[size_t(i)]; }
    void appendRow(Row row);
    void clearRows();
    qint64 autoIncCounter() const { return autoInc_; }
    void raiseAutoInc(qint64 value);

    // The format version of the stream the table was last loaded from, 0 if none.
    int streamVersion() const { return streamVersion_; }
    void setStreamVersion(int v) { streamVersion_ = v; }

    // --- navigation over the visible rows (status "deleted" is never visible)
    void first();
    void last();
    bool next();                                // false at the last visible row
    bool prior();                               // false at the first visible row
    int recordCount() const;                    // visible rows
    int currentRow() const { return current_; } // index into row(), -1 for none
    // Makes the first visible row whose field equals value current (exact
    // comparison, no options); false and no change if none. An unknown field
    // fails as a field read does.
    bool locate(const QString& field, const QVariant& value);
    // Every row, deleted ones included, whose field equals value by the
    // comparison locate makes; in row order.
    std::vector<int> rowsWhere(const QString& field, const QVariant& value) const;

    // --- the current row's fields by name (without regard to case)
    // As text: integers in decimal, texts decoded from Windows-1251, null -> "".
    // Unknown field -> MaterialsError("complects: Field 'X' not found").
    QString fieldAsString(const QString& name) const;
    // Raw bytes of a text or blob field; empty for null or for no current row.
    QByteArray fieldBytes(const QString& name) const;
    bool fieldIsNull(const QString& name) const;
    // The stored value; null when the table has no current row.
    const Value& fieldValue(const QString& name) const;

    // Bound views stop following the table until the matching enable; the
    // last enable notifies them once.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disabled_ > 0; }

Q_SIGNALS:
    // The current row or the content changed (row selection, end of a load):
    // bound views refresh.
    void changed();

private:
    int checkedField(const QString& name) const; // throws when missing or closed
    void notify();

    QString name_;
    bool open_ = false;
    bool readOnly_ = false;
    std::vector<FieldDef> fields_;
    std::vector<IndexDef> indexes_;
    std::vector<Row> rows_;
    qint64 autoInc_ = 0;
    int streamVersion_ = 0;
    int current_ = -1;
    int disabled_ = 0;
    bool pendingNotify_ = false;
};

// The data source `ds_complects` through which views are bound to the table.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(MemTable* table, QObject* parent = nullptr);
    MemTable* dataSet() const { return table_; }
    bool autoEdit() const { return false; } // views never put the table into editing

Q_SIGNALS:
    void changed();

private:
    MemTable* table_;
};

// The eleven fields the main window declares for `complects` (all read-only),
// which a load replaces by those of the stream.
std::vector<FieldDef> DeclaredMaterialsFields();
// Gives a (closed) table the declared fields and makes it read-only.
void DeclareMaterialsFields(MemTable& table);

// Makes the first visible row whose `VarNo` equals v current; no change if none.
void SelectVariant(MemTable& table, int v);
// The rows SelectVariant compares with v, deleted ones included (it skips
// those); empty when the table has no `VarNo`.
std::vector<int> VariantRowsOf(const MemTable& table, int v);

// The largest table stream a materials file may declare (its first four
// bytes): real materials are a few megabytes, and a declared size is what
// kim.tmp and the table will take. Above it the file is refused before
// anything is unpacked.
constexpr qint64 kMaxUnpackedSize = 512LL * 1024 * 1024;

// Settings of the stream format that act on reading.
struct StreamFormat {
    bool loadDef = true;       // the stream's definitions replace the table's own
    bool loadFromStart = true; // read from the start of the device, wherever it stands
    int bufferSize = 16384;    // smaller values are raised to 16384
};

// Fills the table from a table stream read through one buffer of
// format.bufferSize bytes. Throws MaterialsError; what was read before a
// failure stays in the table.
void ReadTableStream(MemTable& table, QIODevice& in, const StreamFormat& format = {});
// Opens the file for reading, runs ReadTableStream and closes it.
void LoadTableFromFile(MemTable& table, const QString& path, const StreamFormat& format = {});

// A materials file open for reading under an exclusive advisory lock, which
// keeps out every cooperating program (a second station above all) for as
// long as the object lives. Throws MaterialsError; ContainerBusy when another
// program holds the lock.
class LockedContainer {
public:
    explicit LockedContainer(const QString& path);
    ~LockedContainer();
    LockedContainer(const LockedContainer&) = delete;
    LockedContainer& operator=(const LockedContainer&) = delete;
    int fd() const { return fd_; }
    const QString& path() const { return path_; }

private:
    int fd_ = -1;
    QString path_;
};
class ContainerBusy : public MaterialsError {
public:
    using MaterialsError::MaterialsError;
};

// "kim.zult" in dir -> "kim.tmp" in dir -> LoadTableFromFile -> delete
// "kim.tmp". An empty dir is the current directory. Throws MaterialsError.
void LoadMaterials(MemTable& table, const QString& dir = QString());
// The same with explicit paths (kimtool unpacks files of any name).
void LoadMaterialsFrom(MemTable& table, const QString& containerPath, const QString& tmpPath);
// The same from a file its caller holds locked (from its beginning).
void LoadMaterialsFrom(MemTable& table, const LockedContainer& container, const QString& tmpPath);

// Windows-1251 <-> Unicode. Characters without a Windows-1251 form become '?'.
QString fromCp1251(const QByteArray& bytes);
QByteArray toCp1251(QStringView text);

} // namespace materials
