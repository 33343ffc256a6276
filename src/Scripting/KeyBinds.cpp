/*
 * Stores key binds in a map from key code to an ordered list. HandleKeyEvent runs the binds of the
 * event's key that match its up/down state and repeat rule, passing the event and optionally the
 * client to each. Unbinding marks binds as deleted and returns their resource share at once.
 * FreeRemoved compacts the lists and drops empty keys only while no HandleKeyEvent is iterating,
 * so a bind's code may unbind keys, including its own, mid-loop.
 */
#include "Scripting/KeyBinds.h"

#include "Engine/ArgumentArray.h"

#include <algorithm>

namespace Tessera3D {

void CScriptKeyBind::Execute(CBaseObject* client, CKeyEvent* pEvent) {
    CArgumentArray arguments(2);
    arguments.AddObject(pEvent);
    // The client is added only when the owner asks for it. Bind functions therefore get one or two
    // arguments.
    if (GetOwner() && GetOwner()->GetPassClient()) arguments.AddObject(client);
    CReturnValue result;
    m_pFunction->Call(arguments, &result);
}

// ---------------------------------------------------------------------------------------------

CKeyBinds::CKeyBinds() = default;

CKeyBinds::~CKeyBinds() = default;

bool CKeyBinds::AddBind(std::unique_ptr<CKeyBind> pBind) {
    if (!pBind || !m_Share.HasRoom(pBind->GetResource())) return false;
    // The owner is set here, which Execute needs to read GetPassClient. operator[] creates the
    // list the first time a key is bound.
    pBind->m_pOwner = this;
    m_Share.Add(pBind->GetResource());
    m_Binds[pBind->GetKeyCode()].push_back(std::move(pBind));
    return true;
}

bool CKeyBinds::BindKey(uint32_t keyCode, int32_t keyState, CFunction* pFunction, bool repeat, CBaseObject* pResource) {
    if (!pFunction) return false;
    return AddBind(std::make_unique<CScriptKeyBind>(pResource, keyCode, keyState, repeat, pFunction));
}

// Only marks the bind. Callers run FreeRemoved afterwards, and it does nothing while an iteration
// is under way.
bool CKeyBinds::Remove(CKeyBind& bind) {
    if (bind.m_bDeleted) return false;
    bind.m_bDeleted = true;
    m_bHasRemoved = true;
    m_Share.Remove(bind.GetResource());
    return true;
}

void CKeyBinds::FreeRemoved() {
    // Freeing is deferred while HandleKeyEvent runs, because compaction can erase a key's map
    // entry and that would invalidate the list reference the loop holds.
    if (!m_bHasRemoved || m_IterationDepth > 0) return;
    m_bHasRemoved = false;
    // Destructors release script functions, which may run code: unlink everything first.
    std::vector<std::unique_ptr<CKeyBind>> removed;
    for (auto it = m_Binds.begin(); it != m_Binds.end();) {
        BindList& list = it->second;
        auto keep = std::stable_partition(list.begin(), list.end(),
                                          [](const std::unique_ptr<CKeyBind>& p) { return !p->m_bDeleted; });
        std::move(keep, list.end(), std::back_inserter(removed));
        list.erase(keep, list.end());
        // A key whose list becomes empty loses its map entry, so find misses it and HandleKeyEvent
        // returns false at once.
        it = list.empty() ? m_Binds.erase(it) : std::next(it);
    }
}

// A null resource removes every bind on the key. The result is true if at least one bind was newly
// marked.
bool CKeyBinds::UnbindKey(uint32_t keyCode, CBaseObject* pResource) {
    auto it = m_Binds.find(keyCode);
    if (it == m_Binds.end()) return false;
    bool removed = false;
    for (const std::unique_ptr<CKeyBind>& pBind : it->second)
        if (!pResource || pBind->GetResource() == pResource) removed |= Remove(*pBind);
    FreeRemoved();
    return removed;
}

size_t CKeyBinds::UnbindAllKeys(CBaseObject* pResource) {
    size_t removed = 0;
    for (auto& entry : m_Binds)
        for (const std::unique_ptr<CKeyBind>& pBind : entry.second)
            if (!pResource || pBind->GetResource() == pResource) removed += Remove(*pBind) ? 1 : 0;
    FreeRemoved();
    return removed;
}

bool CKeyBinds::HandleKeyEvent(CKeyEvent* pEvent, CBaseObject* client) {
    if (!pEvent) return false;
    auto it = m_Binds.find(static_cast<uint32_t>(pEvent->m_KeyCode));
    if (it == m_Binds.end()) return false;
    // The list of this key stays in place while the depth is raised (removals only mark, and the map
    // entry is not erased); binds appended meanwhile lie beyond count.
    BindList& list = it->second;
    const size_t count = list.size();
    // The repeat count travels unsigned: any non-zero count is a repeat.
    const bool repeated = static_cast<uint32_t>(pEvent->m_RepeatCount) != 0;
    bool ran = false;
    ++m_IterationDepth;
    for (size_t i = 0; i < count; ++i) {
        CKeyBind& bind = *list[i];
        if (bind.m_bDeleted) continue;
        if (repeated && !bind.m_bRepeat) continue;
        // A bind for KEYSTATE_UP skips a key-down event; one for KEYSTATE_BOTH runs on both.
        const bool matches = bind.m_KeyState == KEYSTATE_BOTH || (bind.m_KeyState == KEYSTATE_DOWN && pEvent->m_bDown) ||
                             (bind.m_KeyState == KEYSTATE_UP && !pEvent->m_bDown);
        if (!matches) continue;
        bind.Execute(client, pEvent);
        ran = true;
    }
    --m_IterationDepth;
    // Decrementing first lets the outermost call free the marked binds. A nested call returns
    // early in FreeRemoved while the depth is still raised.
    FreeRemoved();
    return ran;
}

size_t CKeyBinds::GetBindCount() const {
    size_t count = 0;
    for (const auto& entry : m_Binds)
        for (const std::unique_ptr<CKeyBind>& pBind : entry.second) count += pBind->m_bDeleted ? 0 : 1;
    return count;
}

CKeyEvent* CKeyBinds::NewKeyEvent() {
    auto* pEvent = new CKeyEvent(this);
    pEvent->SetReflectedClass(m_pKeyEventClass);
    return pEvent;
}

} // namespace Tessera3D
