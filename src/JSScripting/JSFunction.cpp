/*
 * Lets native code keep and call script functions, carries script objects as argument values, and
 * turns native CFunction objects into callable script functions. CJSFunction roots its function
 * object and registers itself with the runtime. Its Call converts the arguments to script values
 * inside the environment's global realm and converts the result back. CArgumentJSValue roots one
 * object and copies it as plain data, charging a budget shared across the whole copy. A native
 * function becomes a script function whose reserved slot points at a holder object; the holder
 * stores an AddRef'd CFunction, and the holder's finaliser releases it.
 */
#include "JSFunction.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "JSRuntime.h"

#include <string>

namespace Tessera3D {

CJSFunction::CJSFunction(CJSScriptEnvironment* pEnvironment, JSObject* pFunction)
    : m_pEnvironment(pEnvironment), m_Root(pEnvironment->GetRuntime(), pFunction),
      m_pRuntime(pEnvironment->GetRuntime()) {
    m_pRuntime->AddFunction(this);
}

CJSFunction::~CJSFunction() {
    // The runtime detaches every root before it is destroyed, so a root without a runtime means
    // m_pRuntime must not be touched.
    if (m_Root.GetRuntime()) m_pRuntime->RemoveFunction(this);
}

bool CJSFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult) {
    CJSScriptEnvironment* pEnvironment = m_pEnvironment.Get();
    if (!m_Root.GetRuntime() || !pEnvironment->IsAlive() || !m_Root.Get()) return false;
    JSContext* cx = m_pRuntime->GetContext();
    JS::RootedObject global(cx, pEnvironment->GetGlobalRoot()->Get());
    // The function object may belong to another compartment, so it is wrapped into this realm
    // before the call.
    JSAutoRealm realm(cx, global);

    JS::RootedValueVector values(cx);
    // JS_ReportOutOfMemory leaves a pending exception, which gives HandleError something to log.
    if (!values.resize(arguments.GetCount())) {
        JS_ReportOutOfMemory(cx);
        m_pRuntime->HandleError();
        return false;
    }
    for (size_t i = 0; i < arguments.GetCount(); ++i) {
        // A failed conversion drops the values already converted and logs the pending exception.
        if (!m_pRuntime->GetJSValue(arguments.Get(i), values[i])) {
            m_pRuntime->HandleError();
            return false;
        }
    }
    JS::RootedValue function(cx, JS::ObjectValue(*m_Root.Get()));
    if (!JS_WrapValue(cx, &function)) {
        m_pRuntime->HandleError();
        return false;
    }

    CJSRunScope run(m_pRuntime, pEnvironment);
    JS::RootedValue result(cx);
    if (!JS::Call(cx, JS::NullHandleValue, function, JS::HandleValueArray(values), &result)) {
        m_pRuntime->HandleError();
        return false;
    }
    // When pResult is null, the script's result is discarded.
    if (pResult && !m_pRuntime->AddJSValue(*pResult, pEnvironment, result)) {
        m_pRuntime->HandleError();
        return false;
    }
    return true;
}

CArgumentJSValue::CArgumentJSValue(CJSRuntime* pRuntime, JSObject* pObject)
    : CArgument(ARGUMENT_JSVALUE), m_Root(pRuntime, pObject) {}

CArgumentJSValue* CArgumentJSValue::Clone() const {
    // When the engine is gone, the clone is null rather than an empty value.
    if (!m_Root.GetRuntime() || !m_Root.Get()) return nullptr;
    return WithContext(new CArgumentJSValue(m_Root.GetRuntime(), m_Root.Get()));
}

CArgument* CArgumentJSValue::CopyAsData(unsigned depth, size_t& budget) const {
    constexpr size_t VALUE_COST = 16;
    CJSRuntime* pRuntime = GetRuntime();
    // Each object costs 16 plus the UTF-8 length of each key. For example, a budget of 100 and a
    // key "name" leave 100 - 16 - 4 = 80 for that key's value.
    if (!pRuntime || !GetObject() || depth > MAX_ARGUMENT_NESTING || budget < VALUE_COST) return nullptr;
    budget -= VALUE_COST;
    JSContext* cx = pRuntime->GetContext();
    JS::RootedObject object(cx, GetObject());
    JSAutoRealm realm(cx, object);
    // A getter or proxy trap that throws makes the value no data; its exception is not the caller's.
    auto fail = [cx]() -> CArgument* {
        JS_ClearPendingException(cx);
        return nullptr;
    };
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    if (!JS_Enumerate(cx, object, &ids)) return fail();
    Strong<CArgumentMap> pMap = Strong<CArgumentMap>::Adopt(new CArgumentMap(ids.length()));
    JS::RootedValue key(cx), value(cx);
    for (size_t i = 0; i < ids.length(); ++i) {
        if (!JS_IdToValue(cx, ids[i], &key)) return fail();
        JS::RootedString text(cx, JS::ToString(cx, key));
        if (!text) return fail();
        JS::UniqueChars name = JS_EncodeStringToUTF8(cx, text);
        if (!name) return fail();
        const std::string keyText(name.get());
        // Running out of budget raises no exception, so this returns directly instead of through
        // fail.
        if (keyText.size() > budget) return nullptr;
        budget -= keyText.size();
        if (!JS_GetPropertyById(cx, object, ids[i], &value)) return fail();
        CArgumentArray holder(1);
        // Each value is converted with no environment at depth + 1 and then copied as data with
        // the same shared budget.
        if (!pRuntime->AddJSValue(holder, nullptr, value, depth + 1)) return fail();
        CArgument* pData = holder.Get(0) ? holder.Get(0)->CopyAsData(depth + 1, budget) : nullptr;
        // A value with no data form makes the whole object yield null.
        if (!pData) return nullptr;
        pMap->Set(keyText, pData);
    }
    return pMap.Detach();
}

