/*
 * Counts queued verifications under the mutex and refuses new ones past MAX_QUEUED. Each job
 * lowers the count as it starts, verifies its own copy of the password, wipes that copy and then
 * calls done. A submission the pool refuses takes back its count.
 */
#include "PasswordWorker.h"

#include <cstring>

using namespace Tessera3D;

bool CPasswordWorker::Verify(const CStoredPassword& record, std::string password, Done done) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Queued >= MAX_QUEUED) return false;
        ++m_Queued;
    }
    const bool submitted = m_Pool.Submit([this, record, password = std::move(password), done = std::move(done)]() mutable {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            --m_Queued;
        }
        const bool verified = record.Verify(password.c_str());
        // Plain text does not linger in memory longer than needed.
        if (!password.empty()) memset(&password[0], 0, password.size());
        done(verified);
    });
    if (submitted) return true;
    std::lock_guard<std::mutex> lock(m_Mutex);
    --m_Queued;
    return false;
}
