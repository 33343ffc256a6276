// setReloadState / getReloadState: plain data handed from a resource's run to its next one.
#include "Scripting/ReloadState.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Scripting/ResourceMgr.h"

namespace Tessera3D {

namespace {

constexpr size_t VALUE_COST = 16;

// Adds the value's cost to bytes; false (with why) past the bound or for a value that is not data.
bool Measure(const CArgument* pValue, unsigned depth, size_t& bytes, const char*& why) {
    if (depth > MAX_ARGUMENT_NESTING) {
        why = "it is nested too deeply";
        return false;
    }
    bytes += VALUE_COST;
    switch (pValue ? pValue->GetType() : ARGUMENT_NIL) {
    case ARGUMENT_NIL:
    case ARGUMENT_UNDEFINED:
    case ARGUMENT_BOOLEAN:
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
        break;
    case ARGUMENT_STRING:
    case ARGUMENT_BYTES: {
        size_t size = 0;
        if (!pValue->GetSize(size)) {
            why = "it cannot be copied";
            return false;
        }
        bytes += size;
        break;
    }
    case ARGUMENT_ARRAY:
        for (const Strong<CArgument>& pItem : *static_cast<const CArgumentArray*>(pValue)) {
            if (!Measure(pItem.Get(), depth + 1, bytes, why)) return false;
        }
        break;
    case ARGUMENT_MAP:
        for (const CArgumentMap::Entry& entry : *static_cast<const CArgumentMap*>(pValue)) {
            bytes += entry.first.size();
            if (!Measure(entry.second.Get(), depth + 1, bytes, why)) return false;
        }
        break;
    default:
        why = "it holds a function, an object or an element, which do not outlive the run";
        return false;
    }
    if (bytes > MAX_RELOAD_STATE_BYTES) {
        why = "it is larger than 256 KB";
        return false;
    }
    return true;
}

CResourceMgr* Manager(void* pUser) { return static_cast<CResourceMgr*>(pUser); }

bool SetReloadState(CNativeState* pState, int, void* pUser) {
    CResource* pResource = Manager(pUser)->AsResource(pState->m_pCaller);
    if (!pResource) return pState->Error("setReloadState: only a resource's scripts hand state over");
    const CArgument* pValue = pState->GetArgumentCount() > 0 ? pState->GetArgument(0) : nullptr;
    const char* why = nullptr;
    if (!IsHandableState(pValue, why)) return pState->Error("setReloadState: the value cannot be handed over: %s", why);
    Strong<CArgument> pCopy;
    if (pValue && !pValue->IsNull()) {
        pCopy = Strong<CArgument>::Adopt(pValue->Clone());
        if (!pCopy) return pState->Error("setReloadState: the value cannot be handed over: it cannot be copied");
    }
    pResource->SetHandedState(std::move(pCopy));
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool GetReloadState(CNativeState* pState, int, void* pUser) {
    CResource* pResource = Manager(pUser)->AsResource(pState->m_pCaller);
    CArgument* pReceived = pResource ? pResource->GetReceivedState() : nullptr;
    // A copy each time: the script may change what it got without changing what a later call gets.
    CArgument* pCopy = pReceived ? pReceived->Clone() : nullptr;
    if (pCopy) pState->m_RVal.Append(pCopy);
    else pState->m_RVal.AddNull();
    return true;
}

} // namespace

bool IsHandableState(const CArgument* pValue, const char*& why) {
    size_t bytes = 0;
    return Measure(pValue, 0, bytes, why);
}

void RegisterReloadStateFunctions(CResourceMgr* pManager, ReflectedNamespace* pGlobal) {
    pGlobal->RegisterFunction("setReloadState", "x", SetReloadState, pManager);
    pGlobal->RegisterFunction("getReloadState", "", GetReloadState, pManager);
}

} // namespace Tessera3D
