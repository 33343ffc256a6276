// Script values to JavaScript values and back.
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"

#include "JSFunction.h"
#include "JSReferenceable.h"
#include "JSRuntime.h"
#include "JSScriptingClass.h"

#include <cstring>

namespace Tessera3D {

namespace {

// Leaves a pending error on the context and returns false, so a caller can return its result
// directly as the failure.
bool ReportTooDeep(JSContext* cx) {
    JS_ReportErrorASCII(cx, "value nested more than %u levels deep", MAX_ARGUMENT_NESTING);
    return false;
}

// The script object of a native object, wrapped for the current realm; false when the engine failed.
bool NativeObjectValue(CJSRuntime* pRuntime, CBaseObject* pNative, JS::MutableHandleValue out, bool& bMade) {
    JSContext* cx = pRuntime->GetContext();
    bMade = false;
    JSObject* pObject = CJSReferenceable::Get(pRuntime, pNative);
    // A native object without a script object is not an error: the result is true with bMade false
    // and out left untouched.
    if (!pObject) return true;
    out.setObject(*pObject);
    bMade = true;
    // The value is wrapped for the context's current realm, so an object from another realm
    // arrives as a cross-compartment wrapper.
    return JS_WrapValue(cx, out);
}

// A new Vec2, Vec3 or Matrix4x4 object for a vector or matrix value.
bool ValueObject(CJSRuntime* pRuntime, const CArgument* pValue, JS::MutableHandleValue out, bool& bMade) {
    bMade = false;
    Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(Reflection::CreateValueObject(pRuntime->GetScripting(), pValue));
    // No value object for this argument also gives true with bMade false, which lets callers
    // choose between undefined and null.
    if (!pObject) return true;
    return NativeObjectValue(pRuntime, pObject.Get(), out, bMade);
}

} // namespace

bool EncodeUTF8(JSContext* cx, JSString* pString, std::string& text) {
    JS::RootedString string(cx, pString);
    // The string must be linear before its UTF-8 length can be measured and its characters
    // deflated.
    JSLinearString* pLinear = JS_EnsureLinearString(cx, string);
    if (!pLinear) return false;
    // The buffer is sized to the deflated length first, then trimmed to the number of bytes
    // actually written.
    text.resize(JS::GetDeflatedUTF8StringLength(pLinear));
    const size_t written = JS::DeflateStringToUTF8Buffer(pLinear, mozilla::Span<char>(text.data(), text.size()));
    text.resize(written);
    return true;
}

bool CJSRuntime::GetJSValue(const CArgument* pValue, JS::MutableHandleValue out, unsigned depth) {
    JSContext* cx = m_cx;
    // Undefined is the fallback: a null pValue, unlisted types such as ARGUMENT_UNDEFINED, and
    // natives without a script object all end up as undefined.
    out.setUndefined();
    if (!pValue) return true;
    // Depth counts nesting through arrays and maps, starting at 0 at the top level. With a limit
    // of 8, a value 9 levels down fails and the whole conversion fails with it.
    if (depth > MAX_ARGUMENT_NESTING) return ReportTooDeep(cx);
    bool bMade = false;
    switch (pValue->GetType()) {
    case ARGUMENT_NIL:
        // NIL maps to null, not to undefined.
        out.setNull();
        return true;
    case ARGUMENT_BOOLEAN:
        out.setBoolean(pValue->ToBoolean());
        return true;
    case ARGUMENT_STRING: {
        size_t length = 0;
        const char* pText = pValue->ToString(&length);
        // The copy uses the explicit length rather than a terminator, so text containing NUL bytes
        // survives.
        JSString* pString = JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(pText, length));
        if (!pString) return false;
        out.setString(pString);
        return true;
    }
    case ARGUMENT_INTEGER: {
        int32_t value = 0;
        pValue->ToNumber(value);
        out.setInt32(value);
        return true;
    }
    case ARGUMENT_FLOAT:
    // Long integers become doubles, so values above 2^53 lose precision in this direction.
    case ARGUMENT_LONGINTEGER:
    case ARGUMENT_DOUBLE: {
        double value = 0;
        pValue->ToNumber(value);
        out.setNumber(value);
        return true;
    }
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT:
        return NativeObjectValue(this, pValue->ToObject(), out, bMade);
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4: // a matrix handed to a script function arrives as one, as a returned one does
        return ValueObject(this, pValue, out, bMade);
    case ARGUMENT_JSVALUE: {
        // Kept valid in any environment: the object is wrapped for the current one.
        auto* pHandle = static_cast<const CArgumentJSValue*>(pValue);
        // A value from another runtime, or one holding no object, converts to undefined.
        if (pHandle->GetRuntime() != this || !pHandle->GetObject()) return true;
        out.setObject(*pHandle->GetObject());
        return JS_WrapValue(cx, out);
    }
    case ARGUMENT_ARRAY: {
        auto* pArray = static_cast<const CArgumentArray*>(pValue);
        // Elements are converted recursively one level deeper. The first failure aborts and leaves
        // the engine error pending, with no partial array returned.
        JS::RootedObject array(cx, JS::NewArrayObject(cx, pArray->GetCount()));
        if (!array) return false;
        JS::RootedValue element(cx);
        for (size_t i = 0; i < pArray->GetCount(); ++i) {
            if (!GetJSValue(pArray->Get(i), &element, depth + 1)) return false;
            if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) return false;
        }
        out.setObject(*array);
        return true;
    }
    case ARGUMENT_MAP: {
        auto* pMap = static_cast<const CArgumentMap*>(pValue);
        JS::RootedObject object(cx, JS_NewPlainObject(cx));
        if (!object) return false;
        JS::RootedValue element(cx);
        // Properties are set in the map's iteration order; each UTF-8 key is turned into a
        // property id.
        for (const CArgumentMap::Entry& entry : *pMap) {
            if (!GetJSValue(entry.second.Get(), &element, depth + 1)) return false;
            JS::RootedString key(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(entry.first.data(), entry.first.size())));
            JS::RootedId id(cx);
            if (!key || !JS_StringToId(cx, key, &id)) return false;
            if (!JS_SetPropertyById(cx, object, id, element)) return false;
        }
        out.setObject(*object);
        return true;
    }
    case ARGUMENT_FUNCTION: {
        CFunction* pFunction = pValue->ToFunction();
        if (!pFunction) return true;
        // A script function of ours comes back as itself.
        if (CJSFunction* pOwn = FindOwnFunction(pFunction)) {
            JSObject* pObject = pOwn->GetFunctionObject();
            if (!pObject) return true;
            out.setObject(*pObject);
            return JS_WrapValue(cx, out);
        }
        // Any other function gets a fresh native function object each time it is converted.
        JSObject* pObject = NewNativeFunctionObject(cx, pFunction);
        if (!pObject) return false;
        out.setObject(*pObject);
        return true;
    }
    case ARGUMENT_BYTES: {
        auto* pBytes = static_cast<const CArgumentBytes*>(pValue);
        JS::RootedObject buffer(cx, JS::NewArrayBuffer(cx, pBytes->GetLength()));
        if (!buffer) return false;
        if (pBytes->GetLength()) {
            // No GC may run while the raw data pointer is held, so the copy must stay inside this
            // scope. A zero-length buffer skips fetching the data.
            JS::AutoCheckCannotGC nogc;
            bool bShared = false;
            uint8_t* pData = JS::GetArrayBufferData(buffer, &bShared, nogc);
            std::memcpy(pData, pBytes->GetData(), pBytes->GetLength());
        }
        out.setObject(*buffer);
        return true;
    }
    default:
        return true;
    }
}

