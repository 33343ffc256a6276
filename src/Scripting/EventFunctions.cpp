// The script functions of events and the classes Event and CancellableEvent.
#include "Scripting/EventHandlers.h"

#include "Engine/Log.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"

namespace Tessera3D {
namespace EventHandlers {

namespace {

// The user pointer handed to every function registered below is the CEventHandlers instance that
// registered them, so each callback casts it back to reach the same registry.
CEventHandlers* Registry(void* pUser) { return static_cast<CEventHandlers*>(pUser); }

// addEvent(name[, argumentCount]): declares a cancellable event without a source; an existing name
// stays as it is. False when the resource has declared its share of event types.
bool AddEvent(CNativeState* pState, int argumentCount, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    int32_t count = -1;
    // The count is read only when a second argument is given. Otherwise it stays -1, which
    // TriggerWithEvent takes as "no argument-count check". A second argument that is not a number
    // fails the whole call.
    if (argumentCount > 1 && !pState->CheckNumber(1, count)) return false;
    // The calling resource (m_pCaller) is passed along as the type's creator and counted against
    // its share of declared types. The script gets true whenever a type exists under the name
    // afterwards, including one declared earlier.
    pState->m_RVal.AddBoolean(Registry(pUser)->DeclareScriptEventType(name, count, pState->m_pCaller) != nullptr);
    return true;
}

// addEventHandler(name, function) attaches a handler with no source to an existing event. An
// unknown name only logs a warning and returns false, where bindEventHandler raises a script
// error.
bool AddEventHandler(CNativeState* pState, int argumentCount, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction) return false;
    CEventType* pType = Registry(pUser)->FindEventType(name);
    if (!pType) {
        LogWarn("AddEventHandler: Event '%s' doesn't exist", name);
        pState->m_RVal.AddBoolean(false);
        return true;
    }
    // False when the resource has its share of handlers.
    pState->m_RVal.AddBoolean(
        pType->AddHandler(std::make_unique<CScriptEventHandler>(Registry(pUser), pState->m_pCaller, nullptr, pFunction)));
    return true;
}

// Every handler the calling resource has on the event is removed, bound or not. The result is true
// only if at least one was removed; an unknown event name gives false rather than an error.
bool RemoveEventHandler(CNativeState* pState, int argumentCount, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    CEventType* pType = Registry(pUser)->FindEventType(name);
    pState->m_RVal.AddBoolean(pType && pType->RemoveHandlers(pState->m_pCaller) > 0);
    return true;
}

// bindEventHandler(name, source, function) attaches a handler carrying a source object.
// TriggerWithEvent runs it only when the trigger's source argument is that same object. The event
// must exist and report IsBindable, or the call raises a script error.
bool BindEventHandler(CNativeState* pState, int argumentCount, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    CBaseObject* pSource = pState->CheckReferenceable(1);
    if (!pSource) return false;
    CFunction* pFunction = pState->CheckFunction(2);
    if (!pFunction) return false;
    CEventType* pType = Registry(pUser)->FindEventType(name);
    if (!pType) return pState->Error("Event '%s' doesn't exist", name);
    if (!pType->IsBindable()) return pState->Error("Event '%s' is not bindable", name);
    pState->m_RVal.AddBoolean(
        pType->AddHandler(std::make_unique<CScriptEventHandler>(Registry(pUser), pState->m_pCaller, pSource, pFunction)));
    return true;
}

bool UnbindEventHandler(CNativeState* pState, int argumentCount, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    CBaseObject* pSource = pState->CheckReferenceable(1);
    if (!pSource) return false;
    CEventType* pType = Registry(pUser)->FindEventType(name);
    // Only bound handlers of the caller whose source is this object are removed. The caller's
    // unbound handlers on the same event stay.
    pState->m_RVal.AddBoolean(pType && pType->RemoveHandlersWithSource(pSource, pState->m_pCaller) > 0);
    return true;
}

// triggerEvent(name[, object, values...]): the second argument only has to be an object or null; the
// values from the third on are the trigger's. The result is the default-prevented flag.
bool TriggerEvent(CNativeState* pState, int argumentCount, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    if (argumentCount > 1) {
        CArgument* pObject = pState->GetArgument(1);
        // The index is 1 here but the message reports argument 2, counting arguments from one as
        // scripts do.
        if (!pObject->IsObject() && !pObject->IsNull()) return pState->Error("Expected %s for argument %d", "Instance", 2);
    }
    CEventType* pType = Registry(pUser)->FindEventType(name);
    if (!pType) return pState->Error("Event '%s' doesn't exist", name);
    // Only the arguments from the third on are handed to the handlers; the object argument is
    // checked above but not passed on. For example, five arguments give a capacity of 3, holding
    // indices 2, 3 and 4.
    CArgumentArray values(argumentCount > 2 ? static_cast<size_t>(argumentCount - 2) : 0);
    for (int i = 2; i < argumentCount; ++i) values.Add(pState->GetArgument(i));
    bool prevented = false;
    // Script triggers always go through the cancellable overload. Each one therefore creates a
    // CancellableEvent, and a type not created as cancellable logs a warning but still runs its
    // handlers.
    pType->Trigger(values, prevented);
    pState->m_RVal.AddBoolean(prevented);
    return true;
}

// 'this' as an event of the class (or one derived from it).
template <typename T>
T* GetEvent(CNativeState* pState, ReflectedClass* pClass) {
    // Callers return false whenever this yields null. That happens either when GetThis fails or
    // when 'this' is not of the requested kind, in which case a script error is raised here.
    CBaseObject* pObject = nullptr;
    if (!pState->GetThis(pClass, &pObject)) return nullptr;
    T* pEvent = KindCast<T>(pObject);
    if (!pEvent) pState->Error("%s expected for 'this'", pClass->GetName());
    return pEvent;
}

bool GetName(CNativeState* pState, int argumentCount, void* pUser) {
    CEvent* pEvent = GetEvent<CEvent>(pState, Registry(pUser)->GetEventClass());
    if (!pEvent) return false;
    // Name and size are passed together. After the event's type has been destroyed, GetName
    // returns an empty string, so a script holding an old event reads an empty name.
    pState->m_RVal.AddString(pEvent->GetName().data(), pEvent->GetName().size());
    return true;
}

bool GetDescription(CNativeState* pState, int argumentCount, void* pUser) {
    CEvent* pEvent = GetEvent<CEvent>(pState, Registry(pUser)->GetEventClass());
    if (!pEvent) return false;
    pState->m_RVal.AddString(pEvent->GetDescription().data(), pEvent->GetDescription().size());
    return true;
}

bool PreventDefault(CNativeState* pState, int argumentCount, void* pUser) {
    auto* pEvent = GetEvent<CCancellableEvent>(pState, Registry(pUser)->GetCancellableEventClass());
    if (!pEvent) return false;
    // Trigger reads this flag after all handlers have run and returns it as triggerEvent's result,
    // so any one handler can set it.
    pEvent->PreventDefault();
    return true;
}

bool IsDefaultPrevented(CNativeState* pState, int argumentCount, void* pUser) {
    auto* pEvent = GetEvent<CCancellableEvent>(pState, Registry(pUser)->GetCancellableEventClass());
    if (!pEvent) return false;
    pState->m_RVal.AddBoolean(pEvent->IsDefaultPrevented());
    return true;
}

} // namespace

// Every callback gets this registry as its user pointer, so the functions and classes act on this
// CEventHandlers instance alone.
void CEventHandlers::RegisterFunctions(ReflectedNamespace* pGlobal) {
    pGlobal->RegisterFunction("addEvent", "s|i", AddEvent, this);
    pGlobal->RegisterFunction("addEventHandler", "sc", AddEventHandler, this);
    pGlobal->RegisterFunction("removeEventHandler", "s", RemoveEventHandler, this);
    pGlobal->RegisterFunction("bindEventHandler", "sxc", BindEventHandler, this);
    pGlobal->RegisterFunction("unbindEventHandler", "sx", UnbindEventHandler, this);
    pGlobal->RegisterFunction("triggerEvent", "s|x*", TriggerEvent, this);

    // Both properties have no setter, so they are read-only to scripts. CancellableEvent is
    // created with Event as its parent, so name and description work on cancellable events too.
    ReflectedClass* pEventClass = pGlobal->NewClass("Event", nullptr);
    pEventClass->AddProperty(this, "name", ARGUMENT_STRING, GetName, nullptr);
    pEventClass->AddProperty(this, "description", ARGUMENT_STRING, GetDescription, nullptr);
    ReflectedClass* pCancellableClass = pGlobal->NewClass("CancellableEvent", pEventClass);
    pCancellableClass->RegisterFunction("preventDefault", "t", PreventDefault, this);
    pCancellableClass->RegisterFunction("isDefaultPrevented", "t", IsDefaultPrevented, this);
    // NewEvent and NewCancellableEvent tag each event they create with these classes. That tag is
    // what lets GetEvent accept the event as 'this' in the properties and methods above.
    SetClasses(pEventClass, pCancellableClass);
}

} // namespace EventHandlers
} // namespace Tessera3D
