#pragma once
// Symbolic links may point anywhere; a folder handed to untrusted code (a resource's folder) must not
// lead out of itself through one. These resolve disk paths and check them against a folder.
#include <string>

namespace Tessera3D {

// The path with every symbolic link, "." and ".." resolved; false when it does not exist.
bool RealDiskPath(const std::string& path, std::string& resolved);

// Whether the disk path stays inside realFolder (already resolved, see RealDiskPath) once its links
// are resolved. A path that does not exist yet (a file about to be created) is judged by its deepest
// existing ancestor; a dangling symbolic link on the way counts as leading out, since creating
// through it would write wherever it points.
bool IsInsideRealFolder(const std::string& realFolder, const std::string& path);

} // namespace Tessera3D
