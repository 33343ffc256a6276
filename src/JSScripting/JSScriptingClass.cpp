/*
 * Builds an engine class for each reflected class of the host's namespace tree and exposes the
 * classes, functions and properties on script objects. DefineClasses walks the tree and gives each
 * class a prototype chained to its base class's prototype, or to the runtime's root class. It then
 * fills the prototype with native functions that carry their descriptor in reserved slots.
 * DefineNamespace runs afterwards and puts the constructors, static functions, properties and
 * child namespaces on a target object. Each call lands in MethodGeneric or MethodConstruct, which
 * convert the arguments, invoke the reflected native and convert the result back. Sealed linked
 * objects reject new properties through MethodAddProperty, and every object of these classes is
 * finalised through MethodFinalise.
 */
#include "JSScriptingClass.h"

#include "Engine/Invoke.h"
#include "Engine/Scripting.h"

#include "JSReferenceable.h"

#include <cstdio>
#include <cstring>

namespace Tessera3D {

namespace {

constexpr const char* ROOT_CLASS_NAME = "Referenceable";

bool MethodAddProperty(JSContext* cx, JS::HandleObject obj, JS::HandleId id, JS::HandleValue value);
void MethodFinalise(JS::GCContext* gcx, JSObject* obj);

// Shared by every class record: membership of our classes is a comparison with this table.
const JSClassOps s_ClassOps = {
    MethodAddProperty, nullptr, nullptr, nullptr, nullptr, nullptr, MethodFinalise, nullptr, nullptr, nullptr,
};

// Registered as the user-data destructor in DefineClasses, so the reflected class deletes its
// engine class when that data is dropped.
void DestroyClass(void* pData) { delete static_cast<CJSScriptingClass*>(pData); }

// Gives a name for error messages on a best-effort basis. Any failure to read or encode 'name'
// clears the exception and yields an empty string, so reporting an error never fails itself.
std::string FunctionName(JSContext* cx, JS::HandleObject callee) {
    JS::RootedValue name(cx);
    std::string text;
    if (!JS_GetProperty(cx, callee, "name", &name) || !name.isString() || !EncodeUTF8(cx, name.toString(), text)) {
        JS_ClearPendingException(cx);
        text.clear();
    }
    return text;
}

// Converts every call argument; false with an exception pending.
bool ConvertArguments(CJSRuntime* pRuntime, const JS::CallArgs& args, CArgumentArray& arguments) {
    // Looked up once for all arguments, so every script function passed in is tied to the same
    // running environment.
    CJSScriptEnvironment* pEnvironment = pRuntime->GetCurrentEnvironment();
    for (unsigned i = 0; i < args.length(); ++i) {
        // Stops at the first failing argument, and the values appended before it stay in the
        // array.
        if (!pRuntime->AddJSValue(arguments, pEnvironment, args[i])) return false;
    }
    return true;
}

// The native object behind 'this' of a method call, or null. The script object is held again for the
// call (the method may keep the native object).
CBaseObject* GetThisNative(JSContext* cx, const JS::CallArgs& args) {
    if (!args.thisv().isObject()) return nullptr;
    // CheckedUnwrapStatic sees through a cross-compartment wrapper, so a 'this' from another
    // environment still reaches the object. It gives null when unwrapping is not allowed.
    JSObject* pObject = js::CheckedUnwrapStatic(&args.thisv().toObject());
    // The shared class-ops table tells our objects apart, so a plain script object fails here
    // before any link lookup.
    if (!pObject || !CJSScriptingClass::IsOurs(JS::GetClass(pObject))) return nullptr;
    CJSReferenceable* pLink = CJSReferenceable::From(pObject);
    if (!pLink || !pLink->GetNative()) return nullptr;
    pLink->Hold();
    return pLink->GetNative();
}

// Entry of every reflected function and accessor: the ScriptFunction and its private value are the
// function object's two reserved slots.
bool MethodGeneric(JSContext* cx, unsigned argc, JS::Value* vp, bool bThisCall) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return GuardNative(cx, [&]() -> bool {
        CJSRuntime* pRuntime = CJSRuntime::From(cx);
        JS::RootedObject callee(cx, &args.callee());
        // The slot stores a raw pointer, so this call relies on the reflected descriptor still
        // existing whenever the function runs.
        const auto* pFunction = static_cast<const ScriptFunction*>(js::GetFunctionNativeReserved(callee, 0).toPrivate());
        void* pUser = js::GetFunctionNativeReserved(callee, 1).toPrivate();

        CArgumentArray arguments(args.length());
        // Arguments are converted before the receiver is checked, so a conversion failure is
        // reported ahead of a wrong 'this'.
        if (!ConvertArguments(pRuntime, args, arguments)) return false;

        CBaseObject* pThis = nullptr;
        // Static namespace functions run with a null this. Only prototype members made with
        // bThisCall require one of our linked objects.
        if (bThisCall) {
            pThis = GetThisNative(cx, args);
            if (!pThis) {
                JS_ReportErrorUTF8(cx, "'%s' called on an object that does not implement interface %s.",
                                   FunctionName(cx, callee).c_str(), ROOT_CLASS_NAME);
                return false;
            }
        }

        // A counted reference for the call: when it goes and nobody else kept the object, the count
        // returns to zero and the script object is let go again.
        Strong<CBaseObject> pThisHeld(pThis);
        Reflection::tInvokeResult result;
        // When the native fails, an exception already pending (from a nested script) is kept. The
        // native's error text is reported only when nothing is pending and no stop is in progress.
        if (!Reflection::Invoke(pRuntime->GetScripting(), *pFunction, pUser, &arguments, pThis, result)) {
            // A nested script stopped for the time budget stops this one too.
            if (JS_IsExceptionPending(cx) || pRuntime->IsStopping()) return false;
            JS_ReportErrorUTF8(cx, "%s", result.m_Error.c_str());
            return false;
        }
        return pRuntime->SetJSReturnValue(result.GetResult(), args.rval());
    });
}

// These are the two natives a function object can carry, and MakeFunction picks one by bThisCall.
bool MethodFunctionStatic(JSContext* cx, unsigned argc, JS::Value* vp) { return MethodGeneric(cx, argc, vp, false); }
bool MethodFunctionThiscall(JSContext* cx, unsigned argc, JS::Value* vp) { return MethodGeneric(cx, argc, vp, true); }

// The reflected class's constructor for a fresh script object: runs the native constructor and links
// its object to the script object.
bool MethodConstructor(JSContext* cx, CJSScriptingClass* pClass, JS::HandleObject object, const JS::CallArgs& args,
                       bool bSubclass) {
    CJSRuntime* pRuntime = CJSRuntime::From(cx);
    ReflectedClass* pReflected = pClass->GetReflectedClass();
    // A reflected class without a constructor cannot be instantiated from script, even with 'new'.
    if (!pReflected->m_Constructor.IsSet()) {
        JS_ReportErrorASCII(cx, "Illegal constructor.");
        return false;
    }
    CArgumentArray arguments(args.length());
    if (!ConvertArguments(pRuntime, args, arguments)) return false;
    Reflection::tInvokeResult result;
    // The native constructor runs with no 'this' and must hand back the new native object as its
    // result.
    if (!Reflection::Invoke(pRuntime->GetScripting(), pReflected->m_Constructor.m_Function,
                            pReflected->m_Constructor.m_pUser, &arguments, nullptr, result)) {
        if (JS_IsExceptionPending(cx) || pRuntime->IsStopping()) return false;
        JS_ReportErrorUTF8(cx, "%s", result.m_Error.c_str());
        return false;
    }
    CArgument* pValue = result.GetResult();
    CBaseObject* pNative = pValue && pValue->IsObject() ? pValue->ToObject() : nullptr;
    // The engine class comes from the returned object's own reflected class, which may differ from
    // pClass, and the link is bound with that class.
    CJSScriptingClass* pNativeClass = pNative ? GetJSClass(pNative->GetReflectedClass()) : nullptr;
    if (!pNative || !pNative->GetReflectedClass() || !pNativeClass) {
        JS_ReportErrorASCII(cx, "Constructor failed!");
        return false;
    }
    // A null link leaves the script object unlinked, and the construction fails.
    CJSReferenceable* pLink = CJSReferenceable::Bind(pRuntime, object, pNative, pNativeClass);
    if (!pLink) {
        JS_ReportErrorASCII(cx, "CJSScriptingClass::Set returned null!");
        return false;
    }
    // Instances of script subclasses take new properties.
    if (bSubclass) pLink->SetSealed(false);
    return true;
}

// Constructor of every reflected class.
bool MethodConstruct(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    return GuardNative(cx, [&]() -> bool {
        JS::RootedObject callee(cx, &args.callee());
        JS::RootedValue prototype(cx);
        // The class is found through the callee's prototype link, not the callee itself, so this
        // one native serves every reflected constructor.
        if (!JS_GetProperty(cx, callee, "prototype", &prototype)) return false;
        JSObject* pPrototype = prototype.isObject() ? js::CheckedUnwrapStatic(&prototype.toObject()) : nullptr;
        CJSReferenceable* pProtoLink =
            pPrototype && CJSScriptingClass::IsOurs(JS::GetClass(pPrototype)) ? CJSReferenceable::From(pPrototype) : nullptr;
        CJSScriptingClass* pClass = pProtoLink ? pProtoLink->GetClass() : nullptr;
        // A prototype that is not one of our linked objects and a class without a construct
        // handler both get the same error.
        if (!pClass || !pClass->HasConstructHandler()) {
            JS_ReportErrorASCII(cx, "Illegal constructor.");
            return false;
        }
        // A plain call without 'new' reaches this native too, and only a real construction goes
        // on.
        if (!args.isConstructing()) {
            JS_ReportErrorUTF8(cx, "Constructor %s requires 'new'", pClass->GetName());
            return false;
        }
        JS::RootedObject newTarget(cx, &args.newTarget().toObject());
        JS::RootedObject unwrappedTarget(cx, js::CheckedUnwrapStatic(newTarget));
        // new.target differs from the callee only when a script class extends ours, as in class B
        // extends A {} and then new B(). Comparing after unwrapping lets a wrapped reference to
        // the same constructor count as a direct call.
        const bool bSubclass = unwrappedTarget != callee;
        // A new.target that could not be unwrapped is rejected along with subclassing of classes
        // that forbid it.
        if (bSubclass && (!pClass->AllowsSubclassing() || !unwrappedTarget)) {
            JS_ReportErrorASCII(cx, "Illegal constructor.");
            return false;
        }

        JS::RootedObject object(cx);
        if (!bSubclass) {
            JS::RootedObject proto(cx, pPrototype);
            object = JS_NewObjectWithGivenProto(cx, pClass->GetJSClass(), proto);
        } else {
            // A script subclass: the object is made in the subclass's realm with its prototype, since an
            // object's prototype must live in its own compartment.
            JSAutoRealm realm(cx, unwrappedTarget);
            JS::RootedValue subProto(cx);
            if (!JS_GetProperty(cx, unwrappedTarget, "prototype", &subProto)) return false;
            JS::RootedObject proto(cx);
            if (subProto.isObject()) {
                proto = &subProto.toObject();
            } else {
                // When the subclass's 'prototype' is not an object, our class prototype is used
                // instead, wrapped into the subclass's compartment.
                proto = pPrototype;
                if (!JS_WrapObject(cx, &proto)) return false;
            }
            object = JS_NewObjectWithGivenProto(cx, pClass->GetJSClass(), proto);
        }
        if (!object) return false;
        bool bImmutable = false;
        // Direct instances get an immutable prototype so script cannot swap it later, while
        // subclass instances keep a mutable one.
        if (!bSubclass && !JS_SetImmutablePrototype(cx, object, &bImmutable)) return false;
        if (!MethodConstructor(cx, pClass, object, args, bSubclass)) return false;
        JS::RootedValue result(cx, JS::ObjectValue(*object));
        // The object may have been made in the subclass's realm, so it is wrapped for the caller's
        // compartment before being returned.
        if (!JS_WrapValue(cx, &result)) return false;
        args.rval().set(result);
        return true;
    });
}

bool MethodAddProperty(JSContext* cx, JS::HandleObject obj, JS::HandleId id, JS::HandleValue value) {
    CJSReferenceable* pLink = CJSReferenceable::From(obj);
    // Only sealed linked objects refuse new properties. Unlinked objects, prototypes being filled
    // and subclass instances accept them.
    if (!pLink || !pLink->IsSealed()) return true;
    return GuardNative(cx, [&]() -> bool {
        JS::RootedValue key(cx);
        std::string name;
        // The key is needed only for the message. If it cannot become text, the exception is
        // cleared and the error shows an empty name.
        if (JS_IdToValue(cx, id, &key)) {
            JS::RootedString text(cx, JS::ToString(cx, key));
            if (!text || !EncodeUTF8(cx, text, name)) JS_ClearPendingException(cx);
        }
        JS_ReportErrorUTF8(cx, "can't define property \"%s\": Object is not extensible", name.c_str());
        return false;
    });
}

// Runs for every object of our classes, and JSCLASS_FOREGROUND_FINALIZE keeps it on the main
// thread.
void MethodFinalise(JS::GCContext* gcx, JSObject* obj) { CJSReferenceable::Finalise(obj); }

// A reflected function as a function object carrying its descriptor and private value.
JSFunction* MakeFunction(JSContext* cx, const ScriptFunction& function, void* pUser, bool bThisCall,
                         const char* name) {
    // A negative required count is clamped, so -1 gives a function length of 0.
    const int length = function.GetRequiredArgumentCount();
    JSFunction* pFunction = js::NewFunctionWithReserved(cx, bThisCall ? MethodFunctionThiscall : MethodFunctionStatic,
                                                        length < 0 ? 0 : static_cast<unsigned>(length), 0, name);
    if (!pFunction) return nullptr;
    JSObject* pObject = JS_GetFunctionObject(pFunction);
    // The const_cast only fits the descriptor into the private slot, and MethodGeneric reads it
    // back as const.
    js::SetFunctionNativeReserved(pObject, 0, JS::PrivateValue(const_cast<ScriptFunction*>(&function)));
    js::SetFunctionNativeReserved(pObject, 1, JS::PrivateValue(pUser));
    return pFunction;
}

bool RegisterJSFunction(JSContext* cx, JS::HandleObject target, const ReflectedFunction& function, bool bThisCall) {
    JS::RootedObject fn(cx, JS_GetFunctionObject(MakeFunction(cx, function.m_Function, function.m_pUser, bThisCall,
                                                              function.m_Function.GetName())));
    if (!fn) return false;
    // Methods are read-only so script cannot overwrite them, and they stay configurable and
    // non-enumerable because no other flag is passed.
    return JS_DefineProperty(cx, target, function.m_Function.GetName(), fn, JSPROP_READONLY);
}

bool RegisterJSProperty(JSContext* cx, JS::HandleObject target, const ReflectedProperty& property, bool bThisCall,
                        const char* name) {
    // Accessors are named "get x" and "set x" after the property they serve.
    const std::string getterName = std::string("get ") + name;
    JS::RootedObject getter(cx);
    JSFunction* pGetter = MakeFunction(cx, property.m_Getter, property.m_pUser, bThisCall, getterName.c_str());
    if (!pGetter) return false;
    getter = JS_GetFunctionObject(pGetter);
    JS::RootedObject setter(cx);
    // Without a setter callback the accessor gets no setter, so the property cannot be assigned
    // through it.
    if (property.m_Setter.HasCallback()) {
        const std::string setterName = std::string("set ") + name;
        JSFunction* pSetter = MakeFunction(cx, property.m_Setter, property.m_pUser, bThisCall, setterName.c_str());
        if (!pSetter) return false;
        setter = JS_GetFunctionObject(pSetter);
    }
    // Flags 0 leave the accessor non-enumerable and configurable.
    return JS_DefineProperty(cx, target, name, getter, setter, 0);
}

} // namespace

