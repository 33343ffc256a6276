/*
 * Runs reflected functions and property accessors through a fresh CNativeState and reports the
 * outcome in a tInvokeResult. On success the return values are moved into the result and the error
 * text is cleared. On failure the last error text is copied into the result and the return values
 * are cleared. A read-only property's setter is never run; the result only sets m_bReadOnly.
 */
#include "Engine/Invoke.h"

#include "Engine/Log.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"

namespace Tessera3D {
namespace Reflection {

bool Invoke(CScripting* pScripting, const ScriptFunction& function, void* pUser, CArgumentArray* pArguments,
            CBaseObject* pThis, tInvokeResult& result) {
    // Reset first so that a result reused from an earlier read-only refusal doesn't keep the flag.
    result.m_bReadOnly = false;
    CNativeState state(pScripting, pScripting ? pScripting->GetCaller() : nullptr, pArguments, pThis);
    if (!state.Call(function, pUser)) {
        result.m_Error = GetLastError();
        result.m_Results.Clear();
        return false;
    }
    result.m_Error.clear();
    state.m_RVal.Move(&result.m_Results);
    return true;
}

bool GetProperty(CScripting* pScripting, const ReflectedProperty& property, CBaseObject* pThis, tInvokeResult& result) {
    // A getter runs with no argument list.
    return Invoke(pScripting, property.m_Getter, property.m_pUser, nullptr, pThis, result);
}

bool SetProperty(CScripting* pScripting, const ReflectedProperty& property, CBaseObject* pThis, const CArgument* pValue,
                 tInvokeResult& result) {
    if (property.IsReadOnly()) {
        result.m_Results.Clear();
        result.m_Error.clear();
        result.m_bReadOnly = true;
        return false;
    }
    // The list shares the caller's value rather than copying it (a setter may take a large array).
    CArgumentArray arguments(1);
    if (pValue) const_cast<CArgument*>(pValue)->AddRef();
    // The value is passed as the setter's only argument, which also makes it argument 0.
    arguments.Append(const_cast<CArgument*>(pValue));
    return Invoke(pScripting, property.m_Setter, property.m_pUser, &arguments, pThis, result);
}

} // namespace Reflection
} // namespace Tessera3D
