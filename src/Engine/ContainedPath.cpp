#include "Engine/ContainedPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Tessera3D {

namespace {

bool StartsWithFolder(const std::string& realFolder, const std::string& real) {
    if (realFolder.empty()) return false;
    if (real.compare(0, realFolder.size(), realFolder) != 0) return false;
    if (real.size() == realFolder.size()) return true;
    // "/srv/a" must not admit "/srv/ab"; the root folder "/" ends with its separator already.
    return realFolder.back() == '/' || real[realFolder.size()] == '/';
}

} // namespace

bool RealDiskPath(const std::string& path, std::string& resolved) {
    char buffer[PATH_MAX];
    if (path.empty() || !realpath(path.c_str(), buffer)) return false;
    resolved = buffer;
    return true;
}

bool IsInsideRealFolder(const std::string& realFolder, const std::string& path) {
    std::string candidate = path;
    while (!candidate.empty()) {
        std::string real;
        if (RealDiskPath(candidate, real)) return StartsWithFolder(realFolder, real);
        // Loops, permissions, a file used as a folder: nothing to create there either.
        if (errno != ENOENT) return false;
        struct stat status;
        if (lstat(candidate.c_str(), &status) == 0) return false; // a dangling link
        // Missing: what would be created there hangs below the parent, so the parent decides.
        const size_t slash = candidate.find_last_of('/');
        if (slash == std::string::npos) return false;
        const std::string missing = candidate.substr(slash + 1);
        if (missing == "..") return false;
        candidate.resize(slash == 0 ? 1 : slash);
        while (candidate.size() > 1 && candidate.back() == '/') candidate.pop_back();
    }
    return false;
}

} // namespace Tessera3D
