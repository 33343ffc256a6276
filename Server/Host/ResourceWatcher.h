#pragma once
// Watches the resources folder for saved files (inotify, on a thread of its own) and, once the folder
// has been quiet for a moment, reports what changed. It never touches game or script state: the
// report goes to a callback run on its thread, which posts the work to the main loop.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

struct CResourceChanges {
    // Resource name -> paths below the resources folder ("name/main.lua", "[group]/name/meta.xml")
    // changed inside it, at most MAX_PATHS_PER_RESOURCE each (the rest are dropped: the resource
    // counts as changed anyway).
    std::map<std::string, std::set<std::string>> m_Changed;
    // Resource folders or archives appeared or went: the list of resources needs a refresh.
    bool m_bRefresh = false;
    // Events were lost (the kernel's queue or the watch limit overflowed): anything may have changed.
    bool m_bEverything = false;
};

class CResourceWatcher {
public:
    using Report = std::function<void(CResourceChanges changes)>;

    static constexpr uint32_t DEFAULT_QUIET_MS = 100;
    static constexpr size_t MAX_WATCHES = 4096;
    static constexpr size_t MAX_DEPTH = 16;
    static constexpr size_t MAX_PATHS_PER_RESOURCE = 64;
    static constexpr size_t MAX_RESOURCES_PER_REPORT = 1024;

    // folder is the resources folder on disk; report runs on the watcher's thread.
    CResourceWatcher(std::string folder, Report report, uint32_t quietMs = DEFAULT_QUIET_MS);
    ~CResourceWatcher();
    CResourceWatcher(const CResourceWatcher&) = delete;
    CResourceWatcher& operator=(const CResourceWatcher&) = delete;

    // Watches the folder and every folder below it (never through a symbolic link) and starts the
    // thread; false after logging why.
    bool Start();
    // Ends the thread; no report runs after it returns.
    void Stop();

private:
    void Run();
    // Watches the folder (a path below the resources folder, "" for the folder itself) and the folders
    // below it; false when the watch limit was reached.
    bool WatchTree(const std::string& relative, size_t depth);
    void ReadEvents(CResourceChanges& pending);
    void Note(CResourceChanges& pending, const std::string& relative, bool isFolder, bool structural);

    std::string m_Folder;
    Report m_Report;
    uint32_t m_QuietMs;
    int m_Inotify = -1;
    int m_Wake = -1;
    std::map<int, std::string> m_Watches; // watch descriptor -> path below the resources folder
    bool m_bLimitReached = false;
    std::thread m_Thread;
};