bool CJSRuntime::SetJSReturnValue(const CArgument* pValue, JS::MutableHandleValue out) {
    // Differs from GetJSValue in three ways: a null pValue gives undefined, while NIL, JS values,
    // unknown types, and natives or vectors that produce no script object all give null.
    out.setNull();
    if (!pValue) {
        out.setUndefined();
        return true;
    }
    bool bMade = false;
    switch (pValue->GetType()) {
    case ARGUMENT_BOOLEAN:
    case ARGUMENT_STRING:
    case ARGUMENT_INTEGER:
    case ARGUMENT_FLOAT:
    case ARGUMENT_LONGINTEGER:
    case ARGUMENT_DOUBLE:
    case ARGUMENT_UNDEFINED:
    case ARGUMENT_ARRAY:
    case ARGUMENT_MAP:
    case ARGUMENT_FUNCTION:
    case ARGUMENT_BYTES:
        return GetJSValue(pValue, out);
    case ARGUMENT_NETOBJECT:
    case ARGUMENT_OBJECT:
        if (!NativeObjectValue(this, pValue->ToObject(), out, bMade)) return false;
        if (!bMade) out.setNull();
        return true;
    case ARGUMENT_VECTOR2D:
    case ARGUMENT_VECTOR3D:
    case ARGUMENT_MATRIX4X4:
        if (!ValueObject(this, pValue, out, bMade)) return false;
        if (!bMade) out.setNull();
        return true;
    default:
        out.setNull();
        return true;
    }
}

