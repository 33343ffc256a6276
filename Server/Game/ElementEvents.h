#pragma once
// The element manager's events as script events: declared by the server, which raises them for every
// element that streams in or out or is destroyed.
#include "Multiplayer/NetObjectEvents.h"
#include "Scripting/ServerEvents.h"

class CElementEvents final : public INetObjectEvents {
public:
    explicit CElementEvents(Tessera3D::EventHandlers::CEventHandlers& events) : m_Events(events) {}

    // OnElementStreamIn, OnElementStreamOut and OnElementDestroy: cancellable, bindable to the element.
    static Tessera3D::SEventDeclarations GetDeclarations();

    bool TriggerNetObjectEvent(eNetObjectEvent event, CNetObject* pElement, CNetMachine* pMachine) override;
    void RemoveNetObjectHandlers(CNetObject* pElement) override;

private:
    Tessera3D::EventHandlers::CEventHandlers& m_Events;
};
