// The recording and output devices in use: the system's default, the device
// the installed station's settings prefer, or the one the organiser chose on
// the equipment check. Kept in memory until the station shuts down.
#pragma once

#include "audio/audiolib.h"

#include <QString>
#include <vector>

namespace shell {

// Set by the launcher from its configuration: a part of the preferred
// device's name (any case).
inline constexpr char kRecordingDeviceVariable[] = "ZULT_RECORDING_DEVICE";
inline constexpr char kPlaybackDeviceVariable[] = "ZULT_PLAYBACK_DEVICE";

struct DeviceInUse {
    QString id;   // as the device list names it; empty: the system's default
    QString name; // for people; empty: the default's name is not known
    // The preferred device that start-up did not find (so the default is used).
    QString preferredMissing;
};

// The position of the first device whose name or id is part, else of the
// first that holds it (any case); -1 when none does or part is empty.
int FindDevice(const std::vector<audio::DeviceInfo>& list, const QString& part);
// The position of the device named by id, -1 when it is not in the list.
int DeviceById(const std::vector<audio::DeviceInfo>& list, const QString& id);

// The preference read from the environment, trimmed; empty when unset.
QString PreferredDevice(const char* variable);

// Start-up's device number for a direction: the preferred device's position
// in a fresh list, else -1 (the default); fills what the equipment check shows.
int StartUpDevice(bool input, DeviceInUse& inUse);

} // namespace shell
