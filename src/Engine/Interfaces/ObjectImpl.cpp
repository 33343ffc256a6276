/*
 * Wraps engine objects, callables and streams in module-facing interfaces and calls modules back
 * when an object dies. Each CBaseObjectImpl built by the public constructor records itself in its
 * object. GetObjectInterface reuses that record with an added reference and builds a new view only
 * when none is recorded. The destructor removes the record before releasing the object.
 * AddDestructor attaches a CModuleDestructor as the object's user data. When that hook is
 * destroyed, it calls the module with a view from ForDyingObject, which neither holds nor records
 * the object. Every live hook sits in one process-wide set that ForEachModuleDestructor walks.
 */
#include "Interfaces/ObjectImpl.h"

#include "Engine/Reflection.h"
#include "Engine/ScriptStream.h"

#include <unordered_set>

namespace Tessera3D {
namespace Interfaces {

// IBaseObject

CBaseObjectImpl::CBaseObjectImpl(CBaseObject* pObject, bool bAdopt) : m_pObject(pObject), m_bOwning(true) {
    // Without bAdopt the view takes its own reference, which the destructor's Release balances.
    // NewPlainObject adopts the reference of the object it has just made instead.
    if (!bAdopt) m_pObject->AddRef();
    m_pObject->SetModuleInterface(this);
}

// The private default constructor leaves m_bOwning false, so the destructor neither releases the
// object nor touches its recorded interface.
CBaseObjectImpl* CBaseObjectImpl::ForDyingObject(CBaseObject* pObject) {
    auto* pImpl = new CBaseObjectImpl();
    pImpl->m_pObject = pObject;
    return pImpl;
}

CBaseObjectImpl::~CBaseObjectImpl() {
    if (!m_bOwning) return;
    // This is checked because a later interface may have replaced the record. Only a record
    // pointing at this view is cleared, so the object is not left pointing at a freed view.
    if (m_pObject->GetModuleInterface() == this) m_pObject->SetModuleInterface(nullptr);
    m_pObject->Release();
}

IBaseObject* GetObjectInterface(CBaseObject* pObject) {
    if (!pObject) return nullptr;
    // Reusing the recorded view keeps one shared interface per object. Either way the caller
    // receives a reference of its own.
    if (IBaseObject* pInterface = pObject->GetModuleInterface()) {
        pInterface->AddRef();
        return pInterface;
    }
    return new CBaseObjectImpl(pObject, false);
}

IBaseObject* NewPlainObject() { return new CBaseObjectImpl(new CBaseObject(), true); }

Result CBaseObjectImpl::GetInterface(const tUUID& id, void** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (id == IID_IBaseObject) return AnswerOwn(id, IID_IBaseObject, out);
    if (id == IID_IStream) {
        // IStream is answered only for a CScriptStream that currently has a stream. Any other
        // object, or a stream object without a stream, gets RESULT_NOT_FOUND.
        auto* pScriptStream = dynamic_cast<CScriptStream*>(m_pObject);
        Stream* pStream = pScriptStream ? pScriptStream->GetStream() : nullptr;
        if (!pStream) return RESULT_NOT_FOUND;
        *out = GetStreamInterface(pStream);
        return RESULT_OK;
    }
    return RESULT_NOT_FOUND;
}

Result CBaseObjectImpl::SetPrivate(void* data) {
    m_pObject->SetModuleData(data);
    return RESULT_OK;
}

Result CBaseObjectImpl::IsA(IReflectedClass* cls) {
    if (!cls) return RESULT_INVALID_ARGUMENT;
    ReflectedClass* pWanted = ClassOf(cls);
    ReflectedClass* pClass = m_pObject->GetReflectedClass();
    return pWanted && pClass && pClass->IsA(pWanted) ? RESULT_OK : RESULT_FALSE;
}

Result CBaseObjectImpl::AddDestructor(DestructorCallback callback, void* user) {
    if (!callback) return RESULT_INVALID_ARGUMENT;
    // Any existing user data refuses the hook, so this call gives an object at most one module
    // destructor.
    if (m_pObject->GetUserData()) return RESULT_NOT_SUPPORTED;
    auto* pHook = new CModuleDestructor(m_pObject, callback, user);
    // A hook the object will not take is deleted here, and the call fails with
    // RESULT_NOT_SUPPORTED.
    if (!m_pObject->AddUserData(pHook)) {
        delete pHook;
        return RESULT_NOT_SUPPORTED;
    }
    return RESULT_OK;
}

Result CBaseObjectImpl::AssignClass(IReflectedClass* cls) {
    if (!cls) return RESULT_INVALID_ARGUMENT;
    ReflectedClass* pClass = ClassOf(cls);
    if (!pClass) return RESULT_NOT_FOUND;
    m_pObject->SetReflectedClass(pClass);
    return RESULT_OK;
}

Result CBaseObjectImpl::GetReflectedClass(IReflectedClass** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    ReflectedClass* pClass = m_pObject->GetReflectedClass();
    *out = pClass ? GetClassInterface(pClass) : nullptr;
    return RESULT_OK;
}

// The destruction hook

static std::unordered_set<CModuleDestructor*>& LiveDestructors() {
    // The set is allocated once and never freed, so hooks destroyed during program exit can still
    // erase themselves from it.
    static auto* pSet = new std::unordered_set<CModuleDestructor*>();
    return *pSet;
}

CModuleDestructor::CModuleDestructor(CBaseObject* pObject, DestructorCallback pfnCallback, void* pUser)
    : m_pObject(pObject), m_pfnCallback(pfnCallback), m_pUser(pUser) {
    // A hook is listed from construction until its destructor, and that is the only window in
    // which ForEachModuleDestructor can see it.
    LiveDestructors().insert(this);
}

CModuleDestructor::~CModuleDestructor() {
    LiveDestructors().erase(this);
    if (!m_pfnCallback) return;
    // The object is already on its way out: the module gets a view without a reference.
    CBaseObjectImpl* pView = CBaseObjectImpl::ForDyingObject(m_pObject);
    // Destruction cannot fail; an exception the module lets escape is dropped here.
    try {
        m_pfnCallback(pView, m_pUser);
    } catch (...) {
    }
    // This releases the view made above. Because the view does not own the object, the dying
    // object is left untouched.
    pView->Release();
}

void ForEachModuleDestructor(void (*pfnVisit)(CModuleDestructor*, void*), void* pUser) {
    // The order is that of an unordered set, so it is unspecified. A visitor that creates or
    // destroys a hook changes the set while it is being walked.
    for (CModuleDestructor* pHook : LiveDestructors()) pfnVisit(pHook, pUser);
}

// IFunction

Result CFunctionImpl::GetInterface(const tUUID& id, void** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (id == IID_IFunction) return AnswerOwn(id, IID_IFunction, out);
    if (id == IID_IBaseObject) {
        *out = GetObjectInterface(m_pFunction.Get());
        return RESULT_OK;
    }
    return RESULT_NOT_FOUND;
}

Result CFunctionImpl::Call(IArray* arguments, IArray* results) {
    CArgumentArray none;
    // A null arguments pointer, or one ArrayOf cannot resolve, calls the function with the empty
    // local array.
    CArgumentArray* pArguments = arguments ? ArrayOf(arguments) : &none;
    if (!pArguments) pArguments = &none;
    // With no results array no return slot is passed, so return values are not collected.
    if (!results) return m_pFunction->Call(*pArguments, nullptr) ? RESULT_OK : RESULT_FAILED;
    CReturnValue values;
    if (!m_pFunction->Call(*pArguments, &values)) return RESULT_FAILED;
    // Return values go into results only when it resolves to an engine array. Otherwise they are
    // dropped, and the call still reports RESULT_OK.
    if (CArgumentArray* pResults = ArrayOf(results)) values.Move(pResults);
    return RESULT_OK;
}

// IStream

Result CStreamImpl::GetInterface(const tUUID& id, void** out) {
    if (!out) return RESULT_INVALID_ARGUMENT;
    if (id == IID_IStream) return AnswerOwn(id, IID_IStream, out);
    if (id == IID_IBaseObject) {
        *out = GetObjectInterface(m_pStream.Get());
        return RESULT_OK;
    }
    return RESULT_NOT_FOUND;
}

} // namespace Interfaces
} // namespace Tessera3D
