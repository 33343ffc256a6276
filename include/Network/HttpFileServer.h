#pragma once
// Answers one HTTP request on a web listener: the signature path, or a file below the document root.
//
// No request reaches anything outside the root: paths with ".." segments are refused, and the file a
// path names is resolved (symbolic links included) and served only when it still lies inside the
// resolved root. Directories are served through their "index.html"; without one they are refused, as
// there are no directory listings. Only GET and HEAD are answered.
#include <string>

struct lws;

namespace Tessera3D {

// The path that identifies a server of this kind, compared without regard to case, and its answer.
constexpr const char* HTTP_SIGNATURE_PATH = "/sig";
constexpr const char* HTTP_SIGNATURE_BODY = "DAVI";

// Resolves a request path to the disk file to serve below the root; false (with the status to answer)
// when there is none. Both paths are plain text; nothing is decoded here.
bool ResolveHttpFile(const std::string& documentRoot, const std::string& requestPath, std::string& file, int& status);

// Handles the request the library reported for the connection; returns what the library expects from
// its callback (0 to go on, -1 to close).
int ServeHttpRequest(lws* pConnection, const char* requestPath, const std::string& documentRoot);

} // namespace Tessera3D
