/*
 * Keeps a table in memory as a list of field definitions plus rows whose values sit at the same
 * positions, with one current row as a cursor. Fields are declared while the table is closed, and
 * reading or searching by field name needs it open. Each field type maps to a value class, which
 * decides how a stored value is compared, turned into text and sized. Cursor moves announce
 * themselves through changed(), which can be held back by a nested counter and which DataSource
 * passes on. The functions at the end declare the materials' fields and find rows by VarNo.
 */
#include "materials/memtable.h"

#include <QMetaType>

#include <cmath>

namespace materials {

MaterialsError::MaterialsError(const QString& message)
    : std::runtime_error(message.toUtf8().toStdString())
{ }

// --- field types -------------------------------------------------------------

namespace {

// The class paired with a name decides which alternative of Value the readers expect, whether a
// declared size is allowed and whether addField takes the type at all.
struct TypeInfo {
    const char* name;
    ValueClass cls;
};

// Indexed by the type code.
constexpr TypeInfo kTypes[kFieldTypeCount] = {
    {"Unknown", ValueClass::None},       {"String", ValueClass::String},     {"SmallInt", ValueClass::Integer},
    {"Integer", ValueClass::Integer},    {"Word", ValueClass::Integer},      {"Boolean", ValueClass::Boolean},
    {"Float", ValueClass::Float},        {"Currency", ValueClass::Money},    {"BCD", ValueClass::Money},
    {"Date", ValueClass::Float},         {"Time", ValueClass::Float},        {"DateTime", ValueClass::Float},
    {"Bytes", ValueClass::Bytes},        {"VarBytes", ValueClass::Bytes},    {"AutoInc", ValueClass::Integer},
    {"Blob", ValueClass::Blob},          {"Memo", ValueClass::Blob},         {"Graphic", ValueClass::Blob},
    {"FmtMemo", ValueClass::Blob},       {"ParadoxOle", ValueClass::Blob},   {"dBaseOle", ValueClass::Blob},
    {"TypedBinary", ValueClass::Blob},   {"Cursor", ValueClass::None},       {"FixedChar", ValueClass::String},
    {"WideString", ValueClass::None},    {"LargeInt", ValueClass::LargeInt}, {"ADT", ValueClass::Bytes},
    {"Array", ValueClass::Bytes},        {"Reference", ValueClass::None},    {"DataSet", ValueClass::None},
    {"HugeBlob", ValueClass::Blob},      {"HugeClob", ValueClass::Blob},     {"Variant", ValueClass::None},
    {"Interface", ValueClass::None},     {"Dispatch", ValueClass::None},     {"Guid", ValueClass::None},
    {"SQLTimeStamp", ValueClass::Bytes}, {"FMTBcdField", ValueClass::Bytes},
};

// In the order of the FieldKind codes, since both lookups below convert between position and code
// directly.
constexpr const char* kKinds[] = {"Data", "Calculated", "Lookup", "InternalCalc", "Aggregate"};

// fieldValue returns a reference, so the null it gives when there is no current row must outlive
// the call.
const Value kNull;

QString tableMessage(const QString& table, const QString& text) { return table + QStringLiteral(": ") + text; }

} // namespace

QByteArray fieldTypeName(FieldType type)
{
    const int code = int(type);
    return code >= 0 && code < kFieldTypeCount ? QByteArray(kTypes[code].name) : QByteArray();
}

std::optional<FieldType> fieldTypeByName(const QByteArray& name)
{
    for (int code = 0; code < kFieldTypeCount; ++code)
        if (name == kTypes[code].name)
            return FieldType(code);
    return std::nullopt;
}

// A code outside the table counts as None, so such a type is refused like the listed ones that
// have no value class.
ValueClass valueClassOf(FieldType type)
{
    const int code = int(type);
    return code >= 0 && code < kFieldTypeCount ? kTypes[code].cls : ValueClass::None;
}

bool fieldTypeAccepted(FieldType type) { return valueClassOf(type) != ValueClass::None; }

bool fieldTypeTakesSize(FieldType type)
{
    const ValueClass cls = valueClassOf(type);
    return cls == ValueClass::String || cls == ValueClass::Blob;
}

// No range check here: kind must be one of the five codes.
QByteArray fieldKindName(FieldKind kind) { return kKinds[int(kind)]; }

// A name that is not known counts as Data rather than as an error.
FieldKind fieldKindByName(const QByteArray& name)
{
    for (int i = 0; i < 5; ++i)
        if (name == kKinds[i])
            return FieldKind(i);
    return FieldKind::Data;
}

QString FieldDef::displayName() const { return fromCp1251(name); }

// --- the table ---------------------------------------------------------------

MemTable::MemTable(const QString& name, QObject* parent)
    : QObject(parent)
    , name_(name)
{ }

MemTable::~MemTable() = default;

// Opening an open table does nothing and keeps the current row.
void MemTable::open()
{
    if (open_)
        return;
    if (fields_.empty())
        throw MaterialsError(tableMessage(name_, QStringLiteral("No fields defined")));
    // Set before first(), which finds a row only in an open table.
    open_ = true;
    first();
}

// Rows and the auto-increment mark survive closing; only the current row is lost.
void MemTable::close()
{
    if (!open_)
        return;
    open_ = false;
    current_ = -1;
    notify();
}

// Closes first, because addField refuses an open table. The rows must go too: their values are
// found by field position and would mean nothing under new fields.
void MemTable::clearFields()
{
    close();
    fields_.clear();
    clearRows();
}

// All checks come before the push, so a refused field leaves the table as it was. The size is
// checked before the type: a WideString of size 10 fails with "Invalid field size", one of size 0
// with "Unknown field type (WideString)".
void MemTable::addField(const FieldDef& def)
{
    if (def.name.isEmpty())
        throw MaterialsError(tableMessage(name_, QStringLiteral("Field name missing")));
    if (fieldIndex(def.name) >= 0)
        throw MaterialsError(QStringLiteral("A component named %1 already exists").arg(def.displayName()));
    if (fieldTypeTakesSize(def.type) ? def.size < 0 : def.size != 0)
        throw MaterialsError(QStringLiteral("Invalid field size"));
    if (!fieldTypeAccepted(def.type))
        throw MaterialsError(QStringLiteral("Unknown field type (%1)").arg(fromCp1251(fieldTypeName(def.type))));
    if (open_)
        throw MaterialsError(tableMessage(name_, QStringLiteral("Cannot perform this operation on an open dataset")));
    fields_.push_back(def);
}

// Letter case is ignored, so "varno" finds "VarNo" and addField refuses it as a duplicate.
int MemTable::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields_.size(); ++i)
        if (QString::compare(fields_[i].displayName(), name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int MemTable::fieldIndex(const QByteArray& name) const { return fieldIndex(fromCp1251(name)); }

void MemTable::appendRow(Row row)
{
    // Fits the row to the declared fields, padding a short one and cutting a long one, so that a
    // field index is valid in every row.
    row.entry.values.resize(fields_.size());
    rows_.push_back(std::move(row));
}

void MemTable::clearRows()
{
    rows_.clear();
    current_ = -1;
    autoInc_ = 0;
}

// The mark only rises: after 7, a value of 5 leaves it at 7.
void MemTable::raiseAutoInc(qint64 value)
{
    if (value > autoInc_)
        autoInc_ = value;
}

// Notifies even when no row is found or the table is closed; open() relies on this to announce
// itself.
void MemTable::first()
{
    current_ = -1;
    if (open_)
        for (size_t i = 0; i < rows_.size(); ++i)
            if (!rows_[i].deleted()) {
                current_ = int(i);
                break;
            }
    notify();
}

void MemTable::last()
{
    current_ = -1;
    // The index is unsigned, so it is tested before it is lowered; an empty table never enters the
    // loop.
    if (open_)
        for (size_t i = rows_.size(); i-- > 0;)
            if (!rows_[i].deleted()) {
                current_ = int(i);
                break;
            }
    notify();
}

// When no live row follows, the current row stays and nothing is announced, so a loop on next()
// ends on the last row.
bool MemTable::next()
{
    if (!open_ || current_ < 0)
        return false;
    for (size_t i = size_t(current_) + 1; i < rows_.size(); ++i)
        if (!rows_[i].deleted()) {
            current_ = int(i);
            notify();
            return true;
        }
    return false;
}

bool MemTable::prior()
{
    if (!open_ || current_ < 0)
        return false;
    for (int i = current_ - 1; i >= 0; --i)
        if (!rows_[size_t(i)].deleted()) {
            current_ = i;
            notify();
            return true;
        }
    return false;
}

// Scans every row on each call, and counts in a closed table too.
int MemTable::recordCount() const
{
    int n = 0;
    for (const Row& r : rows_)
        n += r.deleted() ? 0 : 1;
    return n;
}

// A missing field is reported before a closed table. The index returned is valid for fields_ and
// for the values of each row.
int MemTable::checkedField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw MaterialsError(tableMessage(name_, QStringLiteral("Field '%1' not found").arg(name)));
    if (!open_)
        throw MaterialsError(tableMessage(name_, QStringLiteral("Cannot perform this operation on a closed dataset")));
    return i;
}

namespace {

bool valueEquals(ValueClass cls, const Value& stored, const QVariant& wanted)
{
    // Null equals only null, never zero or an empty text. Past this line the stored value must
    // hold the alternative of its class, or std::get throws.
    if (std::holds_alternative<std::monostate>(stored) || wanted.isNull())
        return std::holds_alternative<std::monostate>(stored) && wanted.isNull();
    bool ok = false;
    switch (cls) {
    case ValueClass::Integer:
    case ValueClass::LargeInt: {
        const qlonglong v = wanted.toLongLong(&ok);
        return ok && std::get<qint64>(stored) == v;
    }
    case ValueClass::Money: {
        const double v = wanted.toDouble(&ok);
        // Money is stored in ten-thousandths: a wanted 12.5 becomes 125000. Rounding absorbs
        // binary fractions, and llround has no defined result for infinity or NaN.
        return ok && std::isfinite(v) && std::get<qint64>(stored) == std::llround(v * 10000.0);
    }
    case ValueClass::Boolean:
        return std::get<bool>(stored) == wanted.toBool();
    case ValueClass::Float: {
        const double v = wanted.toDouble(&ok);
        return ok && std::get<double>(stored) == v;
    }
    case ValueClass::String:
    case ValueClass::Bytes:
    case ValueClass::Blob:
        // A byte array is compared as it is; anything else goes through text into Windows-1251,
        // the form in which text is stored.
        if (wanted.metaType().id() == QMetaType::QByteArray)
            return std::get<QByteArray>(stored) == wanted.toByteArray();
        return std::get<QByteArray>(stored) == toCp1251(wanted.toString());
    case ValueClass::None:
        break;
    }
    return false;
}

QString moneyText(qint64 tenThousandths)
{
    const bool negative = tenThousandths < 0;
    // Negated as unsigned, because the lowest qint64 has no positive counterpart.
    const quint64 magnitude = negative ? 0 - quint64(tenThousandths) : quint64(tenThousandths);
    QString text = QString::number(magnitude / 10000);
    if (const quint64 frac = magnitude % 10000) {
        // Padding to four digits keeps the decimal place: 50 gives "0050", trimmed to "005", so
        // the text is 0.005. The fraction is not zero here, so trimming stops at a digit.
        QString digits = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return negative ? QLatin1Char('-') + text : text;
}

} // namespace

// Without a match the current row stays and nothing is announced.
bool MemTable::locate(const QString& field, const QVariant& value)
{
    for (int i : rowsWhere(field, value)) {
        if (!rows_[size_t(i)].deleted()) {
            current_ = i;
            notify();
            return true;
        }
    }
    return false;
}

// Returns row positions in storage order, deleted rows included; locate filters those out itself.
std::vector<int> MemTable::rowsWhere(const QString& field, const QVariant& value) const
{
    const int f = checkedField(field);
    const ValueClass cls = valueClassOf(fields_[size_t(f)].type);
    std::vector<int> found;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (valueEquals(cls, rows_[i].entry.values[size_t(f)], value))
            found.push_back(int(i));
    return found;
}

// The reference points into the row itself, so it must not be kept while rows are changed or
// cleared. A bad name or a closed table throws even when there is no current row.
const Value& MemTable::fieldValue(const QString& name) const
{
    const int f = checkedField(name);
    if (current_ < 0)
        return kNull;
    return rows_[size_t(current_)].entry.values[size_t(f)];
}

QString MemTable::fieldAsString(const QString& name) const
{
    const Value& v = fieldValue(name);
    // fieldValue has already thrown for an unknown name, so this index is never -1.
    const ValueClass cls = valueClassOf(fields_[size_t(fieldIndex(name))].type);
    if (std::holds_alternative<std::monostate>(v))
        return QString();
    switch (cls) {
    case ValueClass::Integer:
    case ValueClass::LargeInt:
        return QString::number(std::get<qint64>(v));
    case ValueClass::Money:
        return moneyText(std::get<qint64>(v));
    case ValueClass::Boolean:
        return std::get<bool>(v) ? QStringLiteral("True") : QStringLiteral("False");
    case ValueClass::Float:
        return QString::number(std::get<double>(v), 'g', 15);
    case ValueClass::String:
    case ValueClass::Bytes:
    case ValueClass::Blob:
        return fromCp1251(std::get<QByteArray>(v));
    case ValueClass::None:
        break;
    }
    return QString();
}

QByteArray MemTable::fieldBytes(const QString& name) const
{
    const Value& v = fieldValue(name);
    // Stored bytes are returned without a detour through Unicode; numbers and booleans are given
    // as their text.
    if (const QByteArray* bytes = std::get_if<QByteArray>(&v))
        return *bytes;
    if (std::holds_alternative<std::monostate>(v))
        return QByteArray();
    return toCp1251(fieldAsString(name));
}

bool MemTable::fieldIsNull(const QString& name) const
{
    return std::holds_alternative<std::monostate>(fieldValue(name));
}

void MemTable::disableControls() { ++disabled_; }

// Calls nest: after two disables the first enable stays silent and the second sends one changed()
// for all that was held back. A surplus enable does nothing.
void MemTable::enableControls()
{
    if (disabled_ > 0 && --disabled_ == 0) {
        pendingNotify_ = false;
        Q_EMIT changed();
    }
}

void MemTable::notify()
{
    if (disabled_ > 0)
        pendingNotify_ = true;
    else
        Q_EMIT changed();
}

// --- data source ---------------------------------------------------------------

DataSource::DataSource(MemTable* table, QObject* parent)
    : QObject(parent)
    , table_(table)
{
    if (table_)
        connect(table_, &MemTable::changed, this, &DataSource::changed);
}

// --- the materials' own use of the table -----------------------------------

std::vector<FieldDef> DeclaredMaterialsFields()
{
    auto def = [](const char* name, FieldType type, int size) {
        FieldDef d;
        d.name = name;
        d.type = type;
        d.size = size;
        d.displayLabel = name;
        d.readOnly = true;
        return d;
    };
    // The order here sets the field positions. Integer fields must have size 0, or addField
    // refuses them.
    return {
        def("subjid", FieldType::Integer, 0),   def("subjname", FieldType::String, 255),
        def("ExamDate", FieldType::String, 10), def("Zone", FieldType::Integer, 0),
        def("VarNo", FieldType::Integer, 0),    def("P19", FieldType::Blob, 10000),
        def("T19", FieldType::Blob, 10000),     def("P20", FieldType::Blob, 10000),
        def("T20", FieldType::Blob, 10000),     def("Intro", FieldType::Blob, 10000),
        def("TestRTF", FieldType::Blob, 10000),
    };
}

// Drops any rows and leaves the table closed, so it has to be opened before it is searched.
void DeclareMaterialsFields(MemTable& table)
{
    table.clearFields();
    for (const FieldDef& d : DeclaredMaterialsFields())
        table.addField(d);
    table.setReadOnly(true);
}

namespace {
const QString kVarNo = QStringLiteral("VarNo");
}

// If no live row has this number, the current row stays where it was.
void SelectVariant(MemTable& table, int v) { table.locate(kVarNo, QVariant(v)); }

std::vector<int> VariantRowsOf(const MemTable& table, int v)
{
    // A table without the field gives an empty list instead of the exception from rowsWhere; a
    // closed table that has it still throws.
    if (table.fieldIndex(kVarNo) < 0)
        return {};
    return table.rowsWhere(kVarNo, QVariant(v));
}

} // namespace materials
