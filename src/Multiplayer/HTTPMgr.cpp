#include "Multiplayer/HTTPMgr.h"

#include "Engine/Context.h"

#include <algorithm>
#include <curl/curl.h>

namespace Tessera3D {

size_t CHTTPMgr::WriteToRequest(char* pData, size_t size, size_t count, void* pUser) {
    CHTTPRequest* pRequest = static_cast<CHTTPRequest*>(pUser);
    if (pRequest->m_bCancelled) return 0;
    const size_t taken = pRequest->Write(pData, size * count);
    // Only the exact size goes on; any other count (libcurl's pause value included) ends the transfer.
    return taken == size * count ? taken : 0;
}

namespace {

constexpr long MAX_REDIRECTS = 20;

} // namespace

CHTTPMgr::~CHTTPMgr() {
    Clear();
    if (m_pMulti) curl_multi_cleanup(m_pMulti);
}

void CHTTPMgr::Clear() {
    for (size_t slot = 0; slot < MAX_REQUESTS; ++slot)
        if (m_Requests[slot]) Destroy(slot);
}

void CHTTPMgr::Destroy(size_t slot) {
    std::unique_ptr<CHTTPRequest> pRequest = std::move(m_Requests[slot]);
    if (!pRequest) return;
    --m_Count;
    if (CURL* pEasy = pRequest->m_pEasy) {
        // A request without a handle is completing and has given its share back already.
        m_Share.Remove(pRequest->m_pOwner);
        auto pending = std::find(m_Pending.begin(), m_Pending.end(), pEasy);
        if (pending != m_Pending.end()) m_Pending.erase(pending);
        else if (m_pMulti) curl_multi_remove_handle(m_pMulti, pEasy);
        curl_easy_cleanup(pEasy);
        pRequest->m_pEasy = nullptr;
    }
}

bool CHTTPMgr::Start(std::unique_ptr<CHTTPRequest> pRequest, const std::string& url, const std::string& body) {
    if (!pRequest || !m_Share.HasRoom(pRequest->m_pOwner)) return false;
    auto free = std::find_if(m_Requests.begin(), m_Requests.end(), [](const auto& p) { return !p; });
    if (free == m_Requests.end()) return false;
    if (!m_pMulti && !(m_pMulti = curl_multi_init())) return false;
    CURL* pEasy = curl_easy_init();
    if (!pEasy) return false;
    CHTTPRequest* p = pRequest.get();
    curl_easy_setopt(pEasy, CURLOPT_URL, url.c_str());
    if (!body.empty()) {
        // libcurl keeps its own copy, valid until the transfer ends.
        curl_easy_setopt(pEasy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(pEasy, CURLOPT_COPYPOSTFIELDS, body.data());
    }
    curl_easy_setopt(pEasy, CURLOPT_WRITEFUNCTION, &CHTTPMgr::WriteToRequest);
    curl_easy_setopt(pEasy, CURLOPT_WRITEDATA, p);
    if (Context* pContext = m_pContext ? m_pContext : GGlobal.m_pContext)
        curl_easy_setopt(pEasy, CURLOPT_USERAGENT, pContext->GetUserAgent().c_str());
    curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(pEasy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_CAFile.empty()) curl_easy_setopt(pEasy, CURLOPT_CAINFO, m_CAFile.c_str());
    curl_easy_setopt(pEasy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pEasy, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(pEasy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pEasy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pEasy, CURLOPT_NOSIGNAL, 1L);
    if (m_TimeoutSeconds > 0) curl_easy_setopt(pEasy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_TimeoutSeconds) * 1000L);
    curl_easy_setopt(pEasy, CURLOPT_PRIVATE, p);

    const size_t slot = static_cast<size_t>(free - m_Requests.begin());
    p->m_pMgr = this;
    p->m_pEasy = pEasy;
    p->m_Slot = slot;
    *free = std::move(pRequest);
    ++m_Count;
    m_Share.Add(p->m_pOwner);
    // libcurl refuses changes to the multi handle from inside its own callbacks.
    if (m_bPerforming) m_Pending.push_back(pEasy);
    else curl_multi_add_handle(m_pMulti, pEasy);
    return true;
}

void CHTTPMgr::AddPending() {
    std::vector<CURL*> pending;
    pending.swap(m_Pending);
    for (CURL* pEasy : pending) curl_multi_add_handle(m_pMulti, pEasy);
}

void CHTTPMgr::Process() {
    if (!m_pMulti) return;
    if (m_Count == 0) {
        curl_multi_cleanup(m_pMulti);
        m_pMulti = nullptr;
        return;
    }
    int running = 0;
    m_bPerforming = true;
    curl_multi_perform(m_pMulti, &running);
    m_bPerforming = false;
    if (m_bCancelPending) DestroyCancelled();
    AddPending();
    int queued = 0;
    while (CURLMsg* pMessage = curl_multi_info_read(m_pMulti, &queued)) {
        if (pMessage->msg != CURLMSG_DONE) continue;
        CURL* pEasy = pMessage->easy_handle;
        const CURLcode result = pMessage->data.result;
        CHTTPRequest* pRequest = nullptr;
        curl_easy_getinfo(pEasy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&pRequest));
        long responseCode = 0;
        curl_easy_getinfo(pEasy, CURLINFO_RESPONSE_CODE, &responseCode);
        curl_multi_remove_handle(m_pMulti, pEasy);
        curl_easy_cleanup(pEasy);
        if (!pRequest || pRequest->m_pMgr != this || m_Requests[pRequest->m_Slot].get() != pRequest) continue;
        pRequest->m_pEasy = nullptr;
        // The resource's share is free again before the completion runs, so it may start the next.
        m_Share.Remove(pRequest->m_pOwner);
        // The slot stays taken while the completion runs, so a request it starts takes another; a
        // request without a handle is not removed by RemoveRequests meanwhile.
        pRequest->OnCompleted(static_cast<int>(result), responseCode);
        m_Requests[pRequest->m_Slot].reset();
        --m_Count;
        // The completion may have started transfers; they are added at once (no callback is running).
        AddPending();
    }
}

void CHTTPMgr::RemoveRequests(CBaseObject* pOwner) {
    if (!pOwner) return;
    for (size_t slot = 0; slot < MAX_REQUESTS; ++slot) {
        CHTTPRequest* pRequest = m_Requests[slot].get();
        if (!pRequest || pRequest->m_pOwner != pOwner || !pRequest->m_pEasy) continue;
        if (m_bPerforming) {
            // libcurl is calling out: the transfer cannot leave the multi handle now.
            pRequest->m_bCancelled = true;
            m_bCancelPending = true;
        } else {
            Destroy(slot);
        }
    }
}

void CHTTPMgr::DestroyCancelled() {
    m_bCancelPending = false;
    for (size_t slot = 0; slot < MAX_REQUESTS; ++slot)
        if (m_Requests[slot] && m_Requests[slot]->m_bCancelled) Destroy(slot);
}

} // namespace Tessera3D
