// Why a recording's file could not be written, as far as the file system
// tells: the disk or the folder, rather than the microphone or the encoder.
// Asked once a recording has failed, so the organiser is told what to mend.
#pragma once

#include <string>

namespace audio {

enum class FileFault {
    None,              // the file system shows nothing in the way
    DiskFull,          // no room (or no free file entries) left where the file goes
    FolderNotWritable, // a read-only disk, or no permission to write there
    FolderNotMade,     // a folder on the way is missing and cannot be made (a file stands in its place)
    NameTooLong,       // a name on the way passes what the file system allows
};

struct FileFaultAt {
    FileFault fault = FileFault::None;
    std::string where; // the folder concerned, as the path spells it
};

// Free space below this counts as a full disk: the encoder needs more than a
// few pages to go on.
constexpr unsigned long long kDiskFullBytes = 1024 * 1024;

// Looks at the folder the file goes into and, if it is missing, at the
// nearest folder above it that exists.
FileFaultAt fileFaultOf(const std::string& filePath);

} // namespace audio
