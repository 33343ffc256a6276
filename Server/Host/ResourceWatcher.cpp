// The resources folder watcher: inotify on its own thread, quiet-period batching, reports posted by
// the caller to the main loop.
#include "ResourceWatcher.h"

#include "Engine/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Tessera3D;

namespace {

constexpr uint32_t WATCH_MASK = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::vector<std::string> Split(const std::string& relative) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t slash = relative.find('/', start);
        const size_t end = slash == std::string::npos ? relative.size() : slash;
        if (end > start) parts.push_back(relative.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

bool IsGroup(const std::string& name) { return name.size() >= 2 && name.front() == '[' && name.back() == ']'; }

// Editors' swap and backup files say nothing about what a resource runs.
bool IsScratchName(const std::string& name) { return name.empty() || name[0] == '.' || name.back() == '~'; }

std::string Join(const std::string& relative, const char* name) { return relative.empty() ? name : relative + "/" + name; }

} // namespace

CResourceWatcher::CResourceWatcher(std::string folder, Report report, uint32_t quietMs)
    : m_Folder(std::move(folder)), m_Report(std::move(report)), m_QuietMs(quietMs) {}

CResourceWatcher::~CResourceWatcher() { Stop(); }

bool CResourceWatcher::Start() {
    m_Inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_Wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_Inotify < 0 || m_Wake < 0) {
        LogError("Cannot watch the resources folder: %s", strerror(errno));
        Stop();
        return false;
    }
    // The resources folder itself may be a link the owner made; nothing below it is followed.
    const int root = inotify_add_watch(m_Inotify, m_Folder.c_str(), WATCH_MASK & ~IN_DONT_FOLLOW);
    if (root < 0) {
        LogError("Cannot watch the resources folder %s: %s", m_Folder.c_str(), strerror(errno));
        Stop();
        return false;
    }
    m_Watches.clear();
    m_Watches[root] = std::string();
    WatchTree(std::string(), 0);
    if (m_bLimitReached) LogWarn("The resources folder holds more than %zu folders: saves below the rest are not seen", MAX_WATCHES);
    m_Thread = std::thread([this] { Run(); });
    return true;
}

void CResourceWatcher::Stop() {
    if (m_Thread.joinable()) {
        const uint64_t one = 1;
        if (write(m_Wake, &one, sizeof(one)) < 0) { /* the thread also ends on the next event */ }
        m_Thread.join();
    }
    if (m_Inotify >= 0) close(m_Inotify);
    if (m_Wake >= 0) close(m_Wake);
    m_Inotify = m_Wake = -1;
    m_Watches.clear();
}

bool CResourceWatcher::WatchTree(const std::string& relative, size_t depth) {
    if (depth > MAX_DEPTH) return true;
    const std::string path = relative.empty() ? m_Folder : m_Folder + "/" + relative;
    if (!relative.empty()) {
        if (m_Watches.size() >= MAX_WATCHES) {
            m_bLimitReached = true;
            return false;
        }
        // IN_DONT_FOLLOW and IN_ONLYDIR: a link named like a folder is never followed out of here.
        const int watch = inotify_add_watch(m_Inotify, path.c_str(), WATCH_MASK);
        if (watch < 0) {
            if (errno == ENOSPC) m_bLimitReached = true;
            return errno != ENOSPC;
        }
        m_Watches[watch] = relative;
    }
    DIR* pDir = opendir(path.c_str());
    if (!pDir) return true;
    std::vector<std::string> folders;
    while (dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] == '.') continue;
        const std::string child = Join(relative, pEntry->d_name);
        struct stat info {};
        // lstat: a symbolic link is a link, whatever it points at.
        if (lstat((m_Folder + "/" + child).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) folders.push_back(child);
    }
    closedir(pDir);
    for (const std::string& folder : folders) {
        if (!WatchTree(folder, depth + 1)) return false;
    }
    return true;
}

