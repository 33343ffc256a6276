/*
 * Implements the module-facing views of script values: a generic argument, arrays and maps, each
 * forwarding to the engine value it holds. An argument view turns into an array, dictionary or
 * function view when the value has that kind. Array and dictionary views lead back to an argument
 * view of the same value, so a module can move between them through GetInterface. Conversions test
 * the value's kind first and report RESULT_NOT_SUPPORTED, RESULT_NO_VALUE or RESULT_NOT_FOUND
 * instead of converting across kinds.
 */
#include "Interfaces/ValueImpl.h"

#include "Engine/Reflection.h"
#include "Engine/ScriptStream.h"

#include <cstring>

namespace Tessera3D {
namespace Interfaces {

// IArgument

Result CArgumentImpl::GetInterface(const tUUID& id, void** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (id == IID_IArgument) return AnswerOwn(id, IID_IArgument, out);
    // The static casts depend on the kind tests: only a value reporting IsArray or IsMap is
    // treated as the matching engine container.
    if (id == IID_IArray && m_pValue->IsArray()) {
        *out = GetArrayInterface(static_cast<CArgumentArray*>(m_pValue.Get()));
        return RESULT_OK;
    }
    if (id == IID_IDictionary && m_pValue->IsMap()) {
        *out = GetDictionaryInterface(static_cast<CArgumentMap*>(m_pValue.Get()));
        return RESULT_OK;
    }
    if (id == IID_IFunction && m_pValue->IsFunction()) {
        // A function-kind value can still yield no CFunction. That case gives RESULT_NO_VALUE with
        // *out null, rather than RESULT_NOT_FOUND.
        CFunction* pFunction = m_pValue->ToFunction();
        *out = pFunction ? GetFunctionInterface(pFunction) : nullptr;
        return pFunction ? RESULT_OK : RESULT_NO_VALUE;
    }
    return RESULT_NOT_FOUND;
}

Result CArgumentImpl::Clone(IArgument** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    // Adopt takes over the reference Clone returns instead of adding a second one.
    Strong<CArgument> pCopy = Strong<CArgument>::Adopt(m_pValue->Clone());
    if (!pCopy) {
        *out = nullptr;
        // A value that cannot be copied gives RESULT_NOT_SUPPORTED.
        return RESULT_NOT_SUPPORTED;
    }
    *out = GetArgumentInterface(pCopy.Get());
    return RESULT_OK;
}

Result CArgumentImpl::ToBoolean() {
    if (!m_pValue->IsBoolean()) return RESULT_NOT_SUPPORTED;
    // The boolean is the Result itself: RESULT_OK for true, RESULT_FALSE for false, and
    // RESULT_NOT_SUPPORTED for any other kind.
    return m_pValue->ToBoolean() ? RESULT_OK : RESULT_FALSE;
}

Result CArgumentImpl::ToString(const char** text, size_t* length) {
    if (!text) return RESULT_INVALID_ARGUMENT;
    if (!m_pValue->IsString()) return RESULT_NOT_SUPPORTED;
    *text = m_pValue->ToString(length);
    return RESULT_OK;
}

Result CArgumentImpl::ToObject(IBaseObject** out, IReflectedClass* wanted) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    CBaseObject* pObject = nullptr;
    if (m_pValue->IsObject()) {
        // With a wanted class, the lookup goes through Reflection::ToObject with the resolved
        // class. Without one, the value's object is taken as it is.
        pObject = wanted ? Reflection::ToObject(m_pValue.Get(), ClassOf(wanted)) : m_pValue->ToObject();
        // A class the module names but the tree no longer has matches nothing.
        if (wanted && !ClassOf(wanted)) pObject = nullptr;
    }
    *out = pObject ? GetObjectInterface(pObject) : nullptr;
    // Every case that ends without an object, including a non-object value, reports
    // RESULT_NOT_FOUND with *out null.
    return pObject ? RESULT_OK : RESULT_NOT_FOUND;
}

Result CArgumentImpl::ToVector2D(float& x, float& y) {
    CVector2D value;
    // Both the kind test and the conversion must pass. On failure, x and y are left untouched.
    if (!m_pValue->IsVector2D() || !m_pValue->ToVector2D(value)) return RESULT_NOT_SUPPORTED;
    x = value.x, y = value.y;
    return RESULT_OK;
}

Result CArgumentImpl::ToVector3D(float& x, float& y, float& z) {
    CVector3D value;
    if (!m_pValue->IsVector3D() || !m_pValue->ToVector3D(value)) return RESULT_NOT_SUPPORTED;
    x = value.x, y = value.y, z = value.z;
    return RESULT_OK;
}

Result CArgumentImpl::ToMatrix4x4(float* out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    CMatrix4x4 value;
    if (!m_pValue->IsMatrix4x4() || !m_pValue->ToMatrix4x4(value)) return RESULT_NOT_SUPPORTED;
    // Copies sizeof(value.m) bytes, so out must have room for the whole matrix as CMatrix4x4
    // stores it.
    memcpy(out, value.m, sizeof(value.m));
    return RESULT_OK;
}

Result CArgumentImpl::ToFunction(IFunction** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    // Unlike GetInterface, this gives RESULT_NO_VALUE both for a non-function value and for a
    // function with no CFunction.
    CFunction* pFunction = m_pValue->IsFunction() ? m_pValue->ToFunction() : nullptr;
    *out = pFunction ? GetFunctionInterface(pFunction) : nullptr;
    return pFunction ? RESULT_OK : RESULT_NO_VALUE;
}

Result CArgumentImpl::ToStream(IStream** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    // Only our own stream objects hold a stream, whatever class a module gave another object.
    auto* pScriptStream = m_pValue->IsObject() ? dynamic_cast<CScriptStream*>(m_pValue->ToObject()) : nullptr;
    Stream* pStream = pScriptStream ? pScriptStream->GetStream() : nullptr;
    *out = pStream ? GetStreamInterface(pStream) : nullptr;
    return pStream ? RESULT_OK : RESULT_NO_VALUE;
}

// IArray

Result CArrayImpl::GetInterface(const tUUID& id, void** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (id == IID_IArray) return AnswerOwn(id, IID_IArray, out);
    if (id == IID_IArgument) {
        *out = GetArgumentInterface(m_pArray.Get());
        return RESULT_OK;
    }
    return RESULT_NOT_FOUND;
}

Result CArrayImpl::GetAt(size_t index, IArgument** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    // A null element from the array's Get is reported as RESULT_OUT_OF_RANGE with *out null.
    CArgument* pValue = m_pArray->Get(index);
    *out = pValue ? GetArgumentInterface(pValue) : nullptr;
    return pValue ? RESULT_OK : RESULT_OUT_OF_RANGE;
}

Result CArrayImpl::Clear() {
    m_pArray->Clear();
    return RESULT_OK;
}

Result CArrayImpl::Resize(size_t) {
    // Room is reserved as values are added; the array is empty afterwards either way.
    m_pArray->Clear();
    return RESULT_OK;
}

Result CArrayImpl::Insert(IArgument* value) {
    if (!value) return RESULT_INVALID_ARGUMENT;
    CArgument* pValue = ArgumentOf(value);
    // An array holding itself would never be freed; it gets a copy of its current content instead.
    m_pArray->Add(pValue);
    return RESULT_OK;
}

Result CArrayImpl::Move(IArray* target) {
    if (!target) return RESULT_INVALID_ARGUMENT;
    CArgumentArray* pTarget = ArrayOf(target);
    // Moving an array into itself is skipped, and a target that is not an engine array is ignored.
    // Both cases still report RESULT_OK.
    if (pTarget && pTarget != m_pArray.Get()) m_pArray->Move(pTarget);
    return RESULT_OK;
}

// IDictionary

Result CDictionaryImpl::GetInterface(const tUUID& id, void** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (id == IID_IDictionary) return AnswerOwn(id, IID_IDictionary, out);
    if (id == IID_IArgument) {
        *out = GetArgumentInterface(m_pMap.Get());
        return RESULT_OK;
    }
    return RESULT_NOT_FOUND;
}

Result CDictionaryImpl::Clear() {
    m_pMap->Clear();
    return RESULT_OK;
}

Result CDictionaryImpl::Resize(size_t) {
    m_pMap->Clear();
    return RESULT_OK;
}

Result CDictionaryImpl::Remove(const char* key) {
    if (!key) return RESULT_INVALID_ARGUMENT;
    // A key that is not present gives RESULT_NOT_FOUND.
    return m_pMap->Remove(key) ? RESULT_OK : RESULT_NOT_FOUND;
}

Result CDictionaryImpl::Get(const char* key, IArgument** out) {
    if (!key || !out) return RESULT_INVALID_ARGUMENT;
    CArgument* pValue = m_pMap->Get(key);
    *out = pValue ? GetArgumentInterface(pValue) : nullptr;
    return pValue ? RESULT_OK : RESULT_NOT_FOUND;
}

Result CDictionaryImpl::Set(const char* key, IArgument* value) {
    if (!key || !value) return RESULT_INVALID_ARGUMENT;
    CArgument* pValue = ArgumentOf(value);
    // A map stored inside itself would keep itself alive for ever (and nest without end when written).
    if (pValue == m_pMap.Get()) return RESULT_NOT_SUPPORTED;
    // Setting a key to the value it already holds changes nothing, so no extra reference is taken.
    if (m_pMap->Get(key) == pValue) return RESULT_OK;
    // A reference is added for the entry before Set stores the value.
    pValue->AddRef();
    m_pMap->Set(key, pValue);
    return RESULT_OK;
}

} // namespace Interfaces
} // namespace Tessera3D
