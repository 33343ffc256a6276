/*
 * Binds Squirrel instances of reflected classes to native objects and undoes the binding when an
 * instance is released. Bind stores a heap tSqInstanceCell as the instance's user pointer, with
 * Finaliser as its release hook. It lists the cell in the object's CSqScriptReference, created on
 * first use, and takes one reference on the object. Finaliser reverses all three steps. If the
 * CSqScriptReference is destroyed first, its destructor empties every cell, and GetObject then
 * returns null for those instances.
 */
#include "SqObjects.h"

#include "Engine/BaseObject.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <algorithm>

namespace Tessera3D {

CSqScriptReference::~CSqScriptReference() {
    // Cells are emptied, not freed: each still belongs to its instance. Finaliser frees it later
    // and then finds no reference to unlist it from and no object to release.
    for (tSqInstanceCell* pCell : m_Cells) {
        pCell->m_pObject = nullptr;
        pCell->m_pReference = nullptr;
    }
}

bool CSqScriptReference::Bind(Squirrel::HVM vm, Squirrel::Integer index, CBaseObject* pObject,
                              const CSqScripting* pScripting) {
    if (!IsOurs(vm, index, pScripting)) return false;
    index = Squirrel::toAbsoluteIndex(vm, index);
    // An instance bound before (a constructor called again) lets its old object go first.
    Squirrel::UserPointer pOld = nullptr;
    if (Squirrel::succeeded(Squirrel::getInstanceUp(vm, index, &pOld, nullptr)) && pOld) {
        // The user pointer is cleared before Finaliser frees the old cell, so the instance never
        // points at freed memory.
        Squirrel::setInstanceUp(vm, index, nullptr);
        Finaliser(pOld, 0);
    }
    auto* pReference = static_cast<CSqScriptReference*>(pObject->GetSqScriptReference());
    if (!pReference) {
        pReference = new CSqScriptReference(pObject);
        pObject->AddSqScriptReference(pReference);
    }
    // The cell goes to the back of m_Cells, so GetInstance reports this newest instance.
    auto* pCell = new tSqInstanceCell;
    pCell->m_pObject = pObject;
    pCell->m_pReference = pReference;
    Squirrel::getStackObject(vm, index, &pCell->m_Instance);
    Squirrel::setInstanceUp(vm, index, pCell);
    Squirrel::setReleaseHook(vm, index, &CSqScriptReference::Finaliser);
    pReference->m_Cells.push_back(pCell);
    // Balanced by the Release in Finaliser.
    pObject->AddRef();
    return true;
}

bool CSqScriptReference::IsOurs(Squirrel::HVM vm, Squirrel::Integer index, const CSqScripting* pScripting) {
    if (Squirrel::getType(vm, index) != Squirrel::ObjectType::Instance) return false;
    Squirrel::TypeTag tag = nullptr;
    Squirrel::getClass(vm, index);
    // getClass pushes the class, and it is popped whatever the outcome, keeping the stack
    // balanced.
    const bool bTagged = Squirrel::succeeded(Squirrel::getTypeTag(vm, -1, &tag));
    Squirrel::pop(vm, 1);
    // Classes of ours only: the user pointers of other native classes (blob, regexp) are theirs.
    return bTagged && pScripting->IsReflectedClassTag(tag);
}

CBaseObject* CSqScriptReference::GetObject(Squirrel::HVM vm, Squirrel::Integer index, const CSqScripting* pScripting) {
    if (!IsOurs(vm, index, pScripting)) return nullptr;
    Squirrel::UserPointer pUser = nullptr;
    if (Squirrel::failed(Squirrel::getInstanceUp(vm, index, &pUser, nullptr)) || !pUser) return nullptr;
    return static_cast<tSqInstanceCell*>(pUser)->m_pObject;
}

Squirrel::Integer CSqScriptReference::Finaliser(Squirrel::UserPointer pUser, Squirrel::Integer) {
    auto* pCell = static_cast<tSqInstanceCell*>(pUser);
    // An instance that was never bound has no cell.
    if (!pCell) return 1;
    if (CSqScriptReference* pReference = pCell->m_pReference) {
        auto& cells = pReference->m_Cells;
        cells.erase(std::remove(cells.begin(), cells.end(), pCell), cells.end());
    }
    CBaseObject* pObject = pCell->m_pObject;
    delete pCell;
    // The cell is unlisted and deleted before the object is released.
    if (pObject) pObject->Release();
    return 1;
}

} // namespace Tessera3D
