/*
 * Names the obstacle that keeps a file from being written, as the file system stands at the moment
 * of the call. Name lengths are checked first, on the text alone; then the file's folder is
 * examined or, when it is missing, the path is climbed until a level gives the reason. The first
 * obstacle found is the answer.
 */
#include "audio/filefault.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace audio {

namespace {

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool isFull(const std::string& dir)
{
    struct statvfs fs { };
    if (::statvfs(dir.c_str(), &fs) != 0)
        return false;
    // f_bavail is what an unprivileged process may use; a file system that reports no total of
    // file entries is not taken to have run out of them.
    const unsigned long long freeBytes = (unsigned long long)fs.f_bavail * fs.f_frsize;
    return freeBytes < kDiskFullBytes || (fs.f_files > 0 && fs.f_favail == 0);
}

bool writable(const std::string& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

bool nameTooLong(const std::string& path)
{
    // PATH_MAX counts the closing zero byte, so a path of exactly that length fails already.
    if (path.size() >= PATH_MAX)
        return true;
    size_t from = 0;
    while (from <= path.size()) {
        size_t to = path.find('/', from);
        if (to == std::string::npos)
            to = path.size();
        if (to - from > NAME_MAX)
            return true;
        from = to + 1;
    }
    return false;
}

} // namespace

FileFaultAt fileFaultOf(const std::string& filePath)
{
    if (nameTooLong(filePath))
        return {FileFault::NameTooLong, parentOf(filePath)};
    std::string dir = parentOf(filePath);
    struct stat st { };
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!writable(dir))
            return {FileFault::FolderNotWritable, dir};
        if (isFull(dir))
            return {FileFault::DiskFull, dir};
        return {};
    }
    // The folder is missing: why could it not be made? Walk up to what exists.
    std::string missing = dir;
    // With only /a there, /a/b/c/f.ogg climbs from /a/b/c to /a/b and, if /a is writable and not
    // full, blames /a/b.
    for (;;) {
        const std::string up = parentOf(missing);
        if (::stat(missing.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return {FileFault::FolderNotMade, missing}; // something else stands where the folder must be
            break;
        }
        // parentOf gives back "/" and "." unchanged, which ends the climb.
        if (up == missing)
            break;
        if (::stat(up.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!writable(up))
                return {FileFault::FolderNotWritable, up};
            if (isFull(up))
                return {FileFault::DiskFull, up};
            return {FileFault::FolderNotMade, missing};
        }
        missing = up;
    }
    return {FileFault::FolderNotMade, dir};
}

} // namespace audio
