/*
 * Answers HTTP requests on a libwebsockets connection. A fixed signature path gets a built-in
 * page, and other GET or HEAD requests are mapped onto a file under a document root and served by
 * the library. Every refusal becomes a status answer. ResolveHttpFile does the mapping: it rejects
 * ".." segments, turns a directory into its index file and checks, after links are resolved, that
 * the file still lies inside the root.
 */
#include "Network/HttpFileServer.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <libwebsockets.h>
#include <strings.h>
#include <sys/stat.h>

namespace Tessera3D {

namespace {

constexpr const char* kIndexFile = "index.html";

// True when any slash-separated segment is exactly "..": "/a/.." is checked as "", "a" and "..",
// and "..." does not count. Because start may equal the size, a trailing segment is still looked
// at.
bool HasParentSegment(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool RealPath(const std::string& path, std::string& resolved) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return false;
    resolved = buffer;
    return true;
}

// The library's answer pattern: after a complete answer, keep the connection for the next request
// unless it has to close.
int FinishTransaction(lws* pConnection) { return lws_http_transaction_completed(pConnection) ? -1 : 0; }

int AnswerStatus(lws* pConnection, int status) {
    lws_return_http_status(pConnection, static_cast<unsigned>(status), nullptr);
    return FinishTransaction(pConnection);
}

int AnswerSignature(lws* pConnection) {
    unsigned char buffer[LWS_PRE + 512];
    unsigned char* pStart = buffer + LWS_PRE;
    unsigned char* p = pStart;
    unsigned char* pEnd = buffer + sizeof(buffer) - 16;
    const size_t bodyLength = strlen(HTTP_SIGNATURE_BODY);
    if (lws_add_http_header_status(pConnection, HTTP_STATUS_OK, &p, pEnd) ||
        lws_add_http_header_by_token(pConnection, WSI_TOKEN_HTTP_CONTENT_TYPE,
                                     reinterpret_cast<const unsigned char*>("text/html"), 9, &p, pEnd) ||
        lws_add_http_header_by_token(pConnection, WSI_TOKEN_CONNECTION, reinterpret_cast<const unsigned char*>("close"), 5,
                                     &p, pEnd) ||
        lws_add_http_header_content_length(pConnection, bodyLength, &p, pEnd) ||
        lws_finalize_http_header(pConnection, &p, pEnd))
        return -1;
    memcpy(p, HTTP_SIGNATURE_BODY, bodyLength);
    p += bodyLength;
    lws_write(pConnection, pStart, static_cast<size_t>(p - pStart), LWS_WRITE_HTTP_FINAL);
    // The answer says the connection closes; it does once the bytes are out.
    return -1;
}

} // namespace

bool ResolveHttpFile(const std::string& documentRoot, const std::string& requestPath, std::string& file, int& status) {
    // Not found is the answer for every failure below that sets no other status.
    status = HTTP_STATUS_NOT_FOUND;
    if (requestPath.empty() || requestPath[0] != '/' || HasParentSegment(requestPath)) {
        status = HTTP_STATUS_FORBIDDEN;
        return false;
    }
    std::string root;
    if (!RealPath(documentRoot, root)) return false;
    std::string candidate = documentRoot + requestPath;
    struct stat info;
    if (stat(candidate.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
        // A directory serves the index file inside it: "/docs" becomes root + "/docs/index.html".
        if (candidate.back() != '/') candidate += '/';
        candidate += kIndexFile;
        if (stat(candidate.c_str(), &info) != 0) {
            status = HTTP_STATUS_FORBIDDEN; // no listings
            return false;
        }
    }
    std::string resolved;
    if (!RealPath(candidate, resolved)) return false;
    // Whatever links the path went through, the file must lie inside the root.
    if (resolved.compare(0, root.size(), root) != 0 || resolved.size() <= root.size() || resolved[root.size()] != '/')
        return false;
    // The resolved path may still name a directory or a device; only regular files are served.
    if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file = resolved;
    return true;
}

int ServeHttpRequest(lws* pConnection, const char* requestPath, const std::string& documentRoot) {
    const std::string path = requestPath ? requestPath : "";
    // The signature path is compared without regard to case and is answered before the method
    // check, so it is answered whatever the method.
    if (strcasecmp(path.c_str(), HTTP_SIGNATURE_PATH) == 0) return AnswerSignature(pConnection);
    if (!lws_hdr_total_length(pConnection, WSI_TOKEN_GET_URI) && !lws_hdr_total_length(pConnection, WSI_TOKEN_HEAD_URI))
        return AnswerStatus(pConnection, HTTP_STATUS_METHOD_NOT_ALLOWED);
    std::string file;
    int status = 0;
    if (!ResolveHttpFile(documentRoot, path, file, status)) return AnswerStatus(pConnection, status);
    const char* mimeType = lws_get_mimetype(file.c_str(), nullptr);
    const int result = lws_serve_http_file(pConnection, file.c_str(), mimeType ? mimeType : "application/octet-stream",
                                           nullptr, 0);
    // A negative result closes the connection, a positive one means the file is already done and
    // the transaction is finished, and zero means the body is still being sent.
    if (result < 0) return -1;
    if (result > 0) return FinishTransaction(pConnection);
    return 0;
}

} // namespace Tessera3D
