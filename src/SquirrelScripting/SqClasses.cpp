// A Squirrel class for each reflected class: the refusals, constructor, hooks, metamethods and methods.
#include "Engine/ReflectedNamespace.h"
#include "SqNatives.h"
#include "SqObjects.h"
#include "SquirrelScripting/SquirrelScripting.h"

namespace Tessera3D {

using namespace Squirrel;

namespace {

// Registered below with AddUserData as the deleter for the slot that holds the class's record, so
// the record is released through that slot rather than by this file.
void DeleteRecord(void* pData) { delete static_cast<tSqClassRecord*>(pData); }

// Adds the closure on top of the stack to the class below it under the name.
void AddMember(HVM vm, const char* name) {
    // With [class, closure] on the stack: pushing the name gives [class, closure, name], copying
    // the closure gives [class, closure, name, closure], and removing the original leaves [class,
    // name, closure], the key/value order newSlot expects with the class at -3.
    pushString(vm, name);
    push(vm, -2);
    remove(vm, -3);
    newSlot(vm, -3, false);
}

} // namespace

// Recursion visits child namespaces after the namespace's own classes. A class that already has a
// Squirrel record is skipped, including a base DefineClass created early for a derived class. The
// first failure stops the walk.
bool CSqScripting::DefineClasses(ReflectedNamespace* pNamespace) {
    for (const auto& pClass : pNamespace->m_Classes) {
        if (pClass->HasUserData(SCRIPTING_VM_SQUIRREL)) continue;
        if (!DefineClass(pClass.get())) return false;
    }
    for (const auto& pChild : pNamespace->m_Namespaces)
        if (!DefineClasses(pChild.get())) return false;
    return true;
}

bool CSqScripting::DefineClass(ReflectedClass* pClass) {
    HVM vm = m_pVM;
    // Saved so every exit, failed or not, leaves the stack as it found it.
    const Integer top = getTop(vm);
    // The base must have its Squirrel class first, because newClass(vm, true) derives from the
    // class pushed just below it.
    if (ReflectedClass* pBase = pClass->GetBaseClass()) {
        // A base registered later (or in another namespace) is defined first.
        if (!pBase->HasUserData(SCRIPTING_VM_SQUIRREL) && !DefineClass(pBase)) return false;
        const auto* pBaseRecord = static_cast<const tSqClassRecord*>(pBase->GetUserData(SCRIPTING_VM_SQUIRREL));
        if (!pBaseRecord) return false;
        pBaseRecord->m_Class.Push(vm);
        if (failed(newClass(vm, true))) {
            setTop(vm, top);
            return false;
        }
    } else {
        // Without a base this call's result is not checked.
        newClass(vm, false);
    }
    // On failure the class just created is dropped by restoring the saved top.
    void** ppSlot = pClass->AddUserData(SCRIPTING_VM_SQUIRREL, DeleteRecord);
    if (!ppSlot) {
        setTop(vm, top);
        return false;
    }
    auto* pRecord = new tSqClassRecord;
    // The record keeps its own reference to the class on top, so the class outlives the setTop
    // below and can later be pushed again by PushObject and RegisterFunctions.
    pRecord->m_Class.Reset(m_pLink, vm, -1);
    *ppSlot = pRecord;
    // The record pointer doubles as the class's type tag; m_ClassTags collects each record used
    // this way.
    setTypeTag(vm, -1, pRecord);
    m_ClassTags.insert(pRecord);

    using namespace SqNatives;
    // _inherited is always installed. _cloned gets ClassCloned only when the reflected class has
    // m_Clone set, and RefuseCloning otherwise.
    PushClosure(vm, RefuseInheritance, "_inherited", pClass);
    AddMember(vm, "_inherited");
    if (pClass->m_Clone.IsSet()) PushClosure(vm, ClassCloned, "_cloned", pClass, nullptr, 2, "xx");
    else PushClosure(vm, RefuseCloning, "_cloned", pClass);
    AddMember(vm, "_cloned");
    // A constructor member exists only when the reflected class sets one.
    if (pClass->m_Constructor.IsSet()) {
        PushClosure(vm, Constructor, "constructor", &pClass->m_Constructor.m_Function, pClass->m_Constructor.m_pUser);
        AddMember(vm, "constructor");
    }
    if (pClass->m_ToString.IsSet()) {
        PushClosure(vm, ClassToString, "_tostring", pClass, nullptr, 1, "x");
        AddMember(vm, "_tostring");
    }
    PushClosure(vm, ClassTypeOf, "_typeof", pClass, nullptr, 1, "x");
    AddMember(vm, "_typeof");
    PushClosure(vm, ClassGet, "_get", pClass, nullptr, 2, "x.");
    AddMember(vm, "_get");
    PushClosure(vm, ClassSet, "_set", pClass, nullptr, 3, "x..");
    AddMember(vm, "_set");
    // Each reflected method becomes a class member under its function's name, bound to that
    // function and its user pointer.
    for (const auto& pMethod : pClass->m_Methods) {
        PushClosure(vm, Method, pMethod->m_Function.GetName(), &pMethod->m_Function, pMethod->m_pUser);
        AddMember(vm, pMethod->m_Function.GetName());
    }
    // One class object serves every resource.
    freezeClass(vm, -1);
    // Pops the class; it stays reachable through pRecord->m_Class.
    setTop(vm, top);
    return true;
}

// Expects the table to fill on top of the stack. The table gets a delegate with _get and _set
// bound to the namespace, then one slot per function, per class that has a Squirrel record, and
// per child namespace.
void CSqScripting::RegisterFunctions(HVM vm, ReflectedNamespace* pNamespace) {
    using namespace SqNatives;
    // Made absolute because every push below shifts relative indexes.
    const Integer table = toAbsoluteIndex(vm, -1);
    newTable(vm);
    pushString(vm, "_get");
    PushClosure(vm, NamespaceGet, "_get", pNamespace, nullptr, 2, "..");
    newSlot(vm, -3, false);
    pushString(vm, "_set");
    PushClosure(vm, NamespaceSet, "_set", pNamespace, nullptr, 3, "...");
    newSlot(vm, -3, false);
    setDelegate(vm, table);

    for (const auto& pFunction : pNamespace->m_Functions) {
        const char* name = pFunction->m_Function.GetName();
        pushString(vm, name);
        PushClosure(vm, StaticFunction, name, &pFunction->m_Function, pFunction->m_pUser);
        newSlot(vm, table, false);
    }
    for (const auto& pClass : pNamespace->m_Classes) {
        const auto* pRecord = static_cast<const tSqClassRecord*>(pClass->GetUserData(SCRIPTING_VM_SQUIRREL));
        // Classes without a record, such as ones whose definition failed, are left out.
        if (!pRecord) continue;
        pushString(vm, pClass->GetName());
        pRecord->m_Class.Push(vm);
        newSlot(vm, table, false);
    }
    for (const auto& pChild : pNamespace->m_Namespaces) {
        newTable(vm);
        RegisterFunctions(vm, pChild.get());
        // With the child table on top, pushing the alias and copying the table lets newSlot store
        // it under the alias and leave the child on top. It is then stored the same way under its
        // name and popped.
        if (const char* alias = pChild->GetAlias()) {
            pushString(vm, alias);
            push(vm, -2);
            newSlot(vm, table, false);
        }
        pushString(vm, pChild->GetName());
        push(vm, -2);
        newSlot(vm, table, false);
        pop(vm, 1);
    }
}

} // namespace Tessera3D