void CResourceWatcher::Note(CResourceChanges& pending, const std::string& relative, bool isFolder, bool structural) {
    const std::vector<std::string> parts = Split(relative);
    if (parts.empty() || IsScratchName(parts.back())) return;
    // Resources sit directly in the folder or in a group folder ("[name]") inside it.
    const size_t level = IsGroup(parts[0]) ? 1 : 0;
    if (parts.size() <= level) {
        if (structural) pending.m_bRefresh = true; // a group came or went
        return;
    }
    std::string name = parts[level];
    if (parts.size() == level + 1) {
        // The resource's own folder or archive came or went.
        if (structural || !isFolder) pending.m_bRefresh = true;
        return;
    }
    auto it = pending.m_Changed.find(name);
    if (it == pending.m_Changed.end()) {
        if (pending.m_Changed.size() >= MAX_RESOURCES_PER_REPORT) {
            pending.m_bEverything = true;
            return;
        }
        it = pending.m_Changed.emplace(name, std::set<std::string>()).first;
    }
    if (it->second.size() < MAX_PATHS_PER_RESOURCE) it->second.insert(relative);
    else pending.m_bEverything = true;
}

void CResourceWatcher::ReadEvents(CResourceChanges& pending) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = read(m_Inotify, buffer, sizeof(buffer));
        if (length <= 0) return;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += sizeof(inotify_event) + pEvent->len;
            if (pEvent->mask & IN_Q_OVERFLOW) {
                pending.m_bEverything = true;
                continue;
            }
            auto watch = m_Watches.find(pEvent->wd);
            if (watch == m_Watches.end()) continue;
            if (pEvent->mask & IN_IGNORED) {
                m_Watches.erase(watch);
                continue;
            }
            if (pEvent->len == 0 || pEvent->name[0] == '\0') continue;
            const std::string relative = Join(watch->second, pEvent->name);
            const bool isFolder = (pEvent->mask & IN_ISDIR) != 0;
            const bool structural = (pEvent->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
            if (isFolder && (pEvent->mask & IN_MOVED_FROM)) {
                // Its watches now name a path that is gone; the kernel keeps them on the moved folder.
                const std::string prefix = relative + "/";
                for (auto it = m_Watches.begin(); it != m_Watches.end();) {
                    if (it->second == relative || it->second.compare(0, prefix.size(), prefix) == 0) {
                        inotify_rm_watch(m_Inotify, it->first);
                        it = m_Watches.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            if (isFolder && (pEvent->mask & (IN_CREATE | IN_MOVED_TO)) && !IsScratchName(pEvent->name)) {
                // The first time the limit is met, what the unwatched folder already holds may have been
                // missed: everything counts as changed, once.
                const bool limitReached = m_bLimitReached;
                if (!WatchTree(relative, Split(relative).size()) && !limitReached) pending.m_bEverything = true;
            }
            // A plain file created empty is written next; its close reports it.
            if (!isFolder && (pEvent->mask & IN_CREATE)) continue;
            Note(pending, relative, isFolder, structural);
        }
    }
}

void CResourceWatcher::Run() {
    using Clock = std::chrono::steady_clock;
    CResourceChanges pending;
    bool hasPending = false;
    Clock::time_point last;
    for (;;) {
        int timeout = -1;
        if (hasPending) {
            const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count();
            timeout = quiet >= m_QuietMs ? 0 : static_cast<int>(m_QuietMs - quiet);
        }
        pollfd fds[2] = {{m_Inotify, POLLIN, 0}, {m_Wake, POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (ready > 0 && fds[0].revents) {
            ReadEvents(pending);
            hasPending = pending.m_bRefresh || pending.m_bEverything || !pending.m_Changed.empty();
            if (hasPending) last = Clock::now();
        }
        if (hasPending && std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last).count() >= m_QuietMs) {
            m_Report(std::move(pending));
            pending = CResourceChanges();
            hasPending = false;
        }
    }
}