// Every class made here points at the shared s_ClassOps, so a pointer comparison decides
// membership.
bool CJSScriptingClass::IsOurs(const JSClass* pClass) { return pClass && pClass->cOps == &s_ClassOps; }

CJSScriptingClass* GetJSClass(const ReflectedClass* pClass) {
    // Returns the engine class that DefineClasses stored under this VM's user-data key, or null
    // for a class not yet defined.
    return pClass ? static_cast<CJSScriptingClass*>(pClass->GetUserData(SCRIPTING_VM_SPIDERMONKEY)) : nullptr;
}

CJSScriptingClass::CJSScriptingClass(CJSRuntime* pRuntime, const char* name, ReflectedClass* pReflected)
    : m_pRuntime(pRuntime), m_pRecord(std::make_unique<tJSClassRecord>()), m_pReflected(pReflected) {
    // The name is copied into the record, truncated to its buffer, so JSClass::name does not
    // depend on the caller's string.
    std::snprintf(m_pRecord->m_Name, sizeof(m_pRecord->m_Name), "%s", name ? name : "");
    m_pRecord->m_Class.name = m_pRecord->m_Name;
    m_pRecord->m_Class.flags = JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE;
    m_pRecord->m_Class.cOps = &s_ClassOps;
    m_pRuntime->AddClass(this);
}

