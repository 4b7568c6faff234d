#include "shell/devices.h"

namespace shell {

int FindDevice(const std::vector<audio::DeviceInfo>& list, const QString& part)
{
    if (part.isEmpty())
        return -1;
    // A whole name wins over one that only holds it ("Headset" before
    // "Headset Monitor").
    for (bool whole : {true, false})
        for (size_t i = 0; i < list.size(); ++i)
            for (const std::string& s : {list[i].name, list[i].id}) {
                const QString text = QString::fromStdString(s);
                if (whole ? text.compare(part, Qt::CaseInsensitive) == 0 : text.contains(part, Qt::CaseInsensitive))
                    return int(i);
            }
    return -1;
}

int DeviceById(const std::vector<audio::DeviceInfo>& list, const QString& id)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (QString::fromStdString(list[i].id) == id)
            return int(i);
    return -1;
}

QString PreferredDevice(const char* variable)
{
    // Control characters (which the launcher refuses) match no device name:
    // such a preference is reported as not found, never acted on.
    return qEnvironmentVariable(variable).trimmed();
}

int StartUpDevice(bool input, DeviceInUse& inUse)
{
    inUse = {};
    const QString preferred = PreferredDevice(input ? kRecordingDeviceVariable : kPlaybackDeviceVariable);
    if (preferred.isEmpty())
        return -1;
    const auto list = audio::listDevices(input);
    const int n = FindDevice(list, preferred);
    if (n < 0) {
        inUse.preferredMissing = preferred;
        return -1;
    }
    inUse.id = QString::fromStdString(list[size_t(n)].id);
    inUse.name = QString::fromStdString(list[size_t(n)].name);
    return n;
}

} // namespace shell
