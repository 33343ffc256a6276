#pragma once
// Resolves a host name to a numeric address on a thread of its own, so that a loop which must not wait
// never waits for name resolution. The owner starts a lookup and polls for its result; a lookup that
// is replaced or abandoned finishes unseen (its thread holds only shared state).
#include <memory>
#include <string>

namespace Tessera3D {

class CHostResolver {
public:
    enum eState { RESOLVER_IDLE, RESOLVER_PENDING, RESOLVER_DONE, RESOLVER_FAILED };

    CHostResolver() = default;
    ~CHostResolver() { Cancel(); }
    CHostResolver(const CHostResolver&) = delete;
    CHostResolver& operator=(const CHostResolver&) = delete;

    // Starts looking the host up (any earlier lookup is abandoned); false when no thread could start.
    bool Start(const std::string& host);
    void Cancel();
    eState GetState() const;
    // The numeric address once the state is RESOLVER_DONE.
    std::string GetAddress() const;

private:
    struct CShared;
    std::shared_ptr<CShared> m_pShared;
};

} // namespace Tessera3D
