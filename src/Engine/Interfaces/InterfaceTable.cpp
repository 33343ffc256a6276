// One interface object per engine object: the tables behind the Get*Interface functions, and the
// clean-up when an engine object that interfaces point at without a reference goes away.
#include "Interfaces/InterfaceImpl.h"
#include "Interfaces/ObjectImpl.h"
#include "Interfaces/ReflectionImpl.h"
#include "Interfaces/ValueImpl.h"

#include <unordered_map>

namespace Tessera3D {
namespace Interfaces {

// Never destroyed: interfaces a module leaks may outlive static destruction at exit.
template <class TImpl>
std::unordered_map<const void*, TImpl*>& Table() {
    // Each TImpl instantiation has its own map keyed by the engine object's address. The
    // function-local static is built on first use, so the table exists whenever a Get*Interface
    // call first needs it.
    static auto* pTable = new std::unordered_map<const void*, TImpl*>();
    return *pTable;
}

template <class TImpl>
TImpl* Acquire(const void* pKey, TImpl* (*pfnMake)(const void*, void*), void* pContext) {
    // A hit gives the caller one more reference to the shared implementation. For example, asking
    // twice for the same CArgument returns one pointer with count 2.
    auto& table = Table<TImpl>();
    auto it = table.find(pKey);
    if (it != table.end()) {
        it->second->AddRef();
        return it->second;
    }
    // A miss builds the implementation with pfnMake and lists it; its count starts at 1, which is
    // the caller's reference. pContext is only passed on here, so it matters only for the first
    // request per key.
    TImpl* pImpl = pfnMake(pKey, pContext);
    table.emplace(pKey, pImpl);
    return pImpl;
}

template <class TImpl>
void Unlist(const void* pKey, TImpl* pImpl) {
    // Called from an implementation's destructor. The entry is erased only if it still names this
    // implementation. After Forget, a new engine object at a reused address can get a new
    // implementation, and the old one's late deletion must not drop the new entry.
    auto& table = Table<TImpl>();
    auto it = table.find(pKey);
    if (it != table.end() && it->second == pImpl) table.erase(it);
}

template <class TImpl>
void Forget(const void* pKey) {
    // Unlike Unlist, nothing is released here: the module still owns its references. The detached
    // implementation lives on until its last Release, and then its own Unlist finds no matching
    // entry.
    auto& table = Table<TImpl>();
    auto it = table.find(pKey);
    if (it == table.end()) return;
    it->second->Detach();
    table.erase(it);
}

// The engine-object kinds that hold a strong reference never go away under their interface; only the
// plain-pointer kinds need Forget.
#define INTERFACE_TABLE(TImpl, TEngine)                                                                              \
    void Unlist##TImpl(const void* pKey, TImpl* pImpl) { Unlist<TImpl>(pKey, pImpl); }

// Each line defines one Unlist function declared in InterfaceImpl.h, forwarding to the Unlist
// template for that implementation type.
INTERFACE_TABLE(CArgumentImpl, CArgument)
INTERFACE_TABLE(CArrayImpl, CArgumentArray)
INTERFACE_TABLE(CDictionaryImpl, CArgumentMap)
INTERFACE_TABLE(CFunctionImpl, CFunction)
INTERFACE_TABLE(CStreamImpl, Stream)
INTERFACE_TABLE(CReflectedNamespaceImpl, ReflectedNamespace)
INTERFACE_TABLE(CReflectedClassImpl, ReflectedClass)
INTERFACE_TABLE(CScriptingImpl, CScripting)
INTERFACE_TABLE(CDefineHandlersImpl, CDefineHandlers)
#undef INTERFACE_TABLE

IArgument* GetArgumentInterface(CArgument* pValue) {
    // The null check means no table ever holds a null key, and a null engine object yields a null
    // interface.
    if (!pValue) return nullptr;
    return Acquire<CArgumentImpl>(pValue, [](const void* p, void*) {
        return new CArgumentImpl(static_cast<CArgument*>(const_cast<void*>(p)));
    }, nullptr);
}

IArray* GetArrayInterface(CArgumentArray* pArray) {
    if (!pArray) return nullptr;
    return Acquire<CArrayImpl>(pArray, [](const void* p, void*) {
        return new CArrayImpl(static_cast<CArgumentArray*>(const_cast<void*>(p)));
    }, nullptr);
}

IDictionary* GetDictionaryInterface(CArgumentMap* pMap) {
    if (!pMap) return nullptr;
    return Acquire<CDictionaryImpl>(pMap, [](const void* p, void*) {
        return new CDictionaryImpl(static_cast<CArgumentMap*>(const_cast<void*>(p)));
    }, nullptr);
}

IFunction* GetFunctionInterface(CFunction* pFunction) {
    if (!pFunction) return nullptr;
    return Acquire<CFunctionImpl>(pFunction, [](const void* p, void*) {
        return new CFunctionImpl(static_cast<CFunction*>(const_cast<void*>(p)));
    }, nullptr);
}

IStream* GetStreamInterface(Stream* pStream) {
    if (!pStream) return nullptr;
    return Acquire<CStreamImpl>(pStream, [](const void* p, void*) {
        return new CStreamImpl(static_cast<Stream*>(const_cast<void*>(p)));
    }, nullptr);
}

// pScripting reaches only a newly built namespace implementation. A later request for the same
// namespace returns the existing one whatever host it names.
IReflectedNamespace* GetNamespaceInterface(CScripting* pScripting, ReflectedNamespace* pNamespace) {
    if (!pNamespace) return nullptr;
    return Acquire<CReflectedNamespaceImpl>(pNamespace, [](const void* p, void* pContext) {
        return new CReflectedNamespaceImpl(static_cast<CScripting*>(pContext),
                                           static_cast<ReflectedNamespace*>(const_cast<void*>(p)));
    }, pScripting);
}

IReflectedClass* GetClassInterface(ReflectedClass* pClass) {
    if (!pClass) return nullptr;
    return Acquire<CReflectedClassImpl>(pClass, [](const void* p, void*) {
        return new CReflectedClassImpl(static_cast<ReflectedClass*>(const_cast<void*>(p)));
    }, nullptr);
}

IScripting* GetScriptingInterface(CScripting* pScripting) {
    if (!pScripting) return nullptr;
    return Acquire<CScriptingImpl>(pScripting, [](const void* p, void*) {
        return new CScriptingImpl(static_cast<CScripting*>(const_cast<void*>(p)));
    }, nullptr);
}

IDefineHandlers* GetDefineHandlersInterface(CDefineHandlers* pDefines) {
    if (!pDefines) return nullptr;
    return Acquire<CDefineHandlersImpl>(pDefines, [](const void* p, void*) {
        return new CDefineHandlersImpl(static_cast<CDefineHandlers*>(const_cast<void*>(p)));
    }, nullptr);
}

} // namespace Interfaces

// The caller passes only an address, so every table that holds plain pointers is tried; those
// without that key are left alone.
void ForgetModuleInterfaces(const void* pEngineObject) {
    using namespace Interfaces;
    Forget<CReflectedNamespaceImpl>(pEngineObject);
    Forget<CReflectedClassImpl>(pEngineObject);
    // The address is also erased from ModuleClasses(), whichever kind of engine object it is.
    ModuleClasses().erase(static_cast<const ReflectedClass*>(pEngineObject));
    Forget<CScriptingImpl>(pEngineObject);
    Forget<CDefineHandlersImpl>(pEngineObject);
}

} // namespace Tessera3D
