/*
 * Exposes the net-object stream-in, stream-out and destroy notifications as cancellable script
 * events. GetDeclarations supplies the declaration table, and TriggerNetObjectEvent raises the
 * matching event only when a handler exists.
 */
#include "ElementEvents.h"

#include "Engine/ArgumentArray.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"

#include <iterator>

using namespace Tessera3D;

namespace {

// Names and descriptions come from NETOBJECT_EVENTS, so the declared events carry the same names
// that TriggerNetObjectEvent looks up.
const SEventDeclaration kElementEvents[] = {
    {NETOBJECT_EVENTS[NETOBJECT_EVENT_STREAM_IN].m_Name, NETOBJECT_EVENTS[NETOBJECT_EVENT_STREAM_IN].m_Description, 2, true, 0},
    {NETOBJECT_EVENTS[NETOBJECT_EVENT_STREAM_OUT].m_Name, NETOBJECT_EVENTS[NETOBJECT_EVENT_STREAM_OUT].m_Description, 2, true, 0},
    {NETOBJECT_EVENTS[NETOBJECT_EVENT_DESTROY].m_Name, NETOBJECT_EVENTS[NETOBJECT_EVENT_DESTROY].m_Description, 1, true, 0},
};

} // namespace

SEventDeclarations CElementEvents::GetDeclarations() { return {kElementEvents, std::size(kElementEvents)}; }

bool CElementEvents::TriggerNetObjectEvent(eNetObjectEvent event, CNetObject* pElement, CNetMachine* pMachine) {
    if (event >= NETOBJECT_EVENT_COUNT) return true;
    const char* name = NETOBJECT_EVENTS[event].m_Name;
    // Streaming asks for every element that comes and goes; without handlers nothing is built.
    EventHandlers::CEventType* pType = m_Events.FindEventType(name);
    if (!pType || pType->GetHandlerCount() == 0) return true;
    CArgumentArray arguments(2);
    arguments.AddObject(pElement);
    // Destroy handlers receive only the element; stream handlers receive the element and then the
    // machine.
    if (event != NETOBJECT_EVENT_DESTROY) arguments.AddObject(pMachine);
    // Inverts Trigger's result, so true here carries the same meaning as the early returns for
    // unknown events and unhandled events.
    return !m_Events.Trigger(name, arguments);
}

void CElementEvents::RemoveNetObjectHandlers(CNetObject* pElement) { m_Events.RemoveHandlersWithSource(pElement); }
