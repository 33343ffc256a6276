#include "ResourceAutoReload.h"

#include "ServerResourceMgr.h"

#include "Engine/Log.h"
#include "Scripting/Resource.h"

#include <sys/stat.h>
#include <vector>

using namespace Tessera3D;

CResourceAutoReload::CResourceAutoReload(CServerResourceMgr& manager, Poster post)
    : m_Manager(manager), m_Post(std::move(post)) {}

CResourceAutoReload::~CResourceAutoReload() { Stop(); }

bool CResourceAutoReload::Start(const std::string& folder) {
    Stop();
    // A server folder without resources yet gets the folder, so the first one saved into it is found.
    mkdir(folder.c_str(), 0755);
    m_pWatcher = std::make_unique<CResourceWatcher>(folder, [this](CResourceChanges changes) {
        // The watcher's thread: the work itself runs on the main loop.
        m_Post([this, changes = std::move(changes)] { Apply(changes); });
    });
    if (m_pWatcher->Start()) return true;
    m_pWatcher.reset();
    return false;
}

void CResourceAutoReload::Stop() { m_pWatcher.reset(); }

void CResourceAutoReload::Apply(const CResourceChanges& changes) {
    bool refresh = changes.m_bRefresh || changes.m_bEverything;
    for (const auto& changed : changes.m_Changed) {
        if (!m_Manager.FindResourceByName(changed.first.c_str())) refresh = true; // its meta.xml may be new
    }
    if (refresh) m_Manager.RefreshResources(true);

    std::vector<Strong<CResource>> resources(m_Manager.GetResources().begin(), m_Manager.GetResources().end());
    for (const Strong<CResource>& pResource : resources) {
        if (pResource->IsArchive()) continue;
        const std::string& name = pResource->GetName();
        bool touched = changes.m_bEverything;
        auto it = changes.m_Changed.find(name);
        if (it == changes.m_Changed.end()) {
            // Names compare without regard to case, as the manager's do.
            for (auto other = changes.m_Changed.begin(); other != changes.m_Changed.end() && it == changes.m_Changed.end(); ++other) {
                if (m_Manager.FindResourceByName(other->first.c_str()) == pResource.Get()) it = other;
            }
        }
        if (it != changes.m_Changed.end()) {
            for (const std::string& path : it->second) {
                if (pResource->UsesFile("/resources/" + path)) touched = true;
            }
            // Paths past the report's bound were dropped: count it as touched.
            if (it->second.size() >= CResourceWatcher::MAX_PATHS_PER_RESOURCE) touched = true;
        }
        if (!touched) continue;

        if (pResource->IsStarted()) {
            if (pResource->Reload()) {
                m_Failed.erase(name);
                Log("Reloaded resource %s", name.c_str());
            } else if (!pResource->IsStarted()) {
                m_Failed.insert(name);
            }
            m_Manager.RefreshResourceState(pResource.Get());
        } else if (m_Failed.count(name)) {
            // The last reload stopped it: this save tries its files again.
            const bool reloadMeta = pResource->GetReloadMeta();
            pResource->SetReloadMeta(true);
            const bool started = pResource->Start();
            pResource->SetReloadMeta(reloadMeta);
            if (started) {
                m_Failed.erase(name);
                Log("Reloaded resource %s", name.c_str());
                m_Manager.RefreshResourceState(pResource.Get());
            }
        }
    }
    m_Manager.GetScripting().CollectGarbage();
}
