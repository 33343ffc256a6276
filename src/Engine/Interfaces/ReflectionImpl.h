/*
 * Declares four thin views over engine objects: a namespace, a class, the scripting host and its
 * define handlers. Each answers its own interface ID. Detach nulls the view's pointer. After that,
 * methods report failure or RESULT_FALSE, names come back empty, and CollectGarbage quietly
 * succeeds. A destructor unlists its view from the engine object only while the view is still
 * attached, since a detached view has nothing left to unlist from.
 */
#pragma once
// Interfaces of the reflected tree and the host: namespaces, classes, the host itself and its table of
// constants. They point at their engine objects without a reference; when one of those goes away the
// interface is cut loose (Detach) and its methods find nothing.
#include "Interfaces/InterfaceImpl.h"

#include <unordered_set>

namespace Tessera3D {
namespace Interfaces {

// Holds the classes NewClass created under the module namespace. CReflectedClassImpl::Clear
// refuses any class not in this set.
std::unordered_set<const ReflectedClass*>& ModuleClasses();

class CReflectedNamespaceImpl final : public CUnknownImpl<CReflectedNamespaceImpl, IReflectedNamespace> {
public:
    // pScripting is kept so the view can locate the module namespace and pass the host on to child
    // views.
    CReflectedNamespaceImpl(CScripting* pScripting, ReflectedNamespace* pNamespace)
        : m_pScripting(pScripting), m_pNamespace(pNamespace) {}
    ~CReflectedNamespaceImpl() { if (m_pNamespace) UnlistCReflectedNamespaceImpl(m_pNamespace, this); }
    // After Detach, the destructor skips unlisting and every method sees a null namespace.
    void Detach() { m_pNamespace = nullptr; }

    Result GetInterface(const tUUID& id, void** out) override { return AnswerOwn(id, IID_IReflectedNamespace, out); }
    Result Clear() override;
    Result GetNamespace(const char* name, IReflectedNamespace** out) override;
    Result AddNamespace(const char* name, IReflectedNamespace** out) override;
    Result RegisterFunction(const char* name, const char* mask, NativeCallback callback, void* user) override;
    Result AddProperty(void* user, const char* name, uint8_t type, NativeCallback getter, NativeCallback setter) override;
    Result NewClass(IReflectedClass** out, const char* name, IReflectedClass* base) override;
    // Returns an empty string rather than null once detached.
    const char* GetName() override { return m_pNamespace ? m_pNamespace->GetName() : ""; }

private:
    // The host's module namespace or one below it.
    bool IsModuleNamespace() const;

    // This pointer is never detached; only the namespace pointer is cut.
    CScripting* m_pScripting;
    ReflectedNamespace* m_pNamespace;
};

class CReflectedClassImpl final : public CUnknownImpl<CReflectedClassImpl, IReflectedClass> {
public:
    explicit CReflectedClassImpl(ReflectedClass* pClass) : m_pClass(pClass) {}
    ~CReflectedClassImpl() { if (m_pClass) UnlistCReflectedClassImpl(m_pClass, this); }
    void Detach() { m_pClass = nullptr; }

    // Returns null once the view is detached.
    ReflectedClass* GetClass() const { return m_pClass; }

    Result GetInterface(const tUUID& id, void** out) override { return AnswerOwn(id, IID_IReflectedClass, out); }
    const char* GetName() override { return m_pClass ? m_pClass->GetName() : ""; }
    Result Clear() override;
    Result IsA(IReflectedClass* other) override;
    Result RegisterConstructor(const char* mask, NativeCallback callback, void* user) override;
    // The three hook registrations differ only in the member they fill and the name given to the
    // hook function.
    Result RegisterClone(NativeCallback callback, void* user) override { return SetHook(&ReflectedClass::m_Clone, "clone", callback, user); }
    Result RegisterMove(NativeCallback callback, void* user) override { return SetHook(&ReflectedClass::m_Move, "move", callback, user); }
    Result RegisterToString(NativeCallback callback, void* user) override {
        return SetHook(&ReflectedClass::m_ToString, "toString", callback, user);
    }
    Result RegisterFunction(const char* name, const char* mask, NativeCallback callback, void* user) override;
    Result AddProperty(void* user, const char* name, uint8_t type, NativeCallback getter, NativeCallback setter) override;

private:
    // pHook points to one ReflectedHook member of ReflectedClass, chosen by the caller.
    Result SetHook(ReflectedHook ReflectedClass::*pHook, const char* name, NativeCallback callback, void* user);

    ReflectedClass* m_pClass;
};

class CScriptingImpl final : public CUnknownImpl<CScriptingImpl, IScripting> {
public:
    explicit CScriptingImpl(CScripting* pScripting) : m_pScripting(pScripting) {}
    ~CScriptingImpl() { if (m_pScripting) UnlistCScriptingImpl(m_pScripting, this); }
    // Only this pointer is cut. Namespace views this host handed out keep their own copies of the
    // host pointer.
    void Detach() { m_pScripting = nullptr; }

    CScripting* GetScripting() const { return m_pScripting; }

    Result GetInterface(const tUUID& id, void** out) override { return AnswerOwn(id, IID_IScripting, out); }
    Result GetGlobal(IReflectedNamespace** out) override;
    Result CollectGarbage() override;
    Result GetDefineHandlers(IDefineHandlers** out) override;

private:
    CScripting* m_pScripting;
};

class CDefineHandlersImpl final : public CUnknownImpl<CDefineHandlersImpl, IDefineHandlers> {
public:
    explicit CDefineHandlersImpl(CDefineHandlers* pDefines) : m_pDefines(pDefines) {}
    ~CDefineHandlersImpl() { if (m_pDefines) UnlistCDefineHandlersImpl(m_pDefines, this); }
    // After Detach, both Define calls return RESULT_NOT_FOUND.
    void Detach() { m_pDefines = nullptr; }

    Result GetInterface(const tUUID& id, void** out) override { return AnswerOwn(id, IID_IDefineHandlers, out); }
    Result DefineSigned(const char* name, int32_t value) override;
    Result DefineUnsigned(const char* name, uint32_t value) override;

private:
    CDefineHandlers* m_pDefines;
};

} // namespace Interfaces
} // namespace Tessera3D
