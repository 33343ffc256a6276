#pragma once
// Network events: named messages with script values between server scripts and client scripts. The
// table holds the handlers scripts bind to event names (case-insensitive; keyed by the CRC-32 of the
// lower-cased name) and dispatches the events clients send.
//
// Handlers may be added and removed while an event is being dispatched (a handler may remove itself):
// - a handler added during a dispatch first runs in the next dispatch;
// - a removed handler never runs again, not even later in the same dispatch; it is only marked, and
//   freed when the outermost dispatch has finished.
#include "Engine/ArgumentArray.h"
#include "Engine/BaseObject.h"
#include "Engine/Function.h"
#include "Engine/References.h"
#include "Scripting/ResourceShare.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tessera3D {
class INetObjectRegistry;
class ReflectedNamespace;
class Stream;
}
class CNetMachine;
class CNetworkHandlers;

class CNetworkHandler {
public:
    CNetworkHandler(Tessera3D::CBaseObject* pResource, uint32_t key) : m_pResource(pResource), m_Key(key) {}
    virtual ~CNetworkHandler() = default;
    CNetworkHandler(const CNetworkHandler&) = delete;
    CNetworkHandler& operator=(const CNetworkHandler&) = delete;

    // Runs the handler for an event from the source client (null when there is none).
    virtual void Execute(CNetMachine* pSource, const char* name, const Tessera3D::CArgumentArray& arguments) = 0;

    // The resource whose script bound it (null for the host's own); used only as an identity.
    Tessera3D::CBaseObject* GetResource() const { return m_pResource; }
    uint32_t GetKey() const { return m_Key; }
    bool IsDeleted() const { return m_bDeleted; }

private:
    friend class CNetworkHandlers;

    Tessera3D::CBaseObject* m_pResource;
    uint32_t m_Key;
    bool m_bDeleted = false;
};

// Calls a script function with the source client (when the table passes it) and the event's values;
// the function's result and failure are ignored.
class CScriptNetworkHandler : public CNetworkHandler {
public:
    CScriptNetworkHandler(CNetworkHandlers* pOwner, Tessera3D::CBaseObject* pResource, uint32_t key, Tessera3D::CFunction* pFunction)
        : CNetworkHandler(pResource, key), m_pOwner(pOwner), m_pFunction(pFunction) {}

    void Execute(CNetMachine* pSource, const char* name, const Tessera3D::CArgumentArray& arguments) override;

private:
    CNetworkHandlers* m_pOwner;
    Tessera3D::Strong<Tessera3D::CFunction> m_pFunction;
};

class CNetworkHandlers {
public:
    // passSource: handlers receive the sending client first (the server's way).
    explicit CNetworkHandlers(bool passSource = true) : m_bPassSource(passSource) {}
    ~CNetworkHandlers();
    CNetworkHandlers(const CNetworkHandlers&) = delete;
    CNetworkHandlers& operator=(const CNetworkHandlers&) = delete;

    static uint32_t GetKey(const char* name, size_t length);
    bool PassesSource() const { return m_bPassSource; }

    // Appends a handler under the name's key (handlers accumulate); false (and the handler is dropped)
    // when its resource holds its share of handlers already.
    bool AddHandler(std::unique_ptr<CNetworkHandler> pHandler);
    bool AddScriptHandler(Tessera3D::CBaseObject* pResource, const char* name, size_t length, Tessera3D::CFunction* pFunction);
    // Handlers one resource may have (0: no bound).
    Tessera3D::CResourceShare& GetResourceShare() { return m_Share; }
    // Removes the handlers under the name's key that the resource bound (all of them for a null
    // resource); how many.
    size_t RemoveHandlers(const char* name, size_t length, Tessera3D::CBaseObject* pResource);
    // Removes every handler the resource bound, under any name (the resource stops); how many.
    size_t RemoveHandlersOfResource(Tessera3D::CBaseObject* pResource);
    // Handlers not removed, under the name's key (any key for a null name).
    size_t GetHandlerCount(const char* name = nullptr) const;

    // Runs every handler under the name's key that is not removed, in the order they were added;
    // false when none ran.
    bool Dispatch(CNetMachine* pSource, const char* name, size_t length, const Tessera3D::CArgumentArray& arguments);
    // PACKET_NETWORK_EVENT from a client: the name (a message without one is dropped), the values
    // read within the script-value reader's bounds with element ids resolved through the registry
    // (a message whose values do not read is refused with a warning), then the dispatch, with a
    // warning when nobody handles the event.
    void HandleMessage(CNetMachine* pSource, Tessera3D::Stream* pStream, Tessera3D::INetObjectRegistry* pRegistry);

    // addNetworkHandler(name, function) and removeNetworkHandler(name) for the calling resource.
    void RegisterFunctions(Tessera3D::ReflectedNamespace* pGlobal);

private:
    using Handlers = std::vector<std::unique_ptr<CNetworkHandler>>;

    size_t Remove(Handlers& handlers, Tessera3D::CBaseObject* pResource, bool anyResource);
    void FreeRemoved();

    bool m_bPassSource;
    int32_t m_iIterating = 0;
    bool m_bHasRemoved = false;
    std::unordered_map<uint32_t, Handlers> m_Handlers;
    Tessera3D::CResourceShare m_Share{Tessera3D::DEFAULT_RESOURCE_HANDLERS};
};
