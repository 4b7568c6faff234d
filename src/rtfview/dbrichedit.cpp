#include "rtfview/dbrichedit.h"

#include "materials/memtable.h"

namespace rtf {

DBRichEdit::DBRichEdit(QWidget* parent)
    : RichView(parent)
{
    setObjectName(QStringLiteral("RxDBRichEdit1"));
}

void DBRichEdit::bind(materials::DataSource* ds, const QString& dataField)
{
    if (ds && ds->dataSet() && ds->dataSet()->isOpen() && ds->dataSet()->fieldIndex(dataField) < 0) {
        throw materials::MaterialsError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), dataField));
    }
    if (connection_)
        disconnect(connection_);
    ds_ = ds;
    field_ = dataField;
    if (ds)
        connection_ = connect(ds, &materials::DataSource::changed, this, &DBRichEdit::refresh);
    refresh();
}

void DBRichEdit::refresh()
{
    materials::MemTable* table = ds_ ? ds_->dataSet() : nullptr;
    if (!table || !table->isOpen() || table->currentRow() < 0 || table->fieldIndex(field_) < 0) {
        clear();
        return;
    }
    // Called from the table's notification: a failure here must not escape
    // into the code that changed the row, so it shows as an empty view.
    QByteArray bytes;
    try {
        bytes = table->fieldBytes(field_);
    } catch (const materials::MaterialsError&) {
        bytes.clear();
    }
    setRtf(bytes);
}

} // namespace rtf