CJSScriptingClass::~CJSScriptingClass() {
    if (!m_pRuntime) return; // the engine is gone, and with it every object of the class
    m_pRuntime->RemoveClass(this);
    if (m_pPrototype) {
        CJSReferenceable* pPrototype = m_pPrototype;
        m_pPrototype = nullptr;
        // The prototype dies with its last reference; its finaliser deletes the link. If the engine
        // object is already gone, nothing else will.
        if (!pPrototype->Destruct()) delete pPrototype;
    }
    m_pRuntime->DeferClassRecord(std::move(m_pRecord));
}

bool CJSScriptingClass::Initialise(CJSScriptingClass* pParent) {
    JSContext* cx = m_pRuntime->GetContext();
    // JS_InitClass needs an object to define the constructor on. A fresh plain holder keeps it off
    // every global, and DefineNamespace later reaches it through the prototype's 'constructor'.
    JS::RootedObject holder(cx, JS_NewPlainObject(cx));
    if (!holder) return false;
    JS::RootedObject parentProto(cx);
    // A parent without a linked prototype is an error, so base classes must be initialised first.
    if (pParent) {
        parentProto = pParent->m_pPrototype ? pParent->m_pPrototype->GetObject() : nullptr;
        if (!parentProto) {
            JS_ReportErrorASCII(cx, "no parent prototype");
            return false;
        }
    }
    JS::RootedObject prototype(cx, JS_InitClass(cx, holder, parentProto, &m_pRecord->m_Class, MethodConstruct, 0,
                                                nullptr, nullptr, nullptr, nullptr));
    if (!prototype) return false;
    // The prototype is linked with no native object, which lets MethodConstruct find the class
    // from any constructor's prototype.
    m_pPrototype = CJSReferenceable::Bind(m_pRuntime, prototype, nullptr, this);
    return m_pPrototype != nullptr;
}

