/*
 * Bridges an HTTP transfer to script callbacks. The manager's write callback hands each received
 * chunk to Write, which passes it to the script's data function. OnCompleted then reports the curl
 * result and the HTTP status to the done function. httpGet builds such a request, owned by the
 * calling script object, and hands it to CHTTPMgr::Start.
 */
#include "Multiplayer/HTTPRequestScript.h"

#include "Engine/ArgumentArray.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"

namespace Tessera3D {

size_t CHTTPRequestScript::Write(const char* pData, size_t size) {
    CArgumentArray arguments(1);
    arguments.AddBytes(reinterpret_cast<const uint8_t*>(pData), size);
    CReturnValue result;
    // A failed call or a return that is not a number reports the full size, so the transfer goes
    // on; CHTTPMgr::WriteToRequest ends it only when the count differs.
    if (!m_pOnData->Call(arguments, &result)) return size;
    CArgument* pValue = result.GetReturnArgument();
    if (!pValue || !pValue->IsNumber()) return size;
    int64_t taken = 0;
    if (!pValue->ToNumber(taken) || taken < 0) return 0;
    // Only a return equal to the chunk size continues: for a 512-byte chunk, 512 goes on, while 0
    // or 100 ends the transfer.
    return static_cast<uint64_t>(taken) == size ? size : 0;
}

void CHTTPRequestScript::OnCompleted(int result, long responseCode) {
    CArgumentArray arguments(2);
    // Both values are narrowed to int32 for the script.
    arguments.AddNumber(static_cast<int32_t>(result));
    arguments.AddNumber(static_cast<int32_t>(responseCode));
    m_pOnDone->Call(arguments, nullptr);
}

namespace {

// httpGet(url, body, onData, onDone): true when the transfer started, false when every slot is taken.
bool ScriptHttpGet(CNativeState* pState, int, void* pUser) {
    size_t urlLength = 0, bodyLength = 0;
    const char* url = pState->CheckString(0, &urlLength);
    // A failed argument check returns false without starting anything and without pushing a return
    // value.
    if (!url) return false;
    const char* body = pState->CheckString(1, &bodyLength);
    if (!body) return false;
    CFunction* pOnData = pState->CheckFunction(2);
    if (!pOnData) return false;
    CFunction* pOnDone = pState->CheckFunction(3);
    if (!pOnDone) return false;
    auto pRequest = std::make_unique<CHTTPRequestScript>(pOnData, pOnDone);
    // With the caller as owner, RemoveRequests on that caller cancels its transfers.
    pRequest->SetOwner(pState->m_pCaller);
    const bool started = static_cast<CHTTPMgr*>(pUser)->Start(std::move(pRequest), std::string(url, urlLength),
                                                               std::string(body, bodyLength));
    // Start also returns false when the owner's share has no room or a curl handle cannot be made.
    pState->m_RVal.AddBoolean(started);
    return true;
}

} // namespace

void CHTTPMgr::RegisterFunctions(ReflectedNamespace* pGlobal) { pGlobal->RegisterFunction("httpGet", "sscc", ScriptHttpGet, this); }

} // namespace Tessera3D
