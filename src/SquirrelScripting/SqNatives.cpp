/*
 * Implements the native closures through which Squirrel scripts reach reflected functions,
 * methods, constructors and properties, and wraps native function values as closures. Each closure
 * reads its free variables with FreePointer and finds its CSqScripting through the VM's shared
 * foreign pointer. It converts stack slots into CArguments and calls the Reflection layer. Results
 * return through PushArgument, and failures become Squirrel errors through throwError.
 * Constructors and clone hooks bind the instance at stack index 1 to the returned native object
 * through CSqScriptReference.
 */
#include "SqNatives.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Function.h"
#include "Engine/Invoke.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "SqObjects.h"
#include "SquirrelScripting/SquirrelScripting.h"

namespace Tessera3D {
namespace SqNatives {

using namespace Squirrel;

namespace {

// Every closure in this file recovers its CSqScripting this way, from the pointer stored as the
// VM's shared foreign pointer.
CSqScripting* VMOf(HVM vm) { return static_cast<CSqScripting*>(getSharedForeignPtr(vm)); }

void* FreePointer(HVM vm, Integer n) {
    UserPointer p = nullptr;
    // Reads free variable n of the running native closure as a user pointer and pops it again, so
    // the stack is left as found. It returns null when the variable cannot be fetched.
    if (succeeded(getNativeFreeVariable(vm, n))) {
        getUserPointer(vm, -1, &p);
        pop(vm, 1);
    }
    return p;
}

// Throwing null makes the VM report its ordinary missing-index error.
Integer ThrowNull(HVM vm) {
    pushNull(vm);
    return throwObject(vm);
}

// The string key at the stack index, or null.
const char* KeyOf(HVM vm, Integer index) {
    const char* key = nullptr;
    // An integer or any other non-string key gives null, which every caller treats as an unknown
    // property.
    if (getType(vm, index) != ObjectType::String || failed(getString(vm, index, &key))) return nullptr;
    return key;
}

// Returns how many values were pushed: 0 when the call produced no result, otherwise 1.
Integer PushResult(HVM vm, CSqScripting* pVM, const Reflection::tInvokeResult& result) {
    CArgument* pResult = result.GetResult();
    if (!pResult) return 0;
    pVM->PushArgument(pResult, vm);
    return 1;
}

// Converts `count` stack slots from `first`, calls the function and pushes its first result (or, for a
// constructor, binds the instance at index 1 to the object it returned).
Integer CallReflected(HVM vm, Integer first, Integer count, const ScriptFunction& function, void* pUser,
                      bool bConstructor, CBaseObject* pThis) {
    CSqScripting* pVM = VMOf(vm);
    // The count is clamped so that a negative value cannot become a huge size_t capacity.
    CArgumentArray arguments(count > 0 ? static_cast<size_t>(count) : 0);
    // Slot i is stack index first + i. For example, with first = 2 and three script arguments (top
    // = 4), count is 3 and indices 2, 3 and 4 are converted. A single slot that cannot be
    // converted aborts the whole call before Invoke runs.
    for (Integer i = 0; i < count; ++i) {
        CArgument* pArgument = pVM->CreateArgument(vm, first + i);
        if (!pArgument) return throwError(vm, "the argument cannot be converted");
        arguments.Append(pArgument);
    }
    Reflection::tInvokeResult result;
    // Invoke's error text becomes the message of the Squirrel exception.
    if (!Reflection::Invoke(pVM->GetScripting(), function, pUser, &arguments, pThis, result))
        return throwError(vm, result.m_Error.c_str());
    if (!bConstructor) return PushResult(vm, pVM, result);

    // A constructor's result must be a non-null object of a reflected class. Each failed check
    // throws its own message and leaves the instance unbound.
    CArgument* pResult = result.GetResult();
    if (!pResult) return throwError(vm, "Constructor didn't return anything");
    if (!pResult->IsObject()) return throwError(vm, "Constructor didn't return object");
    CBaseObject* pObject = pResult->ToObject();
    if (!pObject) return throwError(vm, "Constructor returned null");
    if (!pObject->GetReflectedClass()) return throwError(vm, "Class not part of reflection");
    // Nothing is pushed: the outcome is the binding placed on the instance at index 1.
    if (!CSqScriptReference::Bind(vm, 1, pObject, VMOf(vm))) return throwError(vm, "the object is not a class instance");
    return 0;
}

// This is the native object behind 'this' at index 1. It is null when that value is not a bound
// instance of a reflected class.
CBaseObject* ThisObject(HVM vm) { return CSqScriptReference::GetObject(vm, 1, VMOf(vm)); }

// Instances are shared by every resource that holds their object: a constructor or clone hook called
// again on a live one (through `constructor.call(instance, ...)`) would change it under the others.
bool IsBound(HVM vm) {
    UserPointer pUser = nullptr;
    // Bind sets the user pointer, so a freshly created instance has none and counts as unbound.
    return succeeded(getInstanceUp(vm, 1, &pUser, nullptr)) && pUser;
}

} // namespace

namespace {

// Tags the userdata that holds a function value.
const char kFunctionValueTag = 0;

// Only userdata whose type tag is the address of kFunctionValueTag is read as a CFunction pointer.
// Other userdata gives null.
CFunction* FunctionOfUserData(HVM vm, Integer index) {
    UserPointer pData = nullptr;
    TypeTag tag = nullptr;
    if (getType(vm, index) != ObjectType::UserData || failed(getUserData(vm, index, &pData, &tag)) ||
        tag != &kFunctionValueTag || !pData)
        return nullptr;
    return *static_cast<CFunction**>(pData);
}

// The function value a closure made by PushFunctionValue calls: its one free variable is a userdata
// holding the function, released with the userdata.
Integer CallFunctionValue(HVM vm) {
    CFunction* pFunction = nullptr;
    // Free variable 0 is the userdata that PushFunctionValue made.
    if (succeeded(getNativeFreeVariable(vm, 0))) {
        pFunction = FunctionOfUserData(vm, -1);
        pop(vm, 1);
    }
    // A closure whose free variable is missing or is foreign userdata returns nothing instead of
    // throwing.
    if (!pFunction) return 0;
    // The trampoline receives the CFunction as its user value. Script parameters start at index 2,
    // after 'this'.
    return CallReflected(vm, 2, getTop(vm) - 1, VMOf(vm)->GetFunctionTrampoline(), pFunction, false, nullptr);
}

Integer ReleaseFunctionValue(UserPointer pData, Integer) {
    // Runs when the userdata is collected and drops the reference that PushFunctionValue added.
    if (CFunction* pFunction = *static_cast<CFunction**>(pData)) pFunction->Release();
    return 1;
}

} // namespace

void PushFunctionValue(HVM vm, CFunction* pFunction) {
    // The userdata is pushed first, and newClosure then consumes it as free variable 0, leaving
    // only the closure on top.
    auto** ppFunction = static_cast<CFunction**>(newUserData(vm, sizeof(CFunction*)));
    *ppFunction = pFunction;
    // Balanced by ReleaseFunctionValue, so the function stays alive as long as the closure's
    // userdata does.
    pFunction->AddRef();
    setTypeTag(vm, -1, &kFunctionValueTag);
    setReleaseHook(vm, -1, ReleaseFunctionValue);
    newClosure(vm, CallFunctionValue, 1);
    setNativeClosureName(vm, -1, "function");
}

CFunction* GetFunctionValue(HVM vm, Integer index) {
    // Only native closures can hold the tagged userdata. Closures made by PushClosure hold a user
    // pointer at index 0 instead, so the tag check in FunctionOfUserData returns null for them.
    if (getType(vm, index) != ObjectType::NativeClosure) return nullptr;
    if (failed(getFreeVariable(vm, index, 0))) return nullptr;
    CFunction* pFunction = FunctionOfUserData(vm, -1);
    pop(vm, 1);
    return pFunction;
}

void PushClosure(HVM vm, NativeFunction pfn, const char* name, void* pFirst, void* pSecond, Integer paramCount,
                 const char* mask) {
    // Both free variables are always pushed, even when pSecond is null. StaticFunction, Method and
    // Constructor read index 0 as the ScriptFunction and index 1 as its user value; the accessors
    // read only index 0.
    pushUserPointer(vm, pFirst);
    pushUserPointer(vm, pSecond);
    newClosure(vm, pfn, 2);
    // The parameter check is set only when a mask is given, and paramCount then includes 'this'.
    if (mask) setParamsCheck(vm, paramCount, mask);
    setNativeClosureName(vm, -1, name ? name : "");
}

Integer StaticFunction(HVM vm) {
    const auto* pFunction = static_cast<const ScriptFunction*>(FreePointer(vm, 0));
    return CallReflected(vm, 2, getTop(vm) - 1, *pFunction, FreePointer(vm, 1), false, nullptr);
}

Integer Method(HVM vm) {
    const auto* pFunction = static_cast<const ScriptFunction*>(FreePointer(vm, 0));
    // Null gives no 'this'; anything that is not one of our instances gives none either, and the
    // method reports the missing 'this' itself.
    return CallReflected(vm, 2, getTop(vm) - 1, *pFunction, FreePointer(vm, 1), false, ThisObject(vm));
}

Integer Constructor(HVM vm) {
    const auto* pFunction = static_cast<const ScriptFunction*>(FreePointer(vm, 0));
    // Any 'this' that is not an instance is refused before native code runs, for example when the
    // constructor is called directly on another value.
    if (getType(vm, 1) != ObjectType::Instance) return throwError(vm, "the object is not a class instance");
    if (IsBound(vm)) return throwError(vm, "the instance is already constructed");
    return CallReflected(vm, 2, getTop(vm) - 1, *pFunction, FreePointer(vm, 1), true, nullptr);
}

Integer NamespaceGet(HVM vm) {
    const auto* pNamespace = static_cast<const ReflectedNamespace*>(FreePointer(vm, 0));
    const char* key = KeyOf(vm, 2);
    // Namespace properties have no object, so GetProperty and SetProperty below receive a null
    // 'this'.
    const ReflectedProperty* pProperty = key ? pNamespace->FindProperty(key) : nullptr;
    if (!pProperty) return ThrowNull(vm);
    Reflection::tInvokeResult result;
    if (!Reflection::GetProperty(VMOf(vm)->GetScripting(), *pProperty, nullptr, result))
        return throwError(vm, result.m_Error.c_str());
    return PushResult(vm, VMOf(vm), result);
}

Integer NamespaceSet(HVM vm) {
    const auto* pNamespace = static_cast<const ReflectedNamespace*>(FreePointer(vm, 0));
    const char* key = KeyOf(vm, 2);
    const ReflectedProperty* pProperty = key ? pNamespace->FindProperty(key) : nullptr;
    // A read-only property is refused in the same way as an unknown key, so the script sees a
    // write to it as a missing index.
    if (!pProperty || pProperty->IsReadOnly()) return ThrowNull(vm);
    // Adopt takes over the creation reference. A failed conversion passes null on to SetProperty
    // as it is.
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(VMOf(vm)->CreateArgument(vm, 3));
    Reflection::tInvokeResult result;
    if (!Reflection::SetProperty(VMOf(vm)->GetScripting(), *pProperty, nullptr, pValue.Get(), result))
        return throwError(vm, result.m_Error.c_str());
    return 0;
}

Integer ClassGet(HVM vm) {
    const auto* pClass = static_cast<const ReflectedClass*>(FreePointer(vm, 0));
    const char* key = KeyOf(vm, 2);
    const ReflectedProperty* pProperty = key ? pClass->FindProperty(key) : nullptr;
    if (!pProperty) return ThrowNull(vm);
    Reflection::tInvokeResult result;
    // ThisObject supplies the object, which is null when index 1 is not a bound instance.
    if (!Reflection::GetProperty(VMOf(vm)->GetScripting(), *pProperty, ThisObject(vm), result))
        return throwError(vm, result.m_Error.c_str());
    return PushResult(vm, VMOf(vm), result);
}

Integer ClassSet(HVM vm) {
    const auto* pClass = static_cast<const ReflectedClass*>(FreePointer(vm, 0));
    const char* key = KeyOf(vm, 2);
    const ReflectedProperty* pProperty = key ? pClass->FindProperty(key) : nullptr;
    if (!pProperty || pProperty->IsReadOnly()) return ThrowNull(vm);
    Strong<CArgument> pValue = Strong<CArgument>::Adopt(VMOf(vm)->CreateArgument(vm, 3));
    Reflection::tInvokeResult result;
    if (!Reflection::SetProperty(VMOf(vm)->GetScripting(), *pProperty, ThisObject(vm), pValue.Get(), result))
        return throwError(vm, result.m_Error.c_str());
    return 0;
}

Integer ClassTypeOf(HVM vm) {
    const auto* pClass = static_cast<const ReflectedClass*>(FreePointer(vm, 0));
    // The class name comes from the free variable, not from the instance that was asked.
    pushString(vm, pClass->GetName());
    return 1;
}

Integer ClassToString(HVM vm) {
    const auto* pClass = static_cast<const ReflectedClass*>(FreePointer(vm, 0));
    Reflection::tInvokeResult result;
    // The class's m_ToString hook is invoked with no arguments, using the instance's native object
    // as 'this'.
    if (!Reflection::Invoke(VMOf(vm)->GetScripting(), pClass->m_ToString.m_Function, pClass->m_ToString.m_pUser, nullptr,
                            ThisObject(vm), result))
        return throwError(vm, result.m_Error.c_str());
    // The VM needs a string from _tostring.
    CArgument* pResult = result.GetResult();
    // A missing or non-string result falls back to the class name, so every successful path pushes
    // a string.
    if (!pResult || !pResult->IsString()) {
        pushString(vm, pClass->GetName());
        return 1;
    }
    size_t length = 0;
    const char* text = pResult->ToString(&length);
    // The length is passed explicitly, so text containing zero bytes is kept whole.
    pushString(vm, text, static_cast<Integer>(length));
    return 1;
}

Integer ClassCloned(HVM vm) {
    const auto* pClass = static_cast<const ReflectedClass*>(FreePointer(vm, 0));
    // Index 1 is the new copy and index 2 is the instance being cloned.
    if (IsBound(vm)) return throwError(vm, "the instance is already constructed");
    // An unbound or foreign original gives a null pOriginal, which is still passed to the clone
    // hook as 'this'.
    CBaseObject* pOriginal = CSqScriptReference::GetObject(vm, 2, VMOf(vm));
    Reflection::tInvokeResult result;
    if (!Reflection::Invoke(VMOf(vm)->GetScripting(), pClass->m_Clone.m_Function, pClass->m_Clone.m_pUser, nullptr,
                            pOriginal, result))
        return throwError(vm, result.m_Error.c_str());
    CArgument* pResult = result.GetResult();
    CBaseObject* pObject = pResult && pResult->IsObject() ? pResult->ToObject() : nullptr;
    // A hook that returns nothing, or something that is not an object, is reported as the class
    // refusing to be cloned.
    if (!pObject) return throwError(vm, "instances of this class cannot be cloned");
    if (!pObject->GetReflectedClass()) return throwError(vm, "Class not part of reflection");
    // The copy is bound to the returned object in the same way as a constructor result.
    if (!CSqScriptReference::Bind(vm, 1, pObject, VMOf(vm))) return throwError(vm, "the object is not a class instance");
    return 0;
}

// Each of these two hooks only throws, for classes that must not be subclassed or copied.
Integer RefuseInheritance(HVM vm) { return throwError(vm, "this class cannot be inherited"); }

Integer RefuseCloning(HVM vm) { return throwError(vm, "instances of this class cannot be cloned"); }

} // namespace SqNatives
} // namespace Tessera3D