bool DefineClasses(CJSRuntime* pRuntime, ReflectedNamespace* pNamespace) {
    JSContext* cx = pRuntime->GetContext();
    CScripting* pScripting = pRuntime->GetScripting();
    for (const auto& pReflected : pNamespace->m_Classes) {
        // Classes already carrying this VM's data are skipped, so a later call defines only
        // classes added since.
        if (pReflected->HasUserData(SCRIPTING_VM_SPIDERMONKEY)) continue;
        auto* pClass = new CJSScriptingClass(pRuntime, pReflected->GetName(), pReflected.get());
        // Once the slot is taken the reflected class owns pClass. Before that, a failure deletes
        // it right here.
        void** ppData = pReflected->AddUserData(SCRIPTING_VM_SPIDERMONKEY, DestroyClass);
        if (!ppData) {
            delete pClass;
            JS_ReportErrorASCII(cx, "too many script languages for class %s", pReflected->GetName());
            return false;
        }
        *ppData = pClass;
        // The base class must already be defined, earlier in this walk or by an earlier call,
        // otherwise GetJSClass gives null and definition stops.
        CJSScriptingClass* pParent = pReflected->GetBaseClass() ? GetJSClass(pReflected->GetBaseClass())
                                                                : pRuntime->GetRootClass();
        if (!pParent) {
            JS_ReportErrorASCII(cx, "no parent prototype");
            return false;
        }
        if (!pClass->Initialise(pParent)) return false;

        CJSReferenceable* pPrototype = pClass->GetPrototype();
        JS::RootedObject prototype(cx, pPrototype->GetObject());
        // Unsealed while members are added so MethodAddProperty lets them through, then sealed
        // again at the end.
        pPrototype->SetSealed(false);
        for (const auto& pMethod : pReflected->m_Methods) {
            if (!RegisterJSFunction(cx, prototype, *pMethod, true)) return false;
        }
        for (const auto& pProperty : pReflected->m_Properties) {
            if (!RegisterJSProperty(cx, prototype, *pProperty, true, pProperty->GetName())) return false;
        }
        // Vectors read and write their components by index as well.
        static const char* const s_Indices[] = {"0", "1", "2"};
        size_t indexCount = 0;
        // For example, a 3D vector also gets "0", "1" and "2" accessors that use the getters and
        // setters of x, y and z.
        if (pReflected.get() == pScripting->GetVector2DClass()) indexCount = 2;
        if (pReflected.get() == pScripting->GetVector3DClass()) indexCount = 3;
        static const char* const s_Components[] = {"x", "y", "z"};
        for (size_t i = 0; i < indexCount; ++i) {
            ReflectedProperty* pProperty = pReflected->FindProperty(s_Components[i]);
            // A component property the class lacks is skipped.
            if (pProperty && !RegisterJSProperty(cx, prototype, *pProperty, true, s_Indices[i])) return false;
        }
        pPrototype->SetSealed(true);
    }
    // Child namespaces come after the parent's classes, so a base class in a parent namespace is
    // defined before its children.
    for (const auto& pChild : pNamespace->m_Namespaces) {
        if (!DefineClasses(pRuntime, pChild.get())) return false;
    }
    return true;
}