bool CJSRuntime::AddJSValue(CArgumentArray& target, CJSScriptEnvironment* pEnvironment, JS::HandleValue value,
                            unsigned depth) {
    JSContext* cx = m_cx;
    // The same depth limit as GetJSValue, counted through nested arrays only.
    if (depth > MAX_ARGUMENT_NESTING) return ReportTooDeep(cx);
    if (value.isUndefined()) {
        target.AddUndefined();
    } else if (value.isNull()) {
        target.AddNull();
    } else if (value.isInt32()) {
        target.AddNumber(value.toInt32());
    } else if (value.isDouble()) {
        target.AddNumber(value.toDouble());
    } else if (value.isString()) {
        std::string text;
        if (!EncodeUTF8(cx, value.toString(), text)) return false;
        target.AddString(text.data(), text.size());
    } else if (value.isSymbol()) {
        // Symbols have no native form and become undefined.
        target.AddUndefined();
    } else if (value.isBoolean()) {
        target.AddBoolean(value.toBoolean());
    } else if (value.isBigInt()) {
        // 64-bit integers travel exactly as BigInts; larger ones have no native form.
        int64_t number = 0;
        // Example: -5n becomes the number -5, while 2n ** 64n does not fit and becomes undefined.
        if (JS::BigIntFits(value.toBigInt(), &number)) target.AddNumber(number);
        else target.AddUndefined();
    } else if (value.isObject()) {
        JS::RootedObject object(cx, &value.toObject());
        // The unwrap can yield null; then the array-buffer and native-class checks are skipped and
        // the object falls through to the array or JS-value path.
        JSObject* pUnwrapped = js::CheckedUnwrapStatic(object);
        if (JS::IsCallable(object)) {
            // A native function that was handed to script earlier comes back as the same CFunction
            // rather than as a new wrapper.
            if (CFunction* pNative = GetNativeFunction(object)) {
                target.Append(new CArgumentFunction(pNative));
                return true;
            }
            // The function belongs to the environment of its own realm; class constructors (main realm)
            // to the calling environment.
            CJSScriptEnvironment* pOwner = pUnwrapped ? GetEnvironmentOf(pUnwrapped) : nullptr;
            if (!pOwner) pOwner = pEnvironment ? pEnvironment : GetCurrentEnvironment();
            // A function whose owning environment is gone becomes undefined instead of a function
            // that could not run.
            if (!pOwner || !pOwner->IsAlive()) {
                target.AddUndefined();
                return true;
            }
            Strong<CJSFunction> pFunction = Strong<CJSFunction>::Adopt(new CJSFunction(pOwner, object));
            target.Append(new CArgumentFunction(pFunction.Get()));
            return true;
        }
        if (pUnwrapped && JS::IsArrayBufferObject(pUnwrapped)) {
            JS::AutoCheckCannotGC nogc;
            bool bShared = false;
            size_t length = JS::GetArrayBufferByteLength(pUnwrapped);
            // A zero-length buffer is passed on as null data with length 0.
            const uint8_t* pData = length ? JS::GetArrayBufferData(pUnwrapped, &bShared, nogc) : nullptr;
            target.AddBytes(pData, length);
            return true;
        }
        if (pUnwrapped && CJSScriptingClass::IsOurs(JS::GetClass(pUnwrapped))) {
            CJSReferenceable* pLink = CJSReferenceable::From(pUnwrapped);
            // A class prototype has no native object: it converts like an object without a link.
            if (!pLink || !pLink->GetNative()) {
                target.AddUndefined();
                return true;
            }
            pLink->Hold();
            target.Append(Reflection::ToArgument(pLink->GetNative(), m_pScripting));
            return true;
        }
        bool bArray = false;
        // The array check itself can fail; its pending error is then propagated.
        if (!JS::IsArrayObject(cx, object, &bArray)) return false;
        if (bArray) {
            uint32_t length = 0;
            if (!JS::GetArrayLength(cx, object, &length)) return false;
            // Elements are read one by one and converted with the same environment; holes read as
            // undefined.
            Strong<CArgumentArray> pArray = Strong<CArgumentArray>::Adopt(new CArgumentArray(length));
            JS::RootedValue element(cx);
            for (uint32_t i = 0; i < length; ++i) {
                if (!JS_GetElement(cx, object, i, &element)) return false;
                if (!AddJSValue(*pArray, pEnvironment, element, depth + 1)) return false;
            }
            // Detach hands the array's reference over to target.
            target.Append(pArray.Detach());
            return true;
        }
        // Any other object, plain objects included, is kept as a reference to the JS object and
        // not copied into a map. A map converted by GetJSValue therefore does not come back as a
        // map.
        target.Append(new CArgumentJSValue(this, object));
    } else {
        target.AddUndefined();
    }
    return true;
}

} // namespace Tessera3D
