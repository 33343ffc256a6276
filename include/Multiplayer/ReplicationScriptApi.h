#pragma once
// The game-independent script API of replication: constants, the functions that find, register and
// destroy elements and find clients, and the classes Client, Element and NetObjectFlags. Registered
// once on the reflected global namespace; every language binding walks the same tree.
namespace Tessera3D {
class CDefineHandlers;
class ReflectedClass;
class ReflectedNamespace;
}
class CNetObjectMgr;

// Registers the whole API in its order: constants (into pDefines, when given), the properties
// localClient and localPlayer, the element and client functions, the classes, then the
// functions that send network events. The manager keeps
// the classes (and its machine table the Client class); it must outlive the namespace's use.
void RegisterReplicationScriptApi(Tessera3D::ReflectedNamespace* pGlobal, Tessera3D::CDefineHandlers* pDefines,
                                  CNetObjectMgr* pManager);

// triggerNetworkEvent and triggerNetworkEventUnreliable, which send network events to clients
// (registered last by the registration above).
void RegisterNetworkEventTriggers(Tessera3D::ReflectedNamespace* pGlobal, CNetObjectMgr* pManager);

// The classes alone (used by the registration above, in this order).
Tessera3D::ReflectedClass* RegisterClientClass(Tessera3D::ReflectedNamespace* pGlobal, CNetObjectMgr* pManager);
Tessera3D::ReflectedClass* RegisterElementClass(Tessera3D::ReflectedNamespace* pGlobal, CNetObjectMgr* pManager);
Tessera3D::ReflectedClass* RegisterNetObjectFlagsClass(Tessera3D::ReflectedNamespace* pGlobal, CNetObjectMgr* pManager);