bool DefineNamespace(CJSRuntime* pRuntime, ReflectedNamespace* pNamespace, JS::HandleObject target) {
    JSContext* cx = pRuntime->GetContext();
    for (const auto& pReflected : pNamespace->m_Classes) {
        CJSScriptingClass* pClass = GetJSClass(pReflected.get());
        // Classes without an engine class or prototype are left out instead of failing.
        if (!pClass || !pClass->GetPrototype()) continue;
        JS::RootedObject prototype(cx, pClass->GetPrototype()->GetObject());
        // The prototype is wrapped for the current realm, so the constructor read from it is a
        // wrapper when the target lives in another compartment.
        if (!prototype || !JS_WrapObject(cx, &prototype)) return false;
        JS::RootedValue constructor(cx);
        if (!JS_GetProperty(cx, prototype, "constructor", &constructor)) return false;
        // The constructor is defined writable and configurable but not enumerable.
        if (!JS_DefineProperty(cx, target, pReflected->GetName(), constructor, 0)) return false;
    }
    for (const auto& pFunction : pNamespace->m_Functions) {
        if (!RegisterJSFunction(cx, target, *pFunction, false)) return false;
    }
    for (const auto& pProperty : pNamespace->m_Properties) {
        if (!RegisterJSProperty(cx, target, *pProperty, false, pProperty->GetName())) return false;
    }
    for (const auto& pChild : pNamespace->m_Namespaces) {
        // Each child namespace is one plain object, defined enumerable under its name and again
        // under its alias if it has one.
        JS::RootedObject child(cx, JS_NewPlainObject(cx));
        if (!child) return false;
        if (!JS_DefineProperty(cx, target, pChild->GetName(), child, JSPROP_ENUMERATE)) return false;
        if (pChild->GetAlias() && !JS_DefineProperty(cx, target, pChild->GetAlias(), child, JSPROP_ENUMERATE))
            return false;
        if (!DefineNamespace(pRuntime, pChild.get(), child)) return false;
    }
    return true;
}

} // namespace Tessera3D
