/*
 * Registers the console commands that start, stop, restart and stop all resources, and the one
 * that refreshes the resource list. Each command that names a resource looks it up by its
 * parameter text and holds a strong reference while it acts. After a change it asks the manager to
 * refresh the resource's state, lets the scripting VMs collect garbage, and reports the outcome on
 * the logger of the handler's owner.
 */
#include "Scripting/ResourceCommands.h"

#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"

#include <memory>

namespace Tessera3D {

namespace {

// Base for the resource commands: it holds the manager and shares the lookup, the output and the
// meta-reload helper.
class CResourceCommand : public CCommandHandler {
public:
    explicit CResourceCommand(CResourceMgr* pManager) : m_pManager(pManager) {}

protected:
    // Output goes to the logger of whoever owns this handler.
    Logger* Output() const { return GetOwner()->GetLogger(); }

    // The resource the parameters name, or null after reporting why.
    CResource* FindNamed(const char* parameters) const {
        // Null and empty parameters both report that no resource was given.
        if (!parameters || !*parameters) {
            Output()->LogFormatted(LOGTYPE_ERROR, "No resource specified!");
            return nullptr;
        }
        CResource* pResource = m_pManager->FindResourceByName(parameters);
        if (!pResource) Output()->LogFormatted(LOGTYPE_ERROR, "Unable to find the resource %s!", parameters);
        return pResource;
    }

    // Runs the action with the reload-meta flag set for a folder resource, then restores the flag.
    template <typename Action>
    static bool WithFreshMeta(CResource* pResource, Action action) {
        // A folder resource rereads meta.xml on this action, so edits on disk take effect, while
        // an archive keeps its flag. The previous value is restored whatever the action returns.
        const bool previous = pResource->GetReloadMeta();
        if (!pResource->IsArchive()) pResource->SetReloadMeta(true);
        const bool result = action();
        pResource->SetReloadMeta(previous);
        return result;
    }

    CResourceMgr* m_pManager;
};

class CStartCommand final : public CResourceCommand {
public:
    using CResourceCommand::CResourceCommand;
    void Execute(const char*, const char* parameters, CBaseObject*) override {
        // The strong reference keeps the resource alive while its scripts and handlers run during
        // the start.
        Strong<CResource> pResource = FindNamed(parameters);
        if (!pResource) return;
        const char* name = parameters;
        bool started = false;
        // Starting a resource that already runs is reported as a failure without any attempt.
        if (!pResource->IsStarted()) {
            started = WithFreshMeta(pResource.Get(), [&] { return pResource->Start(); });
            if (started) m_pManager->RefreshResourceState(pResource.Get());
            // Garbage is collected even after a failed start, which may have created and destroyed
            // environments.
            m_pManager->GetScripting().CollectGarbage();
        }
        if (started) Output()->LogFormatted(LOGTYPE_INFO, "Started resource %s", name);
        else Output()->LogFormatted(LOGTYPE_ERROR, "Failed to start resource %s", name);
    }
};

class CStopCommand final : public CResourceCommand {
public:
    using CResourceCommand::CResourceCommand;
    void Execute(const char*, const char* parameters, CBaseObject*) override {
        Strong<CResource> pResource = FindNamed(parameters);
        if (!pResource) return;
        bool stopped = false;
        if (pResource->IsStarted()) {
            // A stop handler may prevent this, and then the resource keeps running.
            stopped = pResource->Stop(false);
            // Nothing is refreshed when a handler prevented the stop.
            if (stopped) m_pManager->RefreshResourceState(pResource.Get());
            m_pManager->GetScripting().CollectGarbage();
        }
        if (stopped) Output()->LogFormatted(LOGTYPE_INFO, "Stopped resource %s", parameters);
        else Output()->LogFormatted(LOGTYPE_ERROR, "Failed to stop resource %s", parameters);
    }
};

class CRestartCommand final : public CResourceCommand {
public:
    using CResourceCommand::CResourceCommand;
    void Execute(const char*, const char* parameters, CBaseObject*) override {
        Strong<CResource> pResource = FindNamed(parameters);
        if (!pResource) return;
        bool restarted = false;
        if (pResource->IsStarted()) {
            restarted = WithFreshMeta(pResource.Get(), [&] { return pResource->Restart(); });
            // Clients learn the outcome either way: the resource runs again, or it has stopped.
            m_pManager->RefreshResourceState(pResource.Get());
            m_pManager->GetScripting().CollectGarbage();
        }
        if (restarted) Output()->LogFormatted(LOGTYPE_INFO, "Restarted resource %s", parameters);
        else Output()->LogFormatted(LOGTYPE_ERROR, "Failed to restart resource %s", parameters);
    }
};

class CStopAllCommand final : public CResourceCommand {
public:
    using CResourceCommand::CResourceCommand;
    void Execute(const char*, const char*, CBaseObject*) override {
        int stopped = 0;
        // The list is copied as strong references, because stopping can change the manager's list
        // and release resources while it is being walked.
        std::vector<Strong<CResource>> resources(m_pManager->GetResources().begin(), m_pManager->GetResources().end());
        for (const Strong<CResource>& pResource : resources) {
            // Already stopped resources and stops that handlers prevent are not counted.
            if (pResource->IsStarted() && pResource->Stop(false)) ++stopped;
        }
        m_pManager->GetScripting().CollectGarbage();
        Output()->LogFormatted(LOGTYPE_INFO, "Stopped %d resources", stopped);
    }
};

class CRefreshCommand final : public CResourceCommand {
public:
    using CResourceCommand::CResourceCommand;
    void Execute(const char*, const char*, CBaseObject*) override { m_pManager->RefreshResources(true); }
};

} // namespace

// Binds each command object to its console name, with all of them sharing one manager.
void AddResourceCommands(CCommandHandlers& commands, CResourceMgr* pManager) {
    commands.AddCommandHandler(std::make_unique<CStartCommand>(pManager), "start");
    commands.AddCommandHandler(std::make_unique<CStopCommand>(pManager), "stop");
    commands.AddCommandHandler(std::make_unique<CRestartCommand>(pManager), "restart");
    commands.AddCommandHandler(std::make_unique<CStopAllCommand>(pManager), "stopall");
    commands.AddCommandHandler(std::make_unique<CRefreshCommand>(pManager), "refresh");
    AddResourceTemplateCommand(commands, pManager);
}

} // namespace Tessera3D
