/*
 * Resolves a host name to its first numeric address on a detached thread, so the caller polls
 * GetState and GetAddress instead of blocking. Each Start gives the thread its own shared record.
 * Cancel and a new Start only drop the resolver's reference, so a thread still running writes into
 * a record nobody reads, and the record is freed when that thread is done.
 */
#include "Network/HostResolver.h"

#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>

namespace Tessera3D {

struct CHostResolver::CShared {
    std::mutex m_Mutex;
    eState m_State = RESOLVER_PENDING;
    std::string m_Address;
};

bool CHostResolver::Start(const std::string& host) {
    // Any earlier lookup is dropped first, so if the thread cannot be started the resolver reports
    // idle rather than an old result.
    Cancel();
    auto pShared = std::make_shared<CShared>();
    try {
        std::thread([pShared, host] {
            addrinfo hints = {};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* pResult = nullptr;
            std::string address;
            bool ok = getaddrinfo(host.c_str(), nullptr, &hints, &pResult) == 0 && pResult;
            if (ok) {
                char text[NI_MAXHOST];
                ok = getnameinfo(pResult->ai_addr, pResult->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0;
                if (ok) address = text;
            }
            if (pResult) freeaddrinfo(pResult);
            // Written under the mutex because GetState and GetAddress read the record from the
            // calling thread.
            std::lock_guard<std::mutex> lock(pShared->m_Mutex);
            pShared->m_Address = address;
            pShared->m_State = ok ? RESOLVER_DONE : RESOLVER_FAILED;
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    m_pShared = std::move(pShared);
    return true;
}

void CHostResolver::Cancel() { m_pShared.reset(); }

CHostResolver::eState CHostResolver::GetState() const {
    if (!m_pShared) return RESOLVER_IDLE;
    std::lock_guard<std::mutex> lock(m_pShared->m_Mutex);
    return m_pShared->m_State;
}

std::string CHostResolver::GetAddress() const {
    if (!m_pShared) return std::string();
    std::lock_guard<std::mutex> lock(m_pShared->m_Mutex);
    return m_pShared->m_Address;
}

} // namespace Tessera3D
