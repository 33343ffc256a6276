/*
 * Bridges a module's native callback to the engine's call state. CallModuleCallback wraps the
 * engine's CNativeState in a stack-held CNativeStateImpl and runs the callback; the callback reads
 * arguments and writes its result through that object. Argument checks forward to the engine state
 * after narrowing the index, and return engine objects as interface objects that carry one
 * reference for the module. The Return methods write into the state's result list only while it is
 * empty, so the first result wins. Errors are raised on the engine state, and the bool that Error
 * returns becomes the check's result.
 */
#include "Interfaces/NativeStateImpl.h"

#include "Engine/Scripting.h"

#include <cstdarg>
#include <cstring>
#include <exception>

namespace Tessera3D {
namespace Interfaces {

bool CallModuleCallback(CNativeState* pState, NativeCallback pfnCallback, int argumentCount, void* pUser) {
    // The wrapper lives only for this call, and its on-stack flag keeps a module's Release from
    // deleting it.
    CNativeStateImpl state(pState);
    // A module is third-party code: an exception it lets escape becomes the call's error instead of
    // unwinding through a script engine's frames.
    try {
        return pfnCallback(&state, argumentCount, pUser);
    } catch (const std::exception& exception) {
        return pState->Error("Module function threw an exception: %s", exception.what());
    } catch (...) {
        return pState->Error("Module function threw an exception");
    }
}

// The engine then calls CallModuleCallback for every entry whose callback comes from a module.
void InstallModuleCallAdapter() { SetModuleCallAdapter(&CallModuleCallback); }

// A null format is treated as empty. This always returns RESULT_OK, since the error is recorded on
// the engine state.
Result CNativeStateImpl::SetError(const char* format, ...) {
    if (!format) format = "";
    va_list args;
    va_start(args, format);
    m_pState->ErrorV(format, args);
    va_end(args);
    return RESULT_OK;
}

Result CNativeStateImpl::GetArgument(size_t index, IArgument** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    // The count check comes before narrowing. With two arguments, index 2 gives a null out and
    // RESULT_OUT_OF_RANGE, and the engine is never asked.
    CArgument* pValue = index < static_cast<size_t>(m_pState->GetArgumentCount()) ? m_pState->GetArgument(ToIndex(index)) : nullptr;
    *out = pValue ? GetArgumentInterface(pValue) : nullptr;
    return pValue ? RESULT_OK : RESULT_OUT_OF_RANGE;
}

bool CNativeStateImpl::CheckBoolean(size_t index, bool& value) { return m_pState->CheckBoolean(ToIndex(index), value); }

const char* CNativeStateImpl::CheckString(size_t index, size_t* length) {
    return m_pState->CheckString(ToIndex(index), length);
}

// x and y are written only when the check succeeds; on failure the caller's variables keep their
// values.
bool CNativeStateImpl::CheckVector2D(size_t index, float& x, float& y) {
    CVector2D value;
    if (!m_pState->CheckVector2D(ToIndex(index), value)) return false;
    x = value.x, y = value.y;
    return true;
}

bool CNativeStateImpl::CheckVector3D(size_t index, float& x, float& y, float& z) {
    CVector3D value;
    if (!m_pState->CheckVector3D(ToIndex(index), value)) return false;
    x = value.x, y = value.y, z = value.z;
    return true;
}

bool CNativeStateImpl::CheckMatrix4x4(size_t index, float* out) {
    CMatrix4x4 value;
    // out must hold sizeof(value.m) bytes. A null out fails before the argument is examined, and
    // raises no error on the state.
    if (!out || !m_pState->CheckMatrix4x4(ToIndex(index), value)) return false;
    memcpy(out, value.m, sizeof(value.m));
    return true;
}

bool CNativeStateImpl::CheckClass(IReflectedClass* wanted, size_t index, bool allowNull, IBaseObject** out) {
    if (!out) return false;
    *out = nullptr;
    CBaseObject* pObject = nullptr;
    if (wanted) {
        ReflectedClass* pWanted = ClassOf(wanted);
        // A class interface that no longer maps to a live class raises "Class not found" on the
        // state.
        if (!pWanted) return m_pState->Error("Class not found");
        if (!m_pState->CheckClass(pWanted, ToIndex(index), allowNull, &pObject)) return false;
    } else {
        // Without a class any object will do.
        CArgument* pValue = m_pState->GetArgument(ToIndex(index));
        // With allowNull false the argument must always be an object. With allowNull true, a
        // missing or null argument succeeds with a null out.
        if (!(allowNull && (!pValue || pValue->IsNull()))) {
            pObject = m_pState->CheckReferenceable(ToIndex(index));
            if (!pObject) return false;
        }
    }
    *out = pObject ? GetObjectInterface(pObject) : nullptr;
    return true;
}

bool CNativeStateImpl::CheckObject(size_t index, IBaseObject** out) {
    if (!out) return false;
    CBaseObject* pObject = m_pState->CheckReferenceable(ToIndex(index));
    *out = pObject ? GetObjectInterface(pObject) : nullptr;
    return pObject != nullptr;
}

bool CNativeStateImpl::CheckFunction(size_t index, IFunction** out) {
    if (!out) return false;
    CFunction* pFunction = m_pState->CheckFunction(ToIndex(index));
    *out = pFunction ? GetFunctionInterface(pFunction) : nullptr;
    return pFunction != nullptr;
}

// Stream arguments are never accepted: this always returns false with a null out, and raises no
// error.
bool CNativeStateImpl::CheckStream(size_t, IStream** out) {
    if (out) *out = nullptr;
    return false;
}

bool CNativeStateImpl::CheckThis(IBaseObject** out, IReflectedClass* wanted) {
    if (!out) return false;
    *out = nullptr;
    // A null wanted lets the engine accept any this; a wanted interface that maps to no class
    // fails with "Class not found".
    ReflectedClass* pWanted = wanted ? ClassOf(wanted) : nullptr;
    if (wanted && !pWanted) return m_pState->Error("Class not found");
    CBaseObject* pObject = nullptr;
    if (!m_pState->GetThis(pWanted, &pObject)) return false;
    *out = GetObjectInterface(pObject);
    return true;
}

Result CNativeStateImpl::GetThis(IBaseObject** out, IReflectedClass* wanted) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    *out = nullptr;
    // Unlike CheckThis, this version tests the class itself with IsA. A call without this yields
    // RESULT_NOT_FOUND without raising an error.
    CBaseObject* pThis = m_pState->GetThisObject();
    if (!pThis) return RESULT_NOT_FOUND;
    if (wanted) {
        ReflectedClass* pWanted = ClassOf(wanted);
        ReflectedClass* pClass = pThis->GetReflectedClass();
        // A wanted class that cannot be resolved fails the same way, with an empty name in the
        // message.
        if (!pWanted || !pClass || !pClass->IsA(pWanted)) {
            m_pState->Error("%s expected for 'this'", pWanted ? pWanted->GetName() : "");
            return RESULT_FAILED;
        }
    }
    *out = GetObjectInterface(pThis);
    return RESULT_OK;
}

// Results: one per call.

#define RETURN_ONCE(statement)                                                                                      \
    do {                                                                                                             \
        if (HasResult()) return RESULT_NO_VALUE;                                                                     \
        statement;                                                                                                   \
        return RESULT_OK;                                                                                            \
    } while (0)

// A null value is refused before the once-only check, so it reports RESULT_INVALID_ARGUMENT even
// when a result was already given.
Result CNativeStateImpl::Return(IArgument* value) {
    if (!value) return RESULT_INVALID_ARGUMENT;
    RETURN_ONCE(m_pState->m_RVal.Add(ArgumentOf(value)));
}

Result CNativeStateImpl::ReturnNull() { RETURN_ONCE(m_pState->m_RVal.AddNull()); }
Result CNativeStateImpl::ReturnUndefined() { RETURN_ONCE(m_pState->m_RVal.AddUndefined()); }
Result CNativeStateImpl::ReturnBoolean(bool value) { RETURN_ONCE(m_pState->m_RVal.AddBoolean(value)); }

Result CNativeStateImpl::ReturnString(const char* text, size_t length) {
    if (!text) return RESULT_INVALID_ARGUMENT;
    RETURN_ONCE(m_pState->m_RVal.AddString(text, length));
}

Result CNativeStateImpl::ReturnStringZ(const char* text) {
    if (!text) return RESULT_INVALID_ARGUMENT;
    RETURN_ONCE(m_pState->m_RVal.AddString(text));
}

Result CNativeStateImpl::ReturnInt32(int32_t value) { RETURN_ONCE(m_pState->m_RVal.AddNumber(value)); }
Result CNativeStateImpl::ReturnUInt32(uint32_t value) { RETURN_ONCE(m_pState->m_RVal.AddNumber(static_cast<int32_t>(value))); }
Result CNativeStateImpl::ReturnInt64(int64_t value) { RETURN_ONCE(m_pState->m_RVal.AddNumber(value)); }
Result CNativeStateImpl::ReturnUInt64(uint64_t value) { RETURN_ONCE(m_pState->m_RVal.AddNumber(static_cast<int64_t>(value))); }
Result CNativeStateImpl::ReturnSingle(float value) { RETURN_ONCE(m_pState->m_RVal.AddNumber(value)); }
Result CNativeStateImpl::ReturnDouble(double value) { RETURN_ONCE(m_pState->m_RVal.AddNumber(value)); }
Result CNativeStateImpl::ReturnVector2D(float x, float y) { RETURN_ONCE(m_pState->m_RVal.AddVector2D(CVector2D(x, y))); }
Result CNativeStateImpl::ReturnVector3D(float x, float y, float z) {
    RETURN_ONCE(m_pState->m_RVal.AddVector3D(CVector3D(x, y, z)));
}

// Nothing is written here. A second result still reports RESULT_NO_VALUE; otherwise the answer is
// RESULT_NOT_SUPPORTED.
Result CNativeStateImpl::ReturnVector4D(float, float, float, float) {
    return HasResult() ? RESULT_NO_VALUE : RESULT_NOT_SUPPORTED;
}

Result CNativeStateImpl::ReturnMatrix4x4(const float* m) {
    if (!m) return RESULT_INVALID_ARGUMENT;
    CMatrix4x4 value;
    // The matrix is copied before the once-only check, so the source must be readable even when
    // the result is then refused.
    memcpy(value.m, m, sizeof(value.m));
    RETURN_ONCE(m_pState->m_RVal.AddMatrix4x4(value));
}

Result CNativeStateImpl::ReturnObject(IBaseObject* object) {
    if (!object) return RESULT_INVALID_ARGUMENT;
    CBaseObject* pObject = ObjectOf(object);
    // A dying object (seen in its destruction hook) yields no value.
    if (!pObject) return RESULT_NO_VALUE;
    RETURN_ONCE(m_pState->m_RVal.AddObject(pObject));
}

Result CNativeStateImpl::ReturnStream(IStream* stream) {
    if (!stream) return RESULT_INVALID_ARGUMENT;
    if (HasResult()) return RESULT_NO_VALUE;
    // Streams go through the engine state's own ReturnStream rather than m_RVal.Add. A refusal
    // there becomes RESULT_FAILED.
    return m_pState->ReturnStream(StreamOf(stream)) ? RESULT_OK : RESULT_FAILED;
}

#undef RETURN_ONCE

} // namespace Interfaces
} // namespace Tessera3D
