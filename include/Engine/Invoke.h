#pragma once
// The one path through which every language binding calls into the reflected API: functions,
// methods, constructors and hooks through Invoke, properties through GetProperty and SetProperty.
// A binding converts its values into a CArgumentArray, calls one of these, and converts the first
// result back or raises the error text in its own way. The caller of the call is the owner of the
// innermost running script environment (CScripting::GetCaller), whatever its language.
#include "Engine/ArgumentArray.h"
#include "Engine/ReflectedClass.h"

#include <string>

namespace Tessera3D {

class CScripting;

namespace Reflection {

// The outcome of one call.
struct tInvokeResult {
    // The function's results on success; only the first one is ever used.
    CReturnValue m_Results;
    // On failure: the error text, taken right after the call, before anything else (a nested call
    // made by a later script) can overwrite the process-wide text.
    std::string m_Error;
    // SetProperty on a property without setter; m_Error is then empty and the binding raises its own
    // read-only message.
    bool m_bReadOnly = false;

    CArgument* GetResult() const { return m_Results.GetReturnArgument(); }
};

// Runs the function with the arguments (may be null: none) and 'this' (may be null). True on success.
bool Invoke(CScripting* pScripting, const ScriptFunction& function, void* pUser, CArgumentArray* pArguments,
            CBaseObject* pThis, tInvokeResult& result);
inline bool Invoke(CScripting* pScripting, const ReflectedFunction& function, CArgumentArray* pArguments,
                   CBaseObject* pThis, tInvokeResult& result) {
    return Invoke(pScripting, function.m_Function, function.m_pUser, pArguments, pThis, result);
}

// The property's getter without arguments ('this' is the object, null for a namespace property).
bool GetProperty(CScripting* pScripting, const ReflectedProperty& property, CBaseObject* pThis, tInvokeResult& result);
// The property's setter with the one value (its reference stays the caller's). A property without
// setter fails with m_bReadOnly set and nothing called.
bool SetProperty(CScripting* pScripting, const ReflectedProperty& property, CBaseObject* pThis, const CArgument* pValue,
                 tInvokeResult& result);

} // namespace Reflection
} // namespace Tessera3D
