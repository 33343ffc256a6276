/*
 * Keeps a registry of named event types, keyed by a CRC32 hash of the name, each holding an
 * ordered list of handlers. A trigger creates an event object, runs the handlers whose source
 * matches, and hands the object plus the arguments to each. Handlers removed while any trigger of
 * the type is running are only marked; the list is compacted once the outermost trigger ends, so
 * indices stay valid for re-entrant calls. Event objects enter their type's live set on creation,
 * and a dying type clears their back pointer. Resource shares cap how many handlers and
 * script-declared types each resource holds.
 */
#include "Scripting/EventHandlers.h"

#include "Engine/Hash.h"
#include "Engine/Log.h"

#include <algorithm>

namespace Tessera3D {
namespace EventHandlers {

// Registering in the type's live set lets ~CEventType null m_pType. An event a script keeps after
// its type is gone then reports empty text instead of reading freed memory.
CEvent::CEvent(CEventType* pType) : m_pType(pType) {
    if (m_pType) m_pType->m_LiveEvents.insert(this);
}

CEvent::~CEvent() {
    if (m_pType) m_pType->m_LiveEvents.erase(this);
}

// The empty text is a static object so the returned references outlive the call.
static const std::string s_NoText;

const std::string& CEvent::GetName() const { return m_pType ? m_pType->GetName() : s_NoText; }

const std::string& CEvent::GetDescription() const { return m_pType ? m_pType->GetDescription() : s_NoText; }

CCancellableEvent::CCancellableEvent(CEventType* pType) : CEvent(pType) {}

// Handlers receive the event object first, then the trigger's arguments. Two arguments, for
// example, give a three-slot array. The function's return value is discarded.
void CScriptEventHandler::Execute(CEvent* pEvent, const char*, const CArgumentArray& arguments) {
    CArgumentArray values(arguments.GetCount() + 1);
    values.AddObject(pEvent);
    for (const Strong<CArgument>& pValue : arguments) values.Add(pValue.Get());
    CReturnValue result;
    m_pFunction->Call(values, &result);
}

// ---------------------------------------------------------------------------------------------

CEventType::CEventType(CEventHandlers* pOwner, uint32_t key, const char* name, const char* description,
                       int32_t argumentCount, bool cancellable)
    : m_pOwner(pOwner), m_Key(key), m_Name(name ? name : ""), m_Description(description ? description : ""),
      m_ArgumentCount(argumentCount), m_bCancellable(cancellable) {}

CEventType::~CEventType() {
    for (CEvent* pEvent : m_LiveEvents) pEvent->m_pType = nullptr;
}

// A handler counts against its resource's share only when the type has an owner. Without one there
// is no limit. New handlers go to the end of the list, past the count a running trigger took, so
// they first run on the next trigger.
bool CEventType::AddHandler(std::unique_ptr<CEventHandler> pHandler) {
    if (!pHandler) return false;
    if (m_pOwner) {
        if (!m_pOwner->GetResourceShare().HasRoom(pHandler->GetResource())) return false;
        m_pOwner->GetResourceShare().Add(pHandler->GetResource());
    }
    m_Handlers.push_back(std::move(pHandler));
    return true;
}

bool CEventType::Trigger(const CArgumentArray& arguments) {
    // Adopt takes over the reference NewEvent's new created. The event dies when the last Strong
    // lets go, unless a handler's script still holds it, in which case the live set keeps track of
    // it.
    Strong<CEvent> pEvent = Strong<CEvent>::Adopt(m_pOwner->NewEvent(this));
    return TriggerWithEvent(pEvent.Get(), arguments);
}

bool CEventType::Trigger(const CArgumentArray& arguments, bool& prevented) {
    // The mismatch only logs a warning: the handlers still run with a cancellable event, and the
    // flag is still reported.
    if (!m_bCancellable)
        LogWarn("Trigger: Event '%s' used with 'preventDefault' but not registered that way", m_Name.c_str());
    Strong<CCancellableEvent> pEvent = Strong<CCancellableEvent>::Adopt(m_pOwner->NewCancellableEvent(this));
    const bool ran = TriggerWithEvent(pEvent.Get(), arguments);
    // The flag is read after every handler has run, so preventDefault from any of them counts.
    prevented = pEvent->IsDefaultPrevented();
    return ran;
}

bool CEventType::TriggerWithEvent(CEvent* pEvent, const CArgumentArray& arguments) {
    // The count is clamped so it fits an int32 for the comparison and the log. Too few arguments
    // only warn, and the handlers run anyway; -1 disables the check.
    const int32_t given = static_cast<int32_t>(std::min<size_t>(arguments.GetCount(), INT32_MAX));
    if (m_ArgumentCount != -1 && given < m_ArgumentCount)
        LogWarn("TriggerWithEvent: Event '%s' triggered with %d arguments but requires %d arguments", m_Name.c_str(),
                given, m_ArgumentCount);

    // With m_SourceIndex 0 and arguments (obj, 5), pSource is obj. A missing or non-object value
    // leaves it null, so only bound handlers whose source is null could match.
    CBaseObject* pSource = nullptr;
    if (m_SourceIndex >= 0) {
        const CArgument* pValue = arguments.Get(static_cast<size_t>(m_SourceIndex));
        if (pValue && pValue->IsObject()) pSource = pValue->ToObject();
    }

    // Handlers added from here on are not part of this trigger; removed ones stay in place (marked)
    // until the outermost trigger ends, so indices stay valid.
    const size_t count = m_Handlers.size();
    bool ran = false;
    ++m_TriggerDepth;
    for (size_t i = 0; i < count; ++i) {
        CEventHandler& handler = *m_Handlers[i];
        if (handler.m_bDeleted) continue;
        if (handler.m_bBound) {
            // A bound handler whose source has gone is dropped during the trigger. Since the depth
            // is raised, Remove only marks it.
            if (!handler.GetSource()) {
                Remove(handler);
                continue;
            }
            if (handler.GetSource() != pSource) continue;
        }
        handler.Execute(pEvent, nullptr, arguments);
        ran = true;
    }
    // Only the outermost trigger frees marked handlers. For example, a handler that re-triggers
    // the same event takes the depth 1, then 2, then back to 1, and the list is compacted only at
    // 0.
    if (--m_TriggerDepth == 0) FreeRemoved();
    return ran;
}

// Returns false for a handler already marked, so the removal counts never count one twice. The
// share is given back at marking time, not when the handler is freed.
bool CEventType::Remove(CEventHandler& handler) {
    if (handler.m_bDeleted) return false;
    handler.m_bDeleted = true;
    m_bHasRemoved = true;
    if (m_pOwner) m_pOwner->GetResourceShare().Remove(handler.GetResource());
    if (m_TriggerDepth == 0) FreeRemoved();
    return true;
}

void CEventType::FreeRemoved() {
    if (!m_bHasRemoved) return;
    // The flag is cleared before any handler is destroyed, so a removal made by code those
    // destructors run sets it again.
    m_bHasRemoved = false;
    // Handlers' destructors release script functions, which may run arbitrary code: take them out of
    // the list first.
    std::vector<std::unique_ptr<CEventHandler>> removed;
    // stable_partition keeps the surviving handlers in their order. The removed ones are destroyed
    // with the local vector only after the list has been trimmed.
    auto keep = std::stable_partition(m_Handlers.begin(), m_Handlers.end(),
                                      [](const std::unique_ptr<CEventHandler>& p) { return !p->m_bDeleted; });
    std::move(keep, m_Handlers.end(), std::back_inserter(removed));
    m_Handlers.erase(keep, m_Handlers.end());
}

// A null resource removes every handler. Raising the depth makes each Remove only mark, with one
// compaction at the end. Inside a running trigger, that compaction is left to the outermost
// trigger.
size_t CEventType::RemoveHandlers(CBaseObject* pResource) {
    size_t removed = 0;
    ++m_TriggerDepth; // frees once, at the end
    for (size_t i = 0; i < m_Handlers.size(); ++i) {
        CEventHandler& handler = *m_Handlers[i];
        if (!pResource || handler.GetResource() == pResource) removed += Remove(handler) ? 1 : 0;
    }
    if (--m_TriggerDepth == 0) FreeRemoved();
    return removed;
}

// A null source removes nothing. A null resource removes the bound handlers for that source
// whatever resource added them.
size_t CEventType::RemoveHandlersWithSource(CBaseObject* pSource, CBaseObject* pResource) {
    if (!pSource) return 0;
    size_t removed = 0;
    ++m_TriggerDepth;
    for (size_t i = 0; i < m_Handlers.size(); ++i) {
        CEventHandler& handler = *m_Handlers[i];
        if (!handler.m_bBound || handler.GetSource() != pSource) continue;
        if (pResource && handler.GetResource() != pResource) continue;
        removed += Remove(handler) ? 1 : 0;
    }
    if (--m_TriggerDepth == 0) FreeRemoved();
    return removed;
}

// Marked handlers awaiting FreeRemoved are left out of the count.
size_t CEventType::GetHandlerCount() const {
    return static_cast<size_t>(std::count_if(m_Handlers.begin(), m_Handlers.end(),
                                             [](const std::unique_ptr<CEventHandler>& p) { return !p->m_bDeleted; }));
}

// ---------------------------------------------------------------------------------------------

CEventHandlers::CEventHandlers() = default;

CEventHandlers::~CEventHandlers() = default;

CEventType* CEventHandlers::CreateEventType(const char* name, const char* description, int32_t argumentCount,
                                            bool cancellable) {
    if (!name) return nullptr;
    const uint32_t key = CRC32Hash::NameKey(name);
    // A name whose hash is already taken yields null, whether it is the same name or a different
    // one with the same CRC32.
    if (m_Types.count(key)) return nullptr;
    auto pType = std::make_unique<CEventType>(this, key, name, description, argumentCount, cancellable);
    CEventType* pResult = pType.get();
    m_Types.emplace(key, std::move(pType));
    // m_Order keeps creation order. The registry-wide removals and RemoveEventTypesOf walk it
    // instead of the map.
    m_Order.push_back(pResult);
    return pResult;
}

CEventType* CEventHandlers::DeclareScriptEventType(const char* name, int32_t argumentCount, CBaseObject* pResource) {
    if (!name) return nullptr;
    // An existing type is returned unchanged; its argument count is not updated. A script-declared
    // type left without a creator is adopted by the calling resource when that resource still has
    // room in its share.
    if (CEventType* pType = FindEventType(name)) {
        if (pType->m_bScriptDeclared && !pType->m_pCreator && pResource && m_TypeShare.HasRoom(pResource)) {
            pType->m_pCreator = pResource;
            m_TypeShare.Add(pResource);
        }
        return pType;
    }
    if (!m_TypeShare.HasRoom(pResource)) return nullptr;
    // Script-declared types are always cancellable and have an empty description.
    CEventType* pType = CreateEventType(name, "", argumentCount, true);
    if (!pType) return nullptr;
    pType->m_bScriptDeclared = true;
    pType->m_pCreator = pResource;
    m_TypeShare.Add(pResource);
    return pType;
}

// Each type this resource created releases one unit of its share and loses its creator. Only
// unused types are destroyed, which DeclareScriptEventType can later hand to another resource in
// the kept case.
size_t CEventHandlers::RemoveEventTypesOf(CBaseObject* pResource) {
    if (!pResource) return 0;
    size_t removed = 0;
    for (size_t i = 0; i < m_Order.size();) {
        CEventType* pType = m_Order[i];
        if (pType->m_pCreator != pResource) {
            ++i;
            continue;
        }
        m_TypeShare.Remove(pResource);
        pType->m_pCreator = nullptr;
        // Other resources' handlers keep it declared for them; a running trigger or an event object a
        // script still holds points at it.
        if (pType->GetHandlerCount() > 0 || pType->IsTriggering() || !pType->m_LiveEvents.empty() || pType->m_bHasRemoved) {
            ++i;
            continue;
        }
        // The entry leaves m_Order before the map erase destroys the type, so m_Order never holds
        // a dangling pointer. The index is not advanced, because the next type has shifted into
        // slot i.
        m_Order.erase(m_Order.begin() + static_cast<std::ptrdiff_t>(i));
        m_Types.erase(pType->GetKey());
        ++removed;
    }
    return removed;
}

CEventType* CEventHandlers::FindEventType(const char* name) const {
    if (!name) return nullptr;
    // The lookup is by hash only: any name with the same CRC32 finds this type.
    auto it = m_Types.find(CRC32Hash::NameKey(name));
    return it == m_Types.end() ? nullptr : it->second.get();
}

bool CEventHandlers::Trigger(const char* name, const CArgumentArray& arguments) {
    CEventType* pType = FindEventType(name);
    if (!pType) return false;
    // False means "not prevented" as well as "no such event" or "not cancellable"; callers cannot
    // tell these cases apart.
    if (!pType->IsCancellable()) {
        pType->Trigger(arguments);
        return false;
    }
    bool prevented = false;
    pType->Trigger(arguments, prevented);
    return prevented;
}

size_t CEventHandlers::RemoveHandlers(CBaseObject* pResource) {
    size_t removed = 0;
    for (CEventType* pType : m_Order) removed += pType->RemoveHandlers(pResource);
    return removed;
}

size_t CEventHandlers::RemoveHandlersWithSource(CBaseObject* pSource) {
    size_t removed = 0;
    for (CEventType* pType : m_Order) removed += pType->RemoveHandlersWithSource(pSource, nullptr);
    return removed;
}

CEvent* CEventHandlers::NewEvent(CEventType* pType) {
    // The raw new is adopted by the Strong in CEventType::Trigger. The class pointer comes from
    // SetClasses.
    auto* pEvent = new CEvent(pType);
    pEvent->SetReflectedClass(m_pEventClass);
    return pEvent;
}

CCancellableEvent* CEventHandlers::NewCancellableEvent(CEventType* pType) {
    auto* pEvent = new CCancellableEvent(pType);
    pEvent->SetReflectedClass(m_pCancellableEventClass);
    return pEvent;
}

} // namespace EventHandlers
} // namespace Tessera3D
