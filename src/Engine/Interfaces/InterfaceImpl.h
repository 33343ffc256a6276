#pragma once
// The server side of the module interfaces: the implementation classes and the tables that tie one
// interface object to each engine object. Internal to the engine.
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/NativeState.h"
#include "Engine/References.h"
#include "Engine/ReflectedNamespace.h"
#include "Interfaces/InterfaceLifetime.h"

#include <Tessera3D/Interfaces.h>

#include <cstdint>

namespace Tessera3D {

class CScripting;
class CDefineHandlers;

namespace Interfaces {

// Counting and self-deletion shared by every implementation. The count is a plain integer: interfaces
// are used on the main thread only. Derived classes are final, so deleting the exact type is safe
// without a virtual destructor in the interface.
template <class TDerived, class TInterface>
class CUnknownImpl : public TInterface {
public:
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_RefCount); }
    uint32_t Release() override {
        const int32_t count = --m_RefCount;
        if (count <= 0 && !m_bOnStack) delete static_cast<TDerived*>(this);
        return count < 0 ? 0u : static_cast<uint32_t>(count);
    }

protected:
    // Answers the interface's own identifier; the caller adds related ones.
    Result AnswerOwn(const tUUID& id, const tUUID& own, void** out) {
        if (!out) return RESULT_INVALID_ARGUMENT;
        if (id != own) return RESULT_NOT_FOUND;
        AddRef();
        *out = static_cast<TInterface*>(this);
        return RESULT_OK;
    }

    int32_t m_RefCount = 1;
    // A call state lives on the caller's stack and is never deleted by Release.
    bool m_bOnStack = false;
};

// The interface object of an engine object, created on first request (count 1) or returned with one
// more reference. Each call hands the caller one reference.
IArgument* GetArgumentInterface(CArgument* pValue);
IArray* GetArrayInterface(CArgumentArray* pArray);
IDictionary* GetDictionaryInterface(CArgumentMap* pMap);
IFunction* GetFunctionInterface(CFunction* pFunction);
IStream* GetStreamInterface(Stream* pStream);
IBaseObject* GetObjectInterface(CBaseObject* pObject);
IReflectedNamespace* GetNamespaceInterface(CScripting* pScripting, ReflectedNamespace* pNamespace);
IReflectedClass* GetClassInterface(ReflectedClass* pClass);
IScripting* GetScriptingInterface(CScripting* pScripting);
IDefineHandlers* GetDefineHandlersInterface(CDefineHandlers* pDefines);
IArgumentFactory* NewArgumentFactory();
// A new plain native object; the interface holds its only reference.
IBaseObject* NewPlainObject();

// Each implementation leaves its table when it is deleted.
class CArgumentImpl;
class CArrayImpl;
class CDictionaryImpl;
class CFunctionImpl;
class CStreamImpl;
class CReflectedNamespaceImpl;
class CReflectedClassImpl;
class CScriptingImpl;
class CDefineHandlersImpl;
void UnlistCArgumentImpl(const void* pKey, CArgumentImpl* pImpl);
void UnlistCArrayImpl(const void* pKey, CArrayImpl* pImpl);
void UnlistCDictionaryImpl(const void* pKey, CDictionaryImpl* pImpl);
void UnlistCFunctionImpl(const void* pKey, CFunctionImpl* pImpl);
void UnlistCStreamImpl(const void* pKey, CStreamImpl* pImpl);
void UnlistCReflectedNamespaceImpl(const void* pKey, CReflectedNamespaceImpl* pImpl);
void UnlistCReflectedClassImpl(const void* pKey, CReflectedClassImpl* pImpl);
void UnlistCScriptingImpl(const void* pKey, CScriptingImpl* pImpl);
void UnlistCDefineHandlersImpl(const void* pKey, CDefineHandlersImpl* pImpl);

// The engine objects behind interfaces the server handed out (null for null).
CArgument* ArgumentOf(IArgument* pInterface);
CArgumentArray* ArrayOf(IArray* pInterface);
CBaseObject* ObjectOf(IBaseObject* pInterface);
Stream* StreamOf(IStream* pInterface);
CFunction* FunctionOf(IFunction* pInterface);
ReflectedClass* ClassOf(IReflectedClass* pInterface);
CScripting* ScriptingOf(IScripting* pInterface);

// Runs a module callback over a call state (the module branch of ScriptFunction::Call).
bool CallModuleCallback(CNativeState* pState, NativeCallback pfnCallback, int argumentCount, void* pUser);
// Installs CallModuleCallback as the engine's module call adapter.
void InstallModuleCallAdapter();

// A callable that runs a module callback: what IArgumentFactory::CreateFunction makes.
class CInlineFunction final : public CFunction {
public:
    CInlineFunction(CScripting* pScripting, NativeCallback pfnCallback, void* pUser);
    ~CInlineFunction() override;

    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;
    NativeCallback GetCallback() const { return m_pfnCallback; }
    // Disarms the function (its module's code is gone); calls fail from now on.
    void Withdraw() { m_pfnCallback = nullptr; }

private:
    CScripting* m_pScripting;
    NativeCallback m_pfnCallback;
    void* m_pUser;
};

// Every inline function and destruction hook alive, so that unloading a library can disarm those
// whose code lies in it.
class CModuleDestructor;
void ForEachInlineFunction(void (*pfnVisit)(CInlineFunction*, void*), void* pUser);
void ForEachModuleDestructor(void (*pfnVisit)(CModuleDestructor*, void*), void* pUser);

// The destruction hook IBaseObject::AddDestructor attaches (the object's user-data slot).
class CModuleDestructor final : public IUserData {
public:
    CModuleDestructor(CBaseObject* pObject, DestructorCallback pfnCallback, void* pUser);
    ~CModuleDestructor() override;

    DestructorCallback GetCallback() const { return m_pfnCallback; }
    void Withdraw() { m_pfnCallback = nullptr; }

private:
    CBaseObject* m_pObject;
    DestructorCallback m_pfnCallback;
    void* m_pUser;
};

} // namespace Interfaces

} // namespace Tessera3D
