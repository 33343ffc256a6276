#pragma once
// Outgoing HTTP for scripts: every transfer runs on one libcurl multi handle that the main loop drives
// without waiting (Process), so a slow or silent peer never holds the server. Names are resolved by
// libcurl's own resolver thread. At most MAX_REQUESTS transfers run at once, each resource holds at
// most its share of them, and a transfer that has not ended within the timeout ends with libcurl's
// timed-out result (28), so a peer that never answers holds nothing for ever.
//
// Only http and https are fetched (redirects included), and https peers must present a certificate
// the system trusts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scripting/ResourceShare.h"

typedef void CURL;
typedef void CURLM;

namespace Tessera3D {

class CBaseObject;
class CHTTPMgr;
class Context;
class ReflectedNamespace;

// One transfer. The manager owns it from Start on and destroys it when it has completed (or when the
// manager goes); a request destroyed with its transfer still running leaves the multi handle first.
class CHTTPRequest {
public:
    virtual ~CHTTPRequest() = default;
    // Takes a piece of the response body; returns how many bytes it took (anything but size aborts).
    virtual size_t Write(const char* pData, size_t size) = 0;
    // The transfer ended: libcurl's result (0 on success) and the response code (0 when none came).
    virtual void OnCompleted(int result, long responseCode) = 0;

    // The resource that started the request (null for the host's own).
    CBaseObject* GetOwner() const { return m_pOwner; }
    void SetOwner(CBaseObject* pOwner) { m_pOwner = pOwner; }

private:
    friend class CHTTPMgr;
    CHTTPMgr* m_pMgr = nullptr;
    CURL* m_pEasy = nullptr;
    size_t m_Slot = 0;
    CBaseObject* m_pOwner = nullptr;
    bool m_bCancelled = false; // removed while libcurl was calling out; destroyed once it returns
};

class CHTTPMgr {
public:
    static constexpr size_t MAX_REQUESTS = 1024;
    static constexpr size_t DEFAULT_RESOURCE_REQUESTS = 256;
    static constexpr uint32_t DEFAULT_TIMEOUT_SECONDS = 60;

    // The context gives the user agent; null: the process's run context at the time of each request.
    explicit CHTTPMgr(Context* pContext = nullptr) : m_pContext(pContext) {}
    // Every request still running is destroyed without its completion.
    ~CHTTPMgr();
    CHTTPMgr(const CHTTPMgr&) = delete;
    CHTTPMgr& operator=(const CHTTPMgr&) = delete;

    // Starts a GET of the URL, or a POST when the body is not empty. False (and the request is
    // discarded) when every slot is in use, its resource holds its share, or the transfer cannot be
    // set up.
    bool Start(std::unique_ptr<CHTTPRequest> pRequest, const std::string& url, const std::string& body);
    // Moves every transfer on without waiting and completes those that finished (main loop).
    void Process();
    // Destroys the requests a resource started, without their completions (the resource stopped).
    void RemoveRequests(CBaseObject* pOwner);
    // Destroys every request without its completion (the server shuts down).
    void Clear();
    size_t GetCount() const { return m_Count; }
    // Transfers one resource may run at once (0: only the manager's bound).
    CResourceShare& GetResourceShare() { return m_Share; }
    // Seconds a transfer may take from start to end, redirects included (0: no limit); applies to
    // transfers started from now on.
    void SetTimeout(uint32_t seconds) { m_TimeoutSeconds = seconds; }
    uint32_t GetTimeout() const { return m_TimeoutSeconds; }
    bool HasMultiHandle() const { return m_pMulti != nullptr; }

    // The script function httpGet(url, body, onData, onDone).
    void RegisterFunctions(ReflectedNamespace* pGlobal);

    // Where https peers' certificates are checked; empty: the system's store. For tests with their
    // own certificate authority.
    void SetCertificateAuthorityFile(const std::string& path) { m_CAFile = path; }

    // libcurl's write callback.
    static size_t WriteToRequest(char* pData, size_t size, size_t count, void* pUser);

private:
    void Destroy(size_t slot);
    void AddPending();
    void DestroyCancelled();

    Context* m_pContext;
    CURLM* m_pMulti = nullptr;
    std::vector<std::unique_ptr<CHTTPRequest>> m_Requests = std::vector<std::unique_ptr<CHTTPRequest>>(MAX_REQUESTS);
    size_t m_Count = 0;
    // Transfers started from inside a transfer's callback join the multi handle once it returns.
    bool m_bPerforming = false;
    bool m_bCancelPending = false;
    std::vector<CURL*> m_Pending;
    std::string m_CAFile;
    CResourceShare m_Share{DEFAULT_RESOURCE_REQUESTS};
    uint32_t m_TimeoutSeconds = DEFAULT_TIMEOUT_SECONDS;
};

} // namespace Tessera3D
