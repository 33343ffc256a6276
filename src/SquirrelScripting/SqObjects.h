#pragma once
// Object identity: one Squirrel instance per native object at a time. The instance holds one reference
// to its native object and releases it from its release hook; the native object keeps a
// CSqScriptReference that finds its instance again.
#include "Engine/UserData.h"
#include "SqReferences.h"

#include <vector>

namespace Tessera3D {

class CBaseObject;
class CSqScriptReference;

// The per-class record: the class object, which is also the class's type tag.
struct tSqClassRecord {
    tSquirrelStrongReference m_Class;
};

// What an instance's user pointer points at. It lives as long as the instance; the native object's
// reference empties it if the native object is destroyed first (forcibly), so the instance then
// converts to null instead of reaching freed memory.
struct tSqInstanceCell {
    CBaseObject* m_pObject = nullptr;
    CSqScriptReference* m_pReference = nullptr;
    Squirrel::Object m_Instance; // not counted: the instance owns the cell
};

class CSqScriptReference : public IUserData {
public:
    explicit CSqScriptReference(CBaseObject* pObject) : m_pObject(pObject) {}
    // The native object is going away: its instances live on without it.
    ~CSqScriptReference() override;

    // The instance currently bound to the native object, or null.
    tSqInstanceCell* GetInstance() const { return m_Cells.empty() ? nullptr : m_Cells.back(); }

    // Binds the instance at the stack index to the native object: user pointer, release hook, and one
    // reference to the native object that the instance keeps until it is released.
    // False when the value is not an instance of one of the VM's reflected classes.
    static bool Bind(Squirrel::HVM vm, Squirrel::Integer index, CBaseObject* pObject, const CSqScripting* pScripting);
    static bool IsOurs(Squirrel::HVM vm, Squirrel::Integer index, const CSqScripting* pScripting);
    // The instance's native object, or null (not one of ours, not bound, or the object is gone).
    static CBaseObject* GetObject(Squirrel::HVM vm, Squirrel::Integer index, const CSqScripting* pScripting);

private:
    static Squirrel::Integer Finaliser(Squirrel::UserPointer pCell, Squirrel::Integer size);

    CBaseObject* m_pObject;
    // Normally one; a constructor may hand out an object that already has an instance.
    std::vector<tSqInstanceCell*> m_Cells;
};

} // namespace Tessera3D
