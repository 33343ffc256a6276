#pragma once
// Interfaces of native objects: any object, callables and streams.
#include "Interfaces/InterfaceImpl.h"

namespace Tessera3D {
namespace Interfaces {

class CBaseObjectImpl final : public CUnknownImpl<CBaseObjectImpl, IBaseObject> {
public:
    // The object's one interface (kept in the object, holding a reference). With bAdopt the
    // interface takes over the caller's reference instead of adding one.
    CBaseObjectImpl(CBaseObject* pObject, bool bAdopt);
    // A view of an object that is being destroyed: no reference, not kept in the object.
    static CBaseObjectImpl* ForDyingObject(CBaseObject* pObject);
    ~CBaseObjectImpl();

    CBaseObject* GetObject() const { return m_pObject; }
    // The object for uses that take a reference to it: none for a dying object, which must not be
    // revived (a value or result made from it would free it a second time).
    CBaseObject* GetLivingObject() const { return m_bOwning ? m_pObject : nullptr; }

    Result GetInterface(const tUUID& id, void** out) override;
    Result SetPrivate(void* data) override;
    void* GetPrivate() override { return m_pObject->GetModuleData(); }
    Result IsA(IReflectedClass* cls) override;
    Result AddDestructor(DestructorCallback callback, void* user) override;
    Result AssignClass(IReflectedClass* cls) override;
    Result GetReflectedClass(IReflectedClass** out) override;

private:
    CBaseObjectImpl() = default;

    CBaseObject* m_pObject = nullptr;
    bool m_bOwning = false;
};

class CFunctionImpl final : public CUnknownImpl<CFunctionImpl, IFunction> {
public:
    explicit CFunctionImpl(CFunction* pFunction) : m_pFunction(pFunction) {}
    ~CFunctionImpl() { UnlistCFunctionImpl(m_pFunction.Get(), this); }

    CFunction* GetFunction() const { return m_pFunction.Get(); }

    Result GetInterface(const tUUID& id, void** out) override;
    Result Call(IArray* arguments, IArray* results) override;

private:
    Strong<CFunction> m_pFunction;
};

class CStreamImpl final : public CUnknownImpl<CStreamImpl, IStream> {
public:
    explicit CStreamImpl(Stream* pStream) : m_pStream(pStream) {}
    ~CStreamImpl() { UnlistCStreamImpl(m_pStream.Get(), this); }

    Stream* GetStream() const { return m_pStream.Get(); }

    Result GetInterface(const tUUID& id, void** out) override;

private:
    Strong<Stream> m_pStream;
};

} // namespace Interfaces
} // namespace Tessera3D
