#include "JSReferenceable.h"

#include "Engine/BaseObject.h"

#include "JSScriptingClass.h"

namespace Tessera3D {

size_t CJSReferenceable::m_iUserDataCount = 0;

CJSReferenceable::CJSReferenceable(CJSRuntime* pRuntime, CBaseObject* pNative, JSObject* pObject,
                                   CJSScriptingClass* pClass)
    : m_pRuntime(pRuntime), m_pNative(pNative), m_pObject(nullptr), m_pClass(pClass) {
    ++m_iUserDataCount;
    m_pRuntime->AddReferenceable(this);
    Attach(pObject);
}

CJSReferenceable::~CJSReferenceable() {
    --m_iUserDataCount;
    // A native object destroyed while its script object lives on (an element removed from the world):
    // the script object must not find this link any more.
    JSObject* pObject = m_pRuntime ? GetObject() : nullptr;
    if (pObject) JS::SetReservedSlot(pObject, 0, JS::UndefinedValue());
    m_pStrong.reset();
    if (m_pRuntime) m_pRuntime->RemoveReferenceable(this);
}

void CJSReferenceable::Attach(JSObject* pObject) {
    m_pObject = pObject;
    m_bFinalised = false;
    JS::SetReservedSlot(pObject, 0, JS::PrivateValue(this));
    if (m_pStrong) m_pStrong->Set(pObject);
    else m_pStrong = std::make_unique<CJSRoot>(m_pRuntime, pObject);
}

bool CJSReferenceable::Destruct() {
    if (m_pStrong) m_pStrong->Reset();
    return !m_bFinalised && m_pRuntime != nullptr;
}

void CJSReferenceable::Hold() {
    if (!m_pNative || !m_pRuntime || !m_pStrong || m_pStrong->Get()) return;
    if (JSObject* pObject = GetObject()) m_pStrong->Set(pObject);
}

JSObject* CJSReferenceable::GetObject() const {
    if (JSObject* pRooted = m_pStrong ? m_pStrong->Get() : nullptr) return pRooted;
    return m_bFinalised ? nullptr : m_pObject;
}

CJSReferenceable* CJSReferenceable::From(JSObject* pObject) {
    if (!pObject || !CJSScriptingClass::IsOurs(JS::GetClass(pObject))) return nullptr;
    const JS::Value& slot = JS::GetReservedSlot(pObject, 0);
    return slot.isUndefined() ? nullptr : static_cast<CJSReferenceable*>(slot.toPrivate());
}

CJSReferenceable* CJSReferenceable::Bind(CJSRuntime* pRuntime, JSObject* pObject, CBaseObject* pNative,
                                         CJSScriptingClass* pClass) {
    if (pNative && pNative->GetJSScriptReference()) return nullptr;
    auto* pLink = new CJSReferenceable(pRuntime, pNative, pObject, pClass);
    if (pNative) pNative->AddJSScriptReference(pLink);
    return pLink;
}

JSObject* CJSReferenceable::Get(CJSRuntime* pRuntime, CBaseObject* pNative) {
    if (!pNative) return nullptr;
    JSContext* cx = pRuntime->GetContext();
    auto* pLink = static_cast<CJSReferenceable*>(pNative->GetJSScriptReference());
    if (pLink && pLink->m_pRuntime != pRuntime) return nullptr; // linked to an engine that is gone
    if (pLink) {
        if (JSObject* pObject = pLink->GetObject()) {
            // The native object is in use again: its script object is held again.
            if (!pLink->m_pStrong->Get()) pLink->m_pStrong->Set(pObject);
            return pObject;
        }
    }
    CJSScriptingClass* pClass = pLink ? pLink->m_pClass : GetJSClass(pNative->GetReflectedClass());
    if (!pClass || !pClass->GetPrototype()) return nullptr;
    JSAutoRealm realm(cx, pRuntime->GetMainGlobal());
    JS::RootedObject prototype(cx, pClass->GetPrototype()->GetObject());
    JS::RootedObject object(cx);
    for (int attempt = 0; attempt < 10 && !object; ++attempt) {
        object = JS_NewObjectWithGivenProto(cx, pClass->GetJSClass(), prototype);
        if (!object) JS_ClearPendingException(cx);
    }
    if (!object) return nullptr;
    // The one script object of a native object is seen by every environment: none may swap its prototype.
    bool bImmutable = false;
    if (!JS_SetImmutablePrototype(cx, object, &bImmutable) || !bImmutable) JS_ClearPendingException(cx);
    if (pLink) {
        // The previous script object was finalised while native code still held the object.
        pLink->Attach(object);
        return object;
    }
    return Bind(pRuntime, object, pNative, pClass) ? object.get() : nullptr;
}

void CJSReferenceable::UpdateWeakPointer(JSTracer* trc) {
    if (m_pObject && !m_bFinalised) JS_UpdateWeakPointerAfterGCUnbarriered(trc, &m_pObject);
}

void CJSReferenceable::Finalise(JSObject* pObject) {
    const JS::Value& slot = JS::GetReservedSlot(pObject, 0);
    if (slot.isUndefined()) return;
    auto* pLink = static_cast<CJSReferenceable*>(slot.toPrivate());
    pLink->m_pObject = nullptr;
    pLink->m_bFinalised = true;
    if (pLink->m_pStrong) pLink->m_pStrong->Reset();
    CBaseObject* pNative = pLink->m_pNative;
    if (!pNative) {
        delete pLink;
        return;
    }
    // Both sides have let go: the native object ends now (its destructor deletes the link). If native
    // code took a new reference meanwhile, the link stays and makes a new script object on next use.
    if (pNative->GetRefCount() == 0) pNative->Obliterate();
}

} // namespace Tessera3D
