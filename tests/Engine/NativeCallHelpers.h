/*
 * Lets tests call reflected functions and properties through the same Reflection path the script
 * bindings use, with script argument values built by small makers instead of a script language.
 * Each maker returns a new CArgument that the argument list takes over. The Call overloads put
 * those values in a local CArgumentArray and run Reflection::Invoke. Get and Set go through
 * Reflection's property accessors. Every helper returns a tResult holding success, error text and
 * the first returned value.
 */
#pragma once
// Calls reflected functions the way a language binding does, without a language: arguments are
// script values, the result is the first returned value or the error text.
#include "Engine/ArgumentArray.h"
#include "Engine/Invoke.h"
#include "Engine/Log.h"
#include "Engine/NativeState.h"
#include "Engine/Scripting.h"

#include <initializer_list>
#include <string>

namespace NativeCall {

using namespace Tessera3D;

// Its typed accessors return a default (0, a default vector, nullptr or "<not a string>") when
// there is no value or it is of another kind. Tests can therefore compare results without checking
// the kind first.
struct tResult {
    bool m_bOk = false;
    std::string m_Error;
    Strong<CArgument> m_pValue; // the first result, or nothing

    bool HasValue() const { return static_cast<bool>(m_pValue); }
    int32_t Int() const {
        int32_t value = 0;
        if (m_pValue && m_pValue->IsNumber()) m_pValue->ToNumber(value);
        return value;
    }
    int64_t Long() const {
        int64_t value = 0;
        if (m_pValue && m_pValue->IsNumber()) m_pValue->ToNumber(value);
        return value;
    }
    double Number() const {
        double value = 0;
        if (m_pValue && m_pValue->IsNumber()) m_pValue->ToNumber(value);
        return value;
    }
    std::string String() const {
        size_t length = 0;
        // The length comes from ToString, so text with embedded zero bytes is kept whole.
        const char* text = m_pValue && m_pValue->IsString() ? m_pValue->ToString(&length) : nullptr;
        return text ? std::string(text, length) : std::string("<not a string>");
    }
    CVector2D Vector2D() const {
        CVector2D value;
        if (m_pValue && m_pValue->IsVector2D()) m_pValue->ToVector2D(value);
        return value;
    }
    CVector3D Vector3D() const {
        CVector3D value;
        if (m_pValue && m_pValue->IsVector3D()) m_pValue->ToVector3D(value);
        return value;
    }
    CBaseObject* Object() const { return m_pValue && m_pValue->IsObject() ? m_pValue->ToObject() : nullptr; }
};

// Argument makers: each returns a new value whose reference the argument list takes over.
inline CArgument* Null() { return new CArgument(); }
inline CArgument* Bool(bool value) { return new CArgumentBoolean(value); }
inline CArgument* Int(int32_t value) { return new CArgumentInteger(value); }
inline CArgument* Long(int64_t value) { return new CArgumentLongInteger(value); }
inline CArgument* Float(float value) { return new CArgumentFloat(value); }
inline CArgument* Double(double value) { return new CArgumentDouble(value); }
inline CArgument* Str(const char* text) { return new CArgumentString(text); }
inline CArgument* Vec2(float x, float y) { return new CArgumentVector2D(CVector2D(x, y)); }
inline CArgument* Vec3(float x, float y, float z) { return new CArgumentVector3D(CVector3D(x, y, z)); }
inline CArgument* Matrix(const CMatrix4x4& m) { return new CArgumentMatrix4x4(m); }
inline CArgument* Obj(CBaseObject* pObject) { return new CArgumentObject(pObject); }
// Passes data.size(), so zero bytes inside the string are kept.
inline CArgument* Bytes(const std::string& data) {
    return new CArgumentBytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
}
// Each value is appended in order. The array and its elements are handed on as one new argument.
inline CArgument* Array(std::initializer_list<CArgument*> values) {
    auto* pArray = new CArgumentArray();
    for (CArgument* pValue : values) pArray->Append(pValue);
    return pArray;
}

// Runs the function through the bindings' call path with a fresh argument list.
inline tResult Call(CScripting* pHost, const ScriptFunction& function, void* pUser, std::initializer_list<CArgument*> args,
                    CBaseObject* pThis = nullptr) {
    // The array is local, and the values handed to it by the makers go away with it when Call
    // returns. Only the first result, kept in a strong reference, outlives the call.
    CArgumentArray arguments;
    for (CArgument* pValue : args) arguments.Append(pValue);
    Reflection::tInvokeResult invoke;
    tResult result;
    result.m_bOk = Reflection::Invoke(pHost, function, pUser, &arguments, pThis, invoke);
    result.m_Error = invoke.m_Error;
    // The error text is copied even on success, but a value is kept only when Invoke succeeded.
    if (result.m_bOk) result.m_pValue = invoke.GetResult();
    return result;
}

// Unpacks the stored function and its user pointer into the general overload.
inline tResult Call(CScripting* pHost, const ReflectedFunction* pFunction, std::initializer_list<CArgument*> args,
                    CBaseObject* pThis = nullptr) {
    return Call(pHost, pFunction->m_Function, pFunction->m_pUser, args, pThis);
}

// Property accessors through the same path as the bindings: a property without setter is refused.
inline tResult Get(CScripting* pHost, const ReflectedProperty* pProperty, CBaseObject* pThis = nullptr) {
    Reflection::tInvokeResult invoke;
    tResult result;
    result.m_bOk = Reflection::GetProperty(pHost, *pProperty, pThis, invoke);
    result.m_Error = invoke.m_Error;
    if (result.m_bOk) result.m_pValue = invoke.GetResult();
    return result;
}
inline tResult Set(CScripting* pHost, const ReflectedProperty* pProperty, CArgument* pValue, CBaseObject* pThis = nullptr) {
    // Adopts the caller's new reference, so the value is released when Set returns.
    Strong<CArgument> value = Strong<CArgument>::Adopt(pValue);
    Reflection::tInvokeResult invoke;
    tResult result;
    result.m_bOk = Reflection::SetProperty(pHost, *pProperty, pThis, value.Get(), invoke);
    // A refusal because there is no setter is reported as "read-only", replacing whatever text
    // Invoke left.
    result.m_Error = invoke.m_bReadOnly ? std::string("read-only") : invoke.m_Error;
    if (result.m_bOk) result.m_pValue = invoke.GetResult();
    return result;
}

} // namespace NativeCall
