#pragma once
// The resource manager: finds resources under "/resources", reads their meta.xml, starts and stops
// them. It owns the scripting host and the registries scripts reach (events, commands, constants,
// timers, key binds, XML) and registers their API in its fixed order; the layers above add their
// part (network handlers, the server's own functions) after it and implement the virtual operations
// through which the manager reaches them.
#include "Engine/DefineHandlers.h"
#include "Engine/Scripting.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/Resource.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/XmlInterface.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tessera3D {

class CElementChunk;
class CNativeState;
class ReflectedClass;

class CResourceMgr {
public:
    // Creates the host and the registries and registers the API: the host's own, events, commands,
    // timers, key binds, XML, the built-in constants, then the resource functions and events.
    CResourceMgr();
    // Stops and forgets every resource, then the registries go, the scripting host last.
    virtual ~CResourceMgr();
    CResourceMgr(const CResourceMgr&) = delete;
    CResourceMgr& operator=(const CResourceMgr&) = delete;

    // Makes the resource object; the base makes a plain CResource.
    virtual CResource* NewResource(const char* name);
    // Tells clients that the resource's state changed (the base has no clients).
    virtual void RefreshResourceState(CResource* pResource) {}
    // Removes what a stopping resource left in the layers above (the base has none).
    virtual void RemoveThingsAssociatedWithResource(CResource* pResource) {}
    // Creates the elements of a server map (the base accepts it and does nothing).
    virtual bool LoadMap(const CElementChunk* pMap, CResource* pResource) { return true; }

    // Discovers resources and reloads every meta.xml.
    void RefreshResources(bool verbose);
    CResource* FindResourceByName(const char* name) const;
    // Stops every started resource, forgets them all and collects every VM's garbage.
    void ClearAllResources();

    // Resources in the manager's order (the order clients are told about them).
    const std::vector<CResource*>& GetResources() const { return m_Order; }
    size_t GetResourceCount() const { return m_Order.size(); }
    // True in the server: starts load server scripts, client files are measured and published.
    bool IsServerSide() const { return m_bServerSide; }
    void SetServerSide(bool serverSide) { m_bServerSide = serverSide; }

    // The object as a resource of this manager (alive, known or not), or null: callers of natives
    // are checked this way.
    CResource* AsResource(CBaseObject* pObject) const;
    // The host (no caller) or a resource the configuration lists as privileged: what may act on the
    // whole server.
    bool IsPrivilegedCaller(CBaseObject* pCaller) const;
    // For natives kept to privileged callers: true when the caller may, otherwise a script error
    // naming what was refused.
    bool CheckPrivileged(CNativeState* pState, const char* what) const;

    // Bytes the scripts of each resource may add to its folder (0: no budget); a resource takes the
    // value the first time it writes.
    static constexpr uint64_t DEFAULT_DISK_LIMIT_MB = 64;
    void SetDiskLimit(uint64_t bytes) { m_DiskLimit = bytes; }
    uint64_t GetDiskLimit() const { return m_DiskLimit; }
    // Called by each resource as it goes.
    void OnResourceDestroyed(CResource* pResource) { m_Live.erase(pResource); }

    CScripting& GetScripting() { return m_Scripting; }
    EventHandlers::CEventHandlers& GetEventHandlers() { return m_EventHandlers; }
    CCommandHandlers& GetCommandHandlers() { return m_CommandHandlers; }
    CDefineHandlers& GetDefineHandlers() { return m_Defines; }
    TimerHandlers::CTimerHandlers& GetTimerHandlers() { return m_TimerHandlers; }
    CKeyBinds& GetKeyBinds() { return m_KeyBinds; }
    CXmlInterface& GetXmlInterface() { return m_XmlInterface; }
    EventHandlers::CEventType* GetStartEvent() const { return m_pStartEvent; }
    EventHandlers::CEventType* GetStopEvent() const { return m_pStopEvent; }
    ReflectedClass* GetResourceClass() const { return m_pResourceClass; }

    // The resource script API: platform, thisResource, findResourceByName, getResources,
    // exportFunction, the class Resource and the file functions.
    void RegisterFunctions(CScripting* pScripting);

protected:
    friend class CResource;
    void OnResourceCreated(CResource* pResource) { m_Live.insert(pResource); }

private:
    void AddResource(CResource* pResource);
    void ForgetResource(CResource* pResource);
    // Stops the resource when started and releases the manager's reference.
    void DropResource(CResource* pResource);

    // Declared first so that it is destroyed last: everything below refers to its classes.
    CScripting m_Scripting;
    EventHandlers::CEventHandlers m_EventHandlers;
    CCommandHandlers m_CommandHandlers;
    CDefineHandlers m_Defines;
    TimerHandlers::CTimerHandlers m_TimerHandlers;
    CKeyBinds m_KeyBinds;
    CXmlInterface m_XmlInterface;

    std::unordered_map<uint32_t, CResource*> m_Resources;
    // Every resource object alive, known or forgotten (scripts may still hold a forgotten one); they
    // are told when the manager goes.
    std::unordered_set<CBaseObject*> m_Live;
    std::vector<CResource*> m_Order;
    EventHandlers::CEventType* m_pStartEvent = nullptr;
    EventHandlers::CEventType* m_pStopEvent = nullptr;
    ReflectedClass* m_pResourceClass = nullptr;
    bool m_bServerSide = true;
    uint64_t m_DiskLimit = DEFAULT_DISK_LIMIT_MB * 1024 * 1024;
};

} // namespace Tessera3D
