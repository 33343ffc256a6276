// setReloadState / getReloadState: plain data handed from a resource's run to its next one.
#include "Scripting/ReloadState.h"

#include "Engine/ArgumentArray.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Scripting/ResourceMgr.h"

namespace Tessera3D {

namespace {

// The user pointer is the resource manager that registered both functions.
CResourceMgr* Manager(void* pUser) { return static_cast<CResourceMgr*>(pUser); }

bool SetReloadState(CNativeState* pState, int, void* pUser) {
    CResource* pResource = Manager(pUser)->AsResource(pState->m_pCaller);
    if (!pResource) return pState->Error("setReloadState: only a resource's scripts hand state over");
    const CArgument* pValue = pState->GetArgumentCount() > 0 ? pState->GetArgument(0) : nullptr;
    Strong<CArgument> pCopy;
    // No argument or a null one leaves pCopy empty, which clears any state handed over earlier.
    if (pValue && !pValue->IsNull()) {
        size_t budget = MAX_RELOAD_STATE_BYTES;
        // A null copy is taken as failure: data over the byte budget, or values that are functions
        // or objects.
        pCopy = Strong<CArgument>::Adopt(pValue->CopyAsData(0, budget));
        if (!pCopy)
            return pState->Error("setReloadState: only data up to 256 KB can be handed over, without functions or objects");
    }
    pResource->SetHandedState(std::move(pCopy));
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool GetReloadState(CNativeState* pState, int, void* pUser) {
    CResource* pResource = Manager(pUser)->AsResource(pState->m_pCaller);
    // Unlike setReloadState, a caller that is not a resource, or one with nothing received, gets
    // null rather than an error.
    CArgument* pReceived = pResource ? pResource->GetReceivedState() : nullptr;
    // A copy each time: the script may change what it got without changing what a later call gets.
    CArgument* pCopy = pReceived ? pReceived->Clone() : nullptr;
    if (pCopy) pState->m_RVal.Append(pCopy);
    else pState->m_RVal.AddNull();
    return true;
}

} // namespace

void RegisterReloadStateFunctions(CResourceMgr* pManager, ReflectedNamespace* pGlobal) {
    pGlobal->RegisterFunction("setReloadState", "x", SetReloadState, pManager);
    pGlobal->RegisterFunction("getReloadState", "", GetReloadState, pManager);
}

} // namespace Tessera3D
