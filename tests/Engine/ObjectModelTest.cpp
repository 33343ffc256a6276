/*
 * Tests the reference-counted object base: strong and weak references, script proxies attached as
 * IUserData, and kind casts declared with TESSERA_OBJECT_KIND. Probe bumps a counter the test owns
 * when it is destroyed, so each test can check exactly when, and how many times, its object died.
 * The proxies show how IUserData destructors and the Destruct hook affect the object's end of
 * life.
 */
#include "Engine/References.h"

#include <gtest/gtest.h>

using namespace Tessera3D;

namespace {

struct Probe : CBaseObject {
    explicit Probe(int* pDestroyed) : m_pDestroyed(pDestroyed) {}
    ~Probe() override { ++*m_pDestroyed; }
    int* m_pDestroyed;
};

// A proxy whose destructor reaches back into the dying object, as script proxies do.
struct ReentrantProxy : IUserData {
    explicit ReentrantProxy(CBaseObject* pOwner) : m_pOwner(pOwner) {}
    // Takes and drops a reference on the owner while the owner is being destroyed.
    // ReleaseDuringDestructionDoesNotDestroyTwice checks that this does not destroy the owner a
    // second time.
    ~ReentrantProxy() override {
        m_pOwner->AddRef();
        m_pOwner->Release();
    }
    CBaseObject* m_pOwner;
};

// A proxy whose runtime keeps the object alive while its script object lives.
struct KeepAliveProxy : IUserData {
    bool m_bScriptAlive = true;
    // While this returns true, the final Release leaves the object alive and its destruction waits
    // for Obliterate.
    bool Destruct() override { return m_bScriptAlive; }
};

} // namespace

TEST(ObjectModel, WeakReferenceEmptiesWhenTargetDies) {
    int destroyed = 0;
    auto* p = new Probe(&destroyed);
    // Each weak reference registers with its target, so the copy brings the count to 2.
    Weak<Probe> weak(p);
    Weak<Probe> copy(weak);
    EXPECT_EQ(weak.Get(), p);
    EXPECT_EQ(p->GetWeakReferenceCount(), 2u);
    // The object starts with one reference from new, so this Release destroys it and empties both
    // weak references.
    p->Release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(copy.Get(), nullptr);
}

TEST(ObjectModel, WeakReferenceUnregistersOnReassignAndDestruction) {
    int destroyed = 0;
    Strong<Probe> a = MakeStrong<Probe>(&destroyed), b = MakeStrong<Probe>(&destroyed);
    {
        Weak<Probe> weak(a.Get());
        // Reassigning unregisters from the old target, and leaving the scope unregisters from the
        // new one.
        weak = b.Get();
        EXPECT_EQ(a->GetWeakReferenceCount(), 0u);
        EXPECT_EQ(b->GetWeakReferenceCount(), 1u);
    }
    EXPECT_EQ(b->GetWeakReferenceCount(), 0u);
}

TEST(ObjectModel, StrongCountsAndSelfAssignment) {
    int destroyed = 0;
    Strong<Probe> s = MakeStrong<Probe>(&destroyed);
    EXPECT_EQ(s->GetRefCount(), 1);
    // Self-assignment keeps the count at 1 rather than dropping it to zero and destroying the
    // object.
    s = s.Get();
    EXPECT_EQ(s->GetRefCount(), 1);
    {
        Strong<Probe> t = s;
        EXPECT_EQ(s->GetRefCount(), 2);
    }
    EXPECT_EQ(s->GetRefCount(), 1);
    s = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, ReleaseDuringDestructionDoesNotDestroyTwice) {
    int destroyed = 0;
    auto* p = new Probe(&destroyed);
    EXPECT_TRUE(p->AddSqScriptReference(new ReentrantProxy(p)));
    p->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, SecondAttachKeepsFirstProxy) {
    int destroyed = 0;
    Strong<Probe> s = MakeStrong<Probe>(&destroyed);
    auto* first = new KeepAliveProxy;
    // Cleared so that, as LiveScriptProxyDefersDestruction shows, this proxy does not keep the
    // Probe alive after s releases it.
    first->m_bScriptAlive = false;
    KeepAliveProxy second;
    EXPECT_TRUE(s->AddScriptReference(first));
    // A second attach is refused and the first proxy stays.
    EXPECT_FALSE(s->AddScriptReference(&second));
    EXPECT_EQ(s->GetScriptReference(), first);
}

TEST(ObjectModel, LiveScriptProxyDefersDestruction) {
    int destroyed = 0;
    auto* p = new Probe(&destroyed);
    auto* proxy = new KeepAliveProxy;
    p->AddJSScriptReference(proxy);
    // Release returns 0, yet the Probe survives because its proxy reports the script side alive.
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(destroyed, 0) << "the script runtime owns the end of the object's life";
    proxy->m_bScriptAlive = false;
    p->Obliterate(); // what the script collector does once its object is gone
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, ClearingWeakReferencesLeavesTheObjectAlive) {
    int destroyed = 0;
    Strong<Probe> s = MakeStrong<Probe>(&destroyed);
    Weak<Probe> a(s.Get()), b(s.Get());
    // Empties every weak reference without touching the strong count.
    s->ClearWeakReferences();
    EXPECT_EQ(a.Get(), nullptr);
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_EQ(s->GetWeakReferenceCount(), 0u);
    a = s.Get(); // references can be made again afterwards
    EXPECT_EQ(s->GetWeakReferenceCount(), 1u);
    EXPECT_EQ(destroyed, 0);
}

namespace {

struct CKindBase : Tessera3D::CBaseObject {
    TESSERA_OBJECT_KIND(CKindBase, Tessera3D::CBaseObject)
};
struct CKindDerived : CKindBase {
    TESSERA_OBJECT_KIND(CKindDerived, CKindBase)
};
struct CKindOther : Tessera3D::CBaseObject {
    TESSERA_OBJECT_KIND(CKindOther, Tessera3D::CBaseObject)
};
// Declares no kind of its own: it passes as its base.
struct CKindPlainDerived : CKindBase {};

} // namespace

// KindCast returns the pointer when the object's declared kind is the target or derives from it,
// and nullptr otherwise or for a null input. CKindPlainDerived casts to CKindBase but not to
// CKindDerived, and every object casts to CBaseObject.
TEST(ObjectKinds, CastsFollowTheDeclaredKindsWithoutRtti) {
    using Tessera3D::KindCast;
    auto pBase = Tessera3D::MakeStrong<CKindBase>();
    auto pDerived = Tessera3D::MakeStrong<CKindDerived>();
    auto pOther = Tessera3D::MakeStrong<CKindOther>();
    auto pPlain = Tessera3D::MakeStrong<CKindPlainDerived>();
    auto pObject = Tessera3D::MakeStrong<Tessera3D::CBaseObject>();
    EXPECT_EQ(KindCast<CKindBase>(pDerived.Get()), pDerived.Get()) << "a derived object passes as its base";
    EXPECT_EQ(KindCast<CKindDerived>(pBase.Get()), nullptr) << "a base object is not the derived kind";
    EXPECT_EQ(KindCast<CKindBase>(pOther.Get()), nullptr);
    EXPECT_EQ(KindCast<CKindBase>(pObject.Get()), nullptr);
    EXPECT_EQ(KindCast<CKindBase>(pPlain.Get()), pPlain.Get());
    EXPECT_EQ(KindCast<CKindDerived>(pPlain.Get()), nullptr);
    EXPECT_EQ(KindCast<CKindBase>(nullptr), nullptr);
    EXPECT_EQ(KindCast<Tessera3D::CBaseObject>(pOther.Get()), pOther.Get());
}
