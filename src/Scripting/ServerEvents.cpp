/*
 * Declares two fixed tables of script events, one for resources and one for the host, and exposes
 * each as a pointer-and-count view. DeclareEvents walks such a view, creates each event type from
 * its name, description, argument count and cancellable flag, and then sets its source index.
 */
#include "Scripting/ServerEvents.h"

namespace Tessera3D {

namespace {

const SEventDeclaration kResourceEvents[] = {
    {"OnResourceStart", "Called when a resource starts", 1, true, 0},
    {"OnResourceStop", "Called when a resource stops", 2, true, 0},
};

const SEventDeclaration kHostEvents[] = {
    {"OnPlayerConnect", "Called when a player is attempting to connect", 1, true, -1},
    {"OnPlayerJoin", "Called when a player has connected and is joining", 1, false, -1},
    {"OnPlayerJoined", "Called when the player has joined the game", 1, false, -1},
    {"OnPlayerQuit", "Called when a player disconnects", 2, false, -1},
    {"OnPlayerChat", "Called when a player chats", 2, true, -1},
    {"OnPlayerCommand", "Called when a player types a command", 3, true, -1},
    {"OnProcess", "Called every process", 1, false, -1},
    {"OnServerStart", "Called when the server finished the start sequence", 0, false, -1},
};

// N is deduced from the array, so adding an entry to either table needs no count kept by hand.
template <size_t N>
SEventDeclarations Of(const SEventDeclaration (&entries)[N]) {
    return {entries, N};
}

} // namespace

SEventDeclarations GetResourceEventDeclarations() { return Of(kResourceEvents); }
SEventDeclarations GetHostEventDeclarations() { return Of(kHostEvents); }

// An entry that CreateEventType refuses is skipped without error; the result counts only the types
// actually created.
size_t DeclareEvents(EventHandlers::CEventHandlers& events, SEventDeclarations declarations) {
    size_t declared = 0;
    for (size_t i = 0; i < declarations.m_Count; ++i) {
        const SEventDeclaration& entry = declarations.m_pEntries[i];
        EventHandlers::CEventType* pType =
            events.CreateEventType(entry.m_Name, entry.m_Description, entry.m_ArgumentCount, entry.m_bCancellable);
        if (!pType) continue;
        pType->SetSourceIndex(entry.m_SourceIndex);
        ++declared;
    }
    return declared;
}

} // namespace Tessera3D
