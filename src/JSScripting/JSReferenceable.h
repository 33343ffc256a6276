#pragma once
// The link between one native object and its one JavaScript object. While the native object lives,
// a persistent root keeps the script object alive; when the native object's last reference goes,
// the root is dropped and the native object waits for the engine to finalise the script object.
#include "Engine/UserData.h"

#include "JSRuntime.h"

namespace Tessera3D {

class CBaseObject;
class CJSScriptingClass;

class CJSReferenceable : public IUserData {
public:
    // pNative is null for a class prototype.
    CJSReferenceable(CJSRuntime* pRuntime, CBaseObject* pNative, JSObject* pObject, CJSScriptingClass* pClass);
    ~CJSReferenceable() override;

    // Drops the strong root; true while the script object has not been finalised (the native object
    // must then wait for the finaliser).
    bool Destruct() override;

    // The script object of a native object, made on first need in the main realm; null when the
    // object's class is unknown to the engine. The native object's class decides the script class.
    static JSObject* Get(CJSRuntime* pRuntime, CBaseObject* pNative);
    // The link stored in a script object of one of our classes, or null.
    static CJSReferenceable* From(JSObject* pObject);
    // Links a fresh script object to the native object; null when the native object already has a
    // script object.
    static CJSReferenceable* Bind(CJSRuntime* pRuntime, JSObject* pObject, CBaseObject* pNative,
                                  CJSScriptingClass* pClass);

    // Native code is being handed the object (as an argument or 'this'): hold the script object again
    // until the native object's count returns to zero, which the caller's own reference guarantees.
    void Hold();

    // The current script object (follows moves), or null once finalised.
    JSObject* GetObject() const;
    CBaseObject* GetNative() const { return m_pNative; }
    CJSScriptingClass* GetClass() const { return m_pClass; }
    bool IsSealed() const { return m_bSealed; }
    void SetSealed(bool bSealed) { m_bSealed = bSealed; }

    // Engine callbacks.
    void UpdateWeakPointer(JSTracer* trc);
    static void Finalise(JSObject* pObject);
    // The engine is gone: every link forgets it.
    void Orphan() { m_pRuntime = nullptr; m_pObject = nullptr; m_bFinalised = true; }

    static size_t m_iUserDataCount;

private:
    void Attach(JSObject* pObject);

    CJSRuntime* m_pRuntime;
    CBaseObject* m_pNative;
    std::unique_ptr<CJSRoot> m_pStrong;
    JSObject* m_pObject;
    bool m_bSealed = true;
    bool m_bFinalised = false;
    CJSScriptingClass* m_pClass;
};

} // namespace Tessera3D
