/*
 * Fills two combo boxes with the audio devices present and passes the user's choice to the main
 * window, which holds the device in use for each direction. refill() rebuilds a list from the
 * current devices and that state, and runs at Start() and before each popup. choose() reads back
 * the data refill() stored on the items, then has the parent row update its note about missing
 * preferred devices.
 */
#include "screens/DeviceChoice.h"

#include "screens/IntakeControls.h"
#include "shell/devices.h"
#include "shell/mainwindow.h"
#include "ui/app.h"

#include <QLabel>

namespace screens {

using namespace intake;

namespace {

constexpr int kDefaultItem = -1;
// The device id sits beside the list number, which uses the default user role.
constexpr int kIdRole = Qt::UserRole + 1;

shell::DeviceInUse& inUse(bool input) { return input ? frmMain->RecordDevice : frmMain->OutputDevice; }

} // namespace

DeviceList::DeviceList(bool input, QWidget* parent)
    : QComboBox(parent)
    , input_(input)
{
    setFont(ArialFont(13, false));
    setFocusPolicy(Qt::StrongFocus);
    // activated comes only from a user's choice, so setting the index in refill() never starts a
    // device.
    connect(this, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { ui::RunHandler([&] { choose(index); }); });
}

void DeviceList::refill()
{
    const auto list = audio::listDevices(input_);
    const shell::DeviceInUse& current = inUse(input_);
    QString defaultName;
    for (const auto& d : list)
        if (d.isDefault)
            defaultName = QString::fromStdString(d.name);
    // Rebuilding changes the current index several times; listeners hear none of it.
    const QSignalBlocker quiet(this);
    clear();
    addItem(defaultName.isEmpty() ? QStringLiteral("По умолчанию")
                                  : QStringLiteral("По умолчанию: %1").arg(defaultName),
            kDefaultItem);
    for (size_t i = 0; i < list.size(); ++i) {
        // The number is the device's position in the list just read, so it is valid only for that
        // reading.
        addItem(QString::fromStdString(list[i].name), int(i));
        setItemData(count() - 1, QString::fromStdString(list[i].id), kIdRole);
    }
    int shown = 0;
    if (!current.id.isEmpty()) {
        const int n = shell::DeviceById(list, current.id);
        if (n >= 0) {
            // The default entry occupies row 0, so device 2 is shown at row 3.
            shown = n + 1;
        } else {
            // Unplugged since it was chosen: still the device in use, named
            // so that the organiser sees it is gone.
            addItem(QStringLiteral("%1 (не подключено)").arg(current.name), QStringLiteral("gone"));
            shown = count() - 1;
        }
    }
    setCurrentIndex(shown);
    setToolTip(currentText());
    setAccessibleDescription(currentText());
}

// Refilling first means the numbers behind the visible rows match the newest device list.
void DeviceList::showPopup()
{
    refill();
    QComboBox::showPopup();
}

void DeviceList::choose(int index)
{
    bool listed = false;
    // The default entry and real devices hold an int; the text "gone" fails the conversion and
    // leaves listed false.
    const int number = itemData(index).toInt(&listed);
    if (!listed)
        return; // the device in use that is gone: nothing to start
    const QString id = itemData(index, kIdRole).toString();
    // The default entry has no stored id, so it compares as empty, just as refill() reads an empty
    // id in use. Choosing the same device again still goes through while audio is not ready, which
    // allows another try.
    if (id == inUse(input_).id && frmMain->AudioReady)
        return;
    // The default goes without a name, because its item text is a caption rather than a device
    // name.
    frmMain->ChooseDevice(input_, number, id, number == kDefaultItem ? QString() : itemText(index));
    setToolTip(currentText());
    setAccessibleDescription(currentText());
    // Works only while the list is a direct child of the DeviceChoice; under another parent the
    // note is left as it was.
    if (auto* row = qobject_cast<DeviceChoice*>(parentWidget()))
        row->showNote();
}

DeviceChoice::DeviceChoice(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DeviceChoice"));
    // Places a label with its list 22 px below the label's top. The buddy link makes the & letter
    // in the caption move focus to the list, so the list must exist first. The accessible name
    // drops the marks: "Устройство &записи:" is announced as "Устройство записи".
    auto caption = [this](const QString& text, int top, DeviceList* list) {
        auto* label = new QLabel(text, this);
        label->setFont(ArialFont(13, true));
        label->setGeometry(0, top, 328, 20);
        label->setBuddy(list);
        list->setGeometry(0, top + 22, 328, 30);
        list->setAccessibleName(QString(text).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        return label;
    };
    cmbRecordDevice = new DeviceList(true, this);
    cmbRecordDevice->setObjectName(QStringLiteral("cmbRecordDevice"));
    lblRecordDevice = caption(QStringLiteral("Устройство &записи:"), 0, cmbRecordDevice);
    cmbOutputDevice = new DeviceList(false, this);
    cmbOutputDevice->setObjectName(QStringLiteral("cmbOutputDevice"));
    lblOutputDevice = caption(QStringLiteral("Устройство &воспроизведения:"), 60, cmbOutputDevice);
    lblDeviceNote = new QLabel(this);
    lblDeviceNote->setObjectName(QStringLiteral("lblDeviceNote"));
    lblDeviceNote->setFont(ArialFont(12, true));
    lblDeviceNote->setWordWrap(true);
    lblDeviceNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDeviceNote->setStyleSheet(QStringLiteral("color: #c00000"));
    // The second list ends at 60 + 22 + 30 = 112, and the note fills 118 to 176, the full height
    // of the row.
    lblDeviceNote->setGeometry(0, 118, 328, 58);
    lblDeviceNote->hide();
    resize(328, 176);
}

void DeviceChoice::Start()
{
    cmbRecordDevice->refill();
    cmbOutputDevice->refill();
    showNote();
}

// Gives one line per direction whose preferred device is missing, so up to two; with none the
// label is hidden.
void DeviceChoice::showNote()
{
    QStringList lines;
    const auto missing = [&](const QString& what, const shell::DeviceInUse& d) {
        if (!d.preferredMissing.isEmpty())
            lines << QStringLiteral("%1 «%2» из настроек станции не найдено: используется устройство по умолчанию.")
                         .arg(what, d.preferredMissing);
    };
    missing(QStringLiteral("Устройство записи"), frmMain->RecordDevice);
    missing(QStringLiteral("Устройство воспроизведения"), frmMain->OutputDevice);
    lblDeviceNote->setText(lines.join(QLatin1Char('\n')));
    lblDeviceNote->setAccessibleName(lblDeviceNote->text());
    lblDeviceNote->setVisible(!lines.isEmpty());
}

} // namespace screens
