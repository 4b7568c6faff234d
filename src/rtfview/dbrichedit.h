// The rich-text view bound to a field of the current materials row: every
// screen's "RxDBRichEdit1". It follows the data source's change
// notification (row selection, end of a load) and never writes to the table.
#pragma once

#include "materials/memtable.h"
#include "rtfview/richview.h"

#include <QPointer>
#include <QString>

namespace rtf {

class DBRichEdit : public RichView {
    Q_OBJECT
public:
    explicit DBRichEdit(QWidget* parent = nullptr);

    // Binds the view to dataField of ds's table and shows the current row.
    // When the table is open and has no such field (compared without regard
    // to case), fails with MaterialsError("<objectName>: Field 'X' not found")
    // and stays unbound.
    void bind(materials::DataSource* ds, const QString& dataField);

    materials::DataSource* dataSource() const { return ds_; }
    QString dataField() const { return field_; }

    // Shows the bound field of the current row again.
    void refresh();

private:
    QPointer<materials::DataSource> ds_;
    QString field_;
    QMetaObject::Connection connection_;
};

} // namespace rtf
