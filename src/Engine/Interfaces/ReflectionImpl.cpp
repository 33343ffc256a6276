/*
 * Implements the module-facing views of the reflected tree, the scripting host and its constants
 * table by forwarding each call to the engine object the view points at. Methods check their
 * arguments first, then whether the view is still attached, and map the engine's bool results onto
 * Result codes. A namespace can be cleared only if it lies at or under the host's module namespace
 * and a CModuleRegistrationScope is active. A class can be cleared only if it is in ModuleClasses,
 * under the same scope rule. NewClass fills ModuleClasses when it creates a class inside such a
 * namespace.
 */
#include "Interfaces/ReflectionImpl.h"

#include "Engine/DefineHandlers.h"
#include "Engine/Log.h"
#include "Engine/ModuleInterface.h"
#include "Engine/Scripting.h"

#include <unordered_set>

namespace Tessera3D {
namespace Interfaces {

namespace {

// Depth-first search of pParent's subtree, in which pParent itself counts. For a tree modules,
// physics, joints, Contains(modules, joints) descends through physics and returns true, while
// Contains(physics, modules) returns false.
bool Contains(const ReflectedNamespace* pParent, const ReflectedNamespace* pWanted) {
    if (pParent == pWanted) return true;
    for (const auto& pChild : pParent->m_Namespaces) {
        if (Contains(pChild.get(), pWanted)) return true;
    }
    return false;
}

} // namespace

// Classes made below the module namespace: the only ones a module may clear (clearing one of the
// host's classes would free what the bindings keep for it while scripts use it).
std::unordered_set<const ReflectedClass*>& ModuleClasses() {
    // Allocated once and never freed, so the set stays usable during program exit.
    static auto* pSet = new std::unordered_set<const ReflectedClass*>();
    return *pSet;
}

bool CReflectedNamespaceImpl::IsModuleNamespace() const {
    // Returns false for a detached view, a view without a host, or a host with no module
    // namespace.
    ReflectedNamespace* pModules = m_pScripting ? m_pScripting->GetModuleNamespace() : nullptr;
    return m_pNamespace && pModules && Contains(pModules, m_pNamespace);
}

// IReflectedNamespace

Result CReflectedNamespaceImpl::Clear() {
    if (!m_pNamespace) return RESULT_NOT_FOUND;
    // Clearing the global namespace (or another of the host's) would free the classes the host and
    // every binding keep pointers to; modules may clear what lies below "module" only, and only while
    // they register, before any language has seen it.
    if (!IsModuleNamespace() || !CModuleRegistrationScope::IsActive()) return RESULT_NOT_SUPPORTED;
    m_pNamespace->Clear();
    return RESULT_OK;
}

Result CReflectedNamespaceImpl::GetNamespace(const char* name, IReflectedNamespace** out) {
    if (!name || !out) return RESULT_INVALID_ARGUMENT;
    ReflectedNamespace* pChild = m_pNamespace ? m_pNamespace->FindNamespace(name) : nullptr;
    if (!pChild) {
        // The message goes through SetError and *out is nulled, so the caller never keeps a stale
        // pointer.
        SetError("Namespace %s not found.", name);
        *out = nullptr;
        return RESULT_NOT_FOUND;
    }
    *out = GetNamespaceInterface(m_pScripting, pChild);
    return RESULT_OK;
}

Result CReflectedNamespaceImpl::AddNamespace(const char* name, IReflectedNamespace** out) {
    if (!name || !out) return RESULT_INVALID_ARGUMENT;
    if (!m_pNamespace) return RESULT_NOT_FOUND;
    *out = GetNamespaceInterface(m_pScripting, m_pNamespace->AddNamespace(name));
    return RESULT_OK;
}

Result CReflectedNamespaceImpl::RegisterFunction(const char* name, const char* mask, NativeCallback callback, void* user) {
    if (!name || !mask || !callback) return RESULT_INVALID_ARGUMENT;
    if (!m_pNamespace) return RESULT_NOT_CREATED;
    // The name, mask and callback are packed into one ScriptFunction, and user travels beside it.
    // A false result from the namespace becomes RESULT_NOT_CREATED.
    return m_pNamespace->RegisterFunction(ScriptFunction(name, mask, nullptr, callback), user) ? RESULT_OK : RESULT_NOT_CREATED;
}

Result CReflectedNamespaceImpl::AddProperty(void* user, const char* name, uint8_t type, NativeCallback getter,
                                            NativeCallback setter) {
    if (!name || !getter) return RESULT_INVALID_ARGUMENT;
    if (!m_pNamespace) return RESULT_NOT_CREATED;
    // Namespace accessors use an empty mask, whereas class accessors use "t". Without a setter, an
    // empty ScriptFunction is passed.
    const ScriptFunction get(name, "", nullptr, getter);
    const ScriptFunction set = setter ? ScriptFunction(name, "", nullptr, setter) : ScriptFunction();
    return m_pNamespace->AddProperty(user, name, type, get, set) ? RESULT_OK : RESULT_NOT_CREATED;
}

Result CReflectedNamespaceImpl::NewClass(IReflectedClass** out, const char* name, IReflectedClass* base) {
    if (!out || !name) return RESULT_INVALID_ARGUMENT;
    ReflectedClass* pBase = base ? ClassOf(base) : nullptr;
    // A base that was given but no longer resolves fails the call, instead of quietly making a
    // class with no base.
    if (!m_pNamespace || (base && !pBase)) {
        *out = nullptr;
        return RESULT_NOT_CREATED;
    }
    ReflectedClass* pClass = m_pNamespace->NewClass(name, pBase);
    // Only classes created inside the module namespace become clearable through
    // CReflectedClassImpl::Clear.
    if (pClass && IsModuleNamespace()) ModuleClasses().insert(pClass);
    *out = GetClassInterface(pClass);
    // The result follows *out: if GetClassInterface yields null, the call reports
    // RESULT_NOT_CREATED.
    return *out ? RESULT_OK : RESULT_NOT_CREATED;
}

// IReflectedClass

Result CReflectedClassImpl::Clear() {
    if (!m_pClass) return RESULT_NOT_FOUND;
    // Both conditions must hold: NewClass recorded the class under the module namespace, and
    // module registration is in progress.
    if (!ModuleClasses().count(m_pClass) || !CModuleRegistrationScope::IsActive()) return RESULT_NOT_SUPPORTED;
    m_pClass->Clear();
    return RESULT_OK;
}

Result CReflectedClassImpl::IsA(IReflectedClass* other) {
    if (!other) return RESULT_INVALID_ARGUMENT;
    ReflectedClass* pOther = ClassOf(other);
    // A detached view, or another class that no longer resolves, answers RESULT_FALSE rather than
    // an error.
    return m_pClass && pOther && m_pClass->IsA(pOther) ? RESULT_OK : RESULT_FALSE;
}

Result CReflectedClassImpl::RegisterConstructor(const char* mask, NativeCallback callback, void* user) {
    if (!mask || !callback) return RESULT_INVALID_ARGUMENT;
    if (!m_pClass) return RESULT_NOT_CREATED;
    // The constructor is named after the class. The class's result is not checked, so the call
    // reports RESULT_OK whenever the view is attached.
    m_pClass->RegisterConstructor(ScriptFunction(m_pClass->GetName(), mask, nullptr, callback), user);
    return RESULT_OK;
}

Result CReflectedClassImpl::SetHook(ReflectedHook ReflectedClass::*pHook, const char* name, NativeCallback callback,
                                    void* user) {
    if (!callback) return RESULT_INVALID_ARGUMENT;
    if (!m_pClass) return RESULT_NOT_CREATED;
    // pHook selects which member is filled, so RegisterClone, RegisterMove and RegisterToString
    // share this code. A second registration overwrites the first.
    ReflectedHook& hook = m_pClass->*pHook;
    hook.m_Function = ScriptFunction(name, "t", nullptr, callback);
    hook.m_pUser = user;
    return RESULT_OK;
}

Result CReflectedClassImpl::RegisterFunction(const char* name, const char* mask, NativeCallback callback, void* user) {
    if (!name || !mask || !callback) return RESULT_INVALID_ARGUMENT;
    if (!m_pClass) return RESULT_NOT_CREATED;
    return m_pClass->RegisterFunction(ScriptFunction(name, mask, nullptr, callback), user) ? RESULT_OK : RESULT_NOT_CREATED;
}

Result CReflectedClassImpl::AddProperty(void* user, const char* name, uint8_t type, NativeCallback getter,
                                        NativeCallback setter) {
    if (!name || !getter) return RESULT_INVALID_ARGUMENT;
    if (!m_pClass) return RESULT_NOT_CREATED;
    const ScriptFunction get(name, "t", nullptr, getter);
    const ScriptFunction set = setter ? ScriptFunction(name, "t", nullptr, setter) : ScriptFunction();
    return m_pClass->AddProperty(user, name, type, get, set) ? RESULT_OK : RESULT_NOT_CREATED;
}

// IScripting

Result CScriptingImpl::GetGlobal(IReflectedNamespace** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (!m_pScripting) return RESULT_NOT_FOUND;
    *out = GetNamespaceInterface(m_pScripting, &m_pScripting->m_Global);
    return RESULT_OK;
}

Result CScriptingImpl::CollectGarbage() {
    // A detached view does nothing and still reports RESULT_OK.
    if (m_pScripting) m_pScripting->CollectGarbage();
    return RESULT_OK;
}

Result CScriptingImpl::GetDefineHandlers(IDefineHandlers** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    CDefineHandlers* pDefines = m_pScripting ? m_pScripting->GetDefineHandlers() : nullptr;
    *out = pDefines ? GetDefineHandlersInterface(pDefines) : nullptr;
    // Reports RESULT_NOT_FOUND with *out null when the view is detached or the host has no define
    // handlers.
    return pDefines ? RESULT_OK : RESULT_NOT_FOUND;
}

// IDefineHandlers

Result CDefineHandlersImpl::DefineSigned(const char* name, int32_t value) {
    if (!name) return RESULT_INVALID_ARGUMENT;
    if (!m_pDefines) return RESULT_NOT_FOUND;
    // The argument type picks the Define overload, so signed and unsigned values reach the table
    // as different types.
    m_pDefines->Define(name, value);
    return RESULT_OK;
}

Result CDefineHandlersImpl::DefineUnsigned(const char* name, uint32_t value) {
    if (!name) return RESULT_INVALID_ARGUMENT;
    if (!m_pDefines) return RESULT_NOT_FOUND;
    m_pDefines->Define(name, value);
    return RESULT_OK;
}

} // namespace Interfaces
} // namespace Tessera3D
