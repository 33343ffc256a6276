/*
 * Implements the counted handle to a Squirrel object, calls Squirrel closures from native code,
 * and copies Squirrel tables into plain data. A handle takes and drops VM references only while
 * its shared tSqVMLink still names a VM, so a handle that outlives the VM simply forgets its
 * object. CSqFunction::Call runs the closure inside a CSqRunScope for its environment and restores
 * the stack top afterwards. CArgumentSqRef::CopyAsData walks a table slot by slot within a nesting
 * depth and size budget.
 */
#include "SqReferences.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Log.h"
#include "SqScriptEnvironment.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <string>

namespace Tessera3D {

tSquirrelStrongReference& tSquirrelStrongReference::operator=(const tSquirrelStrongReference& other) {
    // Without this check, Clear would release the object before copying it from itself.
    if (this == &other) return *this;
    Clear();
    m_pLink = other.m_pLink;
    m_Object = other.m_Object;
    // The copy takes its own VM reference. With a dead link the object is reset instead, so no
    // stale handle is kept.
    if (IsAlive()) Squirrel::addRef(m_pLink->m_pVM, &m_Object);
    else Squirrel::resetObject(&m_Object);
    return *this;
}

void tSquirrelStrongReference::Reset(const std::shared_ptr<tSqVMLink>& pLink, Squirrel::HVM vm, Squirrel::Integer index) {
    Clear();
    m_pLink = pLink;
    // The link is not checked here: the caller must pass an open VM and a valid stack index.
    Squirrel::getStackObject(vm, index, &m_Object);
    Squirrel::addRef(vm, &m_Object);
}

void tSquirrelStrongReference::Clear() {
    // The object is released only while the VM is open. After the VM closes, resetObject just
    // forgets it.
    if (IsAlive()) Squirrel::release(m_pLink->m_pVM, &m_Object);
    Squirrel::resetObject(&m_Object);
    m_pLink.reset();
}

void tSquirrelStrongReference::Push(Squirrel::HVM vm) const {
    if (IsAlive()) Squirrel::pushObject(vm, m_Object);
    else Squirrel::pushNull(vm);
}

CSqFunction::CSqFunction(CSqScriptEnvironment* pEnvironment, Squirrel::HVM vm, Squirrel::Integer index)
    : m_pEnvironment(pEnvironment->GetLink()),
      m_Closure(pEnvironment->GetScriptingVM()->GetLink(), vm, index) {}

bool CSqFunction::Call(const CArgumentArray& arguments, CReturnValue* pResult) {
    CSqScriptEnvironment* pEnvironment = m_pEnvironment->m_pEnvironment;
    // Destroy and the environment's destructor set the link to null, so a call made afterwards
    // fails instead of running.
    if (!pEnvironment || !m_Closure.IsAlive()) {
        SetError("The function's script environment is gone");
        return false;
    }
    // The call may drop the last other reference to this function (a handler removing itself).
    Strong<CSqFunction> pSelf(this);
    CSqScripting* pVM = pEnvironment->GetScriptingVM();
    Squirrel::HVM vm = pEnvironment->GetThread();
    // The scope switches the thread to the environment's constants and memory account, and
    // restores them when the call ends.
    CSqRunScope scope(pEnvironment);
    const Squirrel::Integer top = Squirrel::getTop(vm);
    m_Closure.Push(vm);
    // The root table is passed as 'this', which is why call receives the argument count plus one.
    Squirrel::pushRootTable(vm);
    for (size_t i = 0; i < arguments.GetCount(); ++i) pVM->PushArgument(arguments.Get(i), vm);
    // The result is kept on top of the stack, and a raised error goes to the VM's error handler.
    const bool bOk = Squirrel::succeeded(
        Squirrel::call(vm, static_cast<Squirrel::Integer>(arguments.GetCount()) + 1, true, true));
    // What the function returned goes back to native code (an export's result); null counts as none.
    if (bOk && pResult && Squirrel::getType(vm, -1) != Squirrel::ObjectType::Null)
        pResult->Append(pVM->CreateArgument(vm, -1));
    // Restoring the top drops the closure, root table, arguments and result on every path.
    Squirrel::setTop(vm, top);
    return bOk;
}

} // namespace Tessera3D

namespace Tessera3D {

CArgument* CArgumentSqRef::CopyAsData(unsigned depth, size_t& budget) const {
    // VALUE_COST is charged per value and the key length per key. For example, with a budget of
    // 40, this table costs 16 and a key "ab" costs 2, leaving 22 for its value and the later
    // slots.
    constexpr size_t VALUE_COST = 16;
    const tSqVMLink* pLink = m_Object.GetLink();
    // Fails on a closed VM, on nesting deeper than MAX_ARGUMENT_NESTING, or when the budget cannot
    // cover one more value.
    if (!pLink || !pLink->m_pVM || !pLink->m_pScripting || depth > MAX_ARGUMENT_NESTING || budget < VALUE_COST)
        return nullptr;
    budget -= VALUE_COST;
    using namespace Squirrel;
    HVM vm = pLink->m_pVM;
    const Integer top = getTop(vm);
    m_Object.Push(vm);
    const Integer table = getTop(vm);
    Strong<CArgumentMap> pMap;
    // Any object that is not a table leaves pMap empty, so the result is null.
    if (getType(vm, table) == ObjectType::Table) {
        pMap = Strong<CArgumentMap>::Adopt(new CArgumentMap());
        // The null starts the iteration. Each call to next pushes a key and a value above the
        // iterator until the table is exhausted.
        pushNull(vm);
        while (pMap && succeeded(next(vm, table))) {
            std::string key;
            if (getType(vm, -2) == ObjectType::String) {
                const char* text = nullptr;
                Integer length = 0;
                getStringAndSize(vm, -2, &text, &length);
                key.assign(text ? text : "", static_cast<size_t>(length));
            } else if (getType(vm, -2) == ObjectType::Integer) {
                Integer number = 0;
                getInteger(vm, -2, &number);
                key = std::to_string(number);
            } else {
                pMap = nullptr; // a key that is no text has no place in a map
                break;
            }
            CArgument* pData = nullptr;
            // The key is charged before its value. A key longer than the remaining budget makes
            // the whole copy fail.
            if (key.size() <= budget) {
                budget -= key.size();
                Strong<CArgument> pValue = Strong<CArgument>::Adopt(pLink->m_pScripting->CreateArgument(vm, -1));
                if (pValue) pData = pValue->CopyAsData(depth + 1, budget);
            }
            // A single value that cannot be copied discards the whole map, and the while condition
            // then ends the loop.
            if (!pData) pMap = nullptr;
            else pMap->Set(key, pData);
            pop(vm, 2);
        }
    }
    // Restoring the top drops the table and the iterator, whether or not the loop ran to the end.
    setTop(vm, top);
    return pMap.Detach();
}

} // namespace Tessera3D