namespace {

// Holds the native function; its finaliser gives the reference back.
void FinaliseNativeFunction(JS::GCContext* gcx, JSObject* obj) {
    const JS::Value& slot = JS::GetReservedSlot(obj, 0);
    // Releases the reference taken by NewNativeFunctionObject. The slot stays undefined if it was
    // never filled.
    if (!slot.isUndefined()) static_cast<CFunction*>(slot.toPrivate())->Release();
}

const JSClassOps s_NativeFunctionOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, FinaliseNativeFunction, nullptr, nullptr, nullptr,
};

const JSClass s_NativeFunctionClass = {
    "NativeFunction", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &s_NativeFunctionOps, nullptr, nullptr, nullptr,
};

CFunction* HolderFunction(JSObject* pHolder) {
    // The class check stops a foreign object's reserved slot from being read as a CFunction.
    if (!pHolder || JS::GetClass(pHolder) != &s_NativeFunctionClass) return nullptr;
    const JS::Value& slot = JS::GetReservedSlot(pHolder, 0);
    return slot.isUndefined() ? nullptr : static_cast<CFunction*>(slot.toPrivate());
}

// Calls the native function with all arguments and returns its first result.
bool NativeFunctionTrampoline(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return GuardNative(cx, [&]() -> bool {
        CJSRuntime* pRuntime = CJSRuntime::From(cx);
        const JS::Value& holder = js::GetFunctionNativeReserved(&args.callee(), 0);
        Strong<CFunction> pFunction = holder.isObject() ? HolderFunction(&holder.toObject()) : nullptr;
        args.rval().setUndefined();
        // A holder with no function makes the call return undefined, not an error.
        if (!pFunction) return true;
        CArgumentArray arguments(args.length());
        CJSScriptEnvironment* pEnvironment = pRuntime->GetCurrentEnvironment();
        for (unsigned i = 0; i < args.length(); ++i) {
            if (!pRuntime->AddJSValue(arguments, pEnvironment, args[i])) return false;
        }
        CReturnValue result;
        // The native call's own result flag is ignored. Only a runtime stop becomes false, which
        // ends the script without a catchable exception.
        pFunction->Call(arguments, &result);
        if (pRuntime->IsStopping()) return false;
        return pRuntime->GetJSValue(result.GetReturnArgument(), args.rval());
    });
}

} // namespace

JSObject* NewNativeFunctionObject(JSContext* cx, CFunction* pFunction) {
    JS::RootedObject holder(cx, JS_NewObject(cx, &s_NativeFunctionClass));
    if (!holder) return nullptr;
    // The reference is taken before the slot is filled. If creating the function fails below, the
    // unreachable holder's finaliser gives it back.
    pFunction->AddRef();
    JS::SetReservedSlot(holder, 0, JS::PrivateValue(pFunction));
    JSFunction* pScriptFunction = js::NewFunctionWithReserved(cx, NativeFunctionTrampoline, 0, 0, nullptr);
    if (!pScriptFunction) return nullptr;
    JSObject* pObject = JS_GetFunctionObject(pScriptFunction);
    js::SetFunctionNativeReserved(pObject, 0, JS::ObjectValue(*holder));
    return pObject;
}

CFunction* GetNativeFunction(JSObject* pObject) {
    // Unwrapping lets a function reached through another environment's wrapper be recognised. The
    // trampoline check confirms that slot 0 holds one of our holders.
    JSObject* pUnwrapped = pObject ? js::CheckedUnwrapStatic(pObject) : nullptr;
    if (!pUnwrapped || !JS_IsNativeFunction(pUnwrapped, NativeFunctionTrampoline)) return nullptr;
    const JS::Value& holder = js::GetFunctionNativeReserved(pUnwrapped, 0);
    return holder.isObject() ? HolderFunction(&holder.toObject()) : nullptr;
}

} // namespace Tessera3D
