#pragma once
// Reload on save: the watcher reports saved files from its thread; the report is posted to the main
// loop, where the resources whose listed files changed are reloaded and the list of resources is
// refreshed when folders came or went.
#include "Host/ResourceWatcher.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

class CServerResourceMgr;

class CResourceAutoReload {
public:
    using Poster = std::function<void(std::function<void()>)>;

    CResourceAutoReload(CServerResourceMgr& manager, Poster post);
    ~CResourceAutoReload();

    // Watches the resources folder on disk; false after logging why.
    bool Start(const std::string& folder);
    // No report is posted once it returns.
    void Stop();

    // Main thread: acts on one report.
    void Apply(const CResourceChanges& changes);

private:
    CServerResourceMgr& m_Manager;
    Poster m_Post;
    std::unique_ptr<CResourceWatcher> m_pWatcher;
    // Resources that a reload left stopped (their new version failed to start): the next save starts them.
    std::set<std::string> m_Failed;
};
