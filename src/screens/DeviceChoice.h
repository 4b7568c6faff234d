// The equipment check's device row: the recording and the playback device in
// use, each chosen from the devices present. Each list is read again when it
// opens, so a headset plugged in since appears; a choice starts the device at
// once and holds until the station shuts down.
#pragma once

#include <QComboBox>
#include <QWidget>

class QLabel;

namespace screens {

class DeviceList : public QComboBox {
    Q_OBJECT
public:
    DeviceList(bool input, QWidget* parent);
    // Reads the devices present and shows the one in use.
    void refill();
    void showPopup() override;

private:
    void choose(int index);
    bool input_;
};

class DeviceChoice : public QWidget {
    Q_OBJECT
public:
    explicit DeviceChoice(QWidget* parent);
    // Fills both lists and says when the preferred device is missing.
    void Start();
    void showNote();

    QLabel* lblRecordDevice = nullptr;
    DeviceList* cmbRecordDevice = nullptr;
    QLabel* lblOutputDevice = nullptr;
    DeviceList* cmbOutputDevice = nullptr;
    QLabel* lblDeviceNote = nullptr;
};

} // namespace screens
