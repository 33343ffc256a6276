#pragma once
// Checked down-casts of objects that scripts pass in, without RTTI: a binding whose code is built
// without it (the JavaScript wrappers) creates objects that reach the natives too, and dynamic_cast on
// such an object crashes. Each class that natives cast to declares its kind with TESSERA_OBJECT_KIND;
// a kind knows the kind of its base, so a derived object passes as its base.
namespace Tessera3D {

class CObjectKind {
public:
    explicit constexpr CObjectKind(const CObjectKind* pBase) : m_pBase(pBase) {}
    CObjectKind(const CObjectKind&) = delete;
    CObjectKind& operator=(const CObjectKind&) = delete;

    // True when this kind is pWanted or derives from it.
    bool Is(const CObjectKind* pWanted) const {
        for (const CObjectKind* pKind = this; pKind; pKind = pKind->m_pBase)
            if (pKind == pWanted) return true;
        return false;
    }

private:
    const CObjectKind* m_pBase;
};

} // namespace Tessera3D

// Inside the class body: its kind, derived from the kind of Base. KindOwner lets KindCast refuse a class
// that did not declare its own kind (it would otherwise accept every object of the base's kind).
#define TESSERA_OBJECT_KIND(Class, Base)                                                         \
public:                                                                                          \
    using KindOwner = Class;                                                                     \
    static inline const ::Tessera3D::CObjectKind KIND{&Base::KIND};                              \
    const ::Tessera3D::CObjectKind* GetKind() const override { return &KIND; }
