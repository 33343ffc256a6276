/*
 * Binds handlers to network event names and runs them when a network event message arrives. Lists
 * are keyed by the CRC32 of the name. HandleMessage reads the name and arguments, then Dispatch
 * calls each live handler in the list. A removal during a dispatch only marks the handler. The
 * outermost dispatch then erases the marked handlers, tracked by m_iIterating and m_bHasRemoved.
 * m_Share caps how many handlers each resource may bind.
 */
#include "Multiplayer/NetworkHandlers.h"

#include "Engine/BinaryReader.h"
#include "Engine/Hash.h"
#include "Engine/Log.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetworkEventMessage.h"

#include <algorithm>
#include <cstring>

using namespace Tessera3D;

// The call array is sized for the arguments plus one. The source client goes first only when the
// owner's PassesSource is true, and the message's arguments follow in order.
void CScriptNetworkHandler::Execute(CNetMachine* pSource, const char* name, const CArgumentArray& arguments) {
    CArgumentArray call(arguments.GetCount() + 1);
    if (m_pOwner->PassesSource()) call.AddObject(pSource);
    for (const Strong<CArgument>& pValue : arguments) {
        pValue->AddRef();
        call.Append(pValue.Get());
    }
    m_pFunction->Call(call, nullptr);
}

CNetworkHandlers::~CNetworkHandlers() = default;

uint32_t CNetworkHandlers::GetKey(const char* name, size_t length) {
    CRC32Hash hash;
    hash.AddString(name, length, true);
    return hash.GetHash();
}

// Refuses a null handler and any resource that m_Share has no room for. Success counts against the
// resource's share.
bool CNetworkHandlers::AddHandler(std::unique_ptr<CNetworkHandler> pHandler) {
    if (!pHandler || !m_Share.HasRoom(pHandler->GetResource())) return false;
    m_Share.Add(pHandler->GetResource());
    m_Handlers[pHandler->GetKey()].push_back(std::move(pHandler));
    return true;
}

bool CNetworkHandlers::AddScriptHandler(CBaseObject* pResource, const char* name, size_t length, CFunction* pFunction) {
    return AddHandler(std::make_unique<CScriptNetworkHandler>(this, pResource, GetKey(name, length), pFunction));
}

// Skips handlers already marked, so a second removal neither counts them again nor returns their
// share twice. When anyResource is true, the resource test is ignored.
size_t CNetworkHandlers::Remove(Handlers& handlers, CBaseObject* pResource, bool anyResource) {
    size_t removed = 0;
    for (std::unique_ptr<CNetworkHandler>& pHandler : handlers) {
        if (pHandler->m_bDeleted || (!anyResource && pHandler->GetResource() != pResource)) continue;
        pHandler->m_bDeleted = true;
        m_Share.Remove(pHandler->GetResource());
        ++removed;
    }
    if (removed == 0) return 0;
    // A running dispatch may be walking this list: removed handlers stay marked until it ends.
    if (m_iIterating > 0) m_bHasRemoved = true;
    else handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [](const auto& p) { return p->m_bDeleted; }), handlers.end());
    return removed;
}

size_t CNetworkHandlers::RemoveHandlers(const char* name, size_t length, CBaseObject* pResource) {
    auto it = m_Handlers.find(GetKey(name, length));
    if (it == m_Handlers.end()) return 0;
    // A null resource removes every handler of that name.
    const size_t removed = Remove(it->second, pResource, pResource == nullptr);
    // The map entry goes once its list is empty. This cannot happen during a dispatch, because
    // there removals only mark.
    if (it->second.empty()) m_Handlers.erase(it);
    return removed;
}

size_t CNetworkHandlers::RemoveHandlersOfResource(CBaseObject* pResource) {
    size_t removed = 0;
    for (auto it = m_Handlers.begin(); it != m_Handlers.end();) {
        removed += Remove(it->second, pResource, false);
        // erase returns the next iterator, so the loop can remove entries as it walks.
        it = it->second.empty() ? m_Handlers.erase(it) : std::next(it);
    }
    return removed;
}

size_t CNetworkHandlers::GetHandlerCount(const char* name) const {
    size_t count = 0;
    for (const auto& [key, handlers] : m_Handlers) {
        // A null name counts handlers for every key. Marked handlers are never counted.
        if (name && key != GetKey(name, strlen(name))) continue;
        for (const auto& pHandler : handlers) count += !pHandler->m_bDeleted;
    }
    return count;
}

// Sweeps every list, erasing marked handlers, and drops lists left empty.
void CNetworkHandlers::FreeRemoved() {
    m_bHasRemoved = false;
    for (auto it = m_Handlers.begin(); it != m_Handlers.end();) {
        Handlers& handlers = it->second;
        handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [](const auto& p) { return p->m_bDeleted; }), handlers.end());
        it = handlers.empty() ? m_Handlers.erase(it) : std::next(it);
    }
}

// Returns true only if at least one live handler ran. An unknown name, or a list holding only
// marked handlers, gives false.
bool CNetworkHandlers::Dispatch(CNetMachine* pSource, const char* name, size_t length, const CArgumentArray& arguments) {
    auto it = m_Handlers.find(GetKey(name, length));
    if (it == m_Handlers.end()) return false;
    Strong<CNetMachine> pKeepSource(pSource);
    bool called = false;
    ++m_iIterating;
    // By index and up to the count at the start: handlers added meanwhile wait for the next dispatch,
    // and the list may grow (and move) while a handler runs. The map entry stays while we iterate,
    // since removals during a dispatch only mark.
    Handlers& handlers = it->second;
    const size_t count = handlers.size();
    for (size_t i = 0; i < count && i < handlers.size(); ++i) {
        CNetworkHandler* pHandler = handlers[i].get();
        if (pHandler->m_bDeleted) continue;
        called = true;
        pHandler->Execute(pSource, name, arguments);
    }
    // Only the outermost dispatch frees the marked handlers. Nested dispatches leave them for it.
    if (--m_iIterating == 0 && m_bHasRemoved) FreeRemoved();
    return called;
}

void CNetworkHandlers::HandleMessage(CNetMachine* pSource, Stream* pStream, INetObjectRegistry* pRegistry) {
    CBinaryReader reader(pStream);
    CNetworkEventMessage message;
    if (!message.ReadName(reader)) return;
    message.m_pArguments = MakeStrong<CArgumentArray>();
    // The lookup context lets the argument reader resolve element ids through pRegistry.
    message.m_pArguments->SetLookupContext(pRegistry);
    if (!message.ReadArguments(reader)) {
        LogWarn("Failed to read network arguments for network event %s.", message.m_Name.c_str());
        return;
    }
    const std::string& name = message.m_Name;
    // A false result means no live handler is bound. The event is dropped with a warning.
    if (!Dispatch(pSource, name.data(), name.size(), *message.m_pArguments))
        LogWarn("Network event %s not bound serverside", name.c_str());
}
