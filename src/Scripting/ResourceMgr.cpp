// The resource manager: the registries it owns, discovery of resources and their lifetime.
#include "Scripting/ResourceMgr.h"

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Hash.h"
#include "Engine/Log.h"
#include "Engine/NativeState.h"
#include "Scripting/ReloadState.h"
#include "Scripting/ServerEvents.h"

#include <algorithm>
#include <cstring>

namespace Tessera3D {

namespace {

// Null when no context exists; RefreshResources then finds nothing and drops nothing.
CFileSystem* FileSystem() { return GGlobal.m_pContext ? GGlobal.m_pContext->GetFileSystem() : nullptr; }

// Case-insensitive suffix test: "Race.TAR" with ".tar" is true, while "tar" is false because it is
// shorter than the suffix.
bool EndsWithIgnoringCase(const std::string& text, const char* suffix) {
    const size_t length = strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// A resource name becomes a folder below the web root when its client files are published: it must be
// one plain folder name.
bool IsSafeResourceName(const std::string& name) {
    // Any ".." anywhere is refused, so "a..b" fails as well as ".."; slashes, backslashes and
    // control bytes below 0x20 fail too.
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20) return false;
    }
    return true;
}

// One entry per resource found: a folder sets m_FolderPath, an archive sets m_ArchivePath, and the
// other path stays empty.
struct tFoundResource {
    std::string m_Name;
    std::string m_FolderPath;
    std::string m_ArchivePath;
};

// Lists the resources below the folder, descending into groups ("[name]"); entries in name order so
// that the outcome does not depend on the order the disk lists them in. False when the folder cannot
// be listed.
bool FindResources(CFileSystem* pFileSystem, const std::string& folder, std::vector<tFoundResource>& found) {
    std::vector<CFileMgr::tDirectoryEntry> entries;
    const bool listed = pFileSystem->ForEachEntry(folder.c_str(), [&](const CFileMgr::tDirectoryEntry& entry) {
        entries.push_back(entry);
        return true;
    });
    if (!listed) return false;
    std::sort(entries.begin(), entries.end(),
              [](const CFileMgr::tDirectoryEntry& a, const CFileMgr::tDirectoryEntry& b) { return a.m_Name < b.m_Name; });
    for (const CFileMgr::tDirectoryEntry& entry : entries) {
        const std::string& name = entry.m_Name;
        // Names starting with '.' are skipped, which also covers "." and "..".
        if (name.empty() || name[0] == '.') continue;
        const std::string path = folder + "/" + name;
        if (entry.m_bIsDirectory) {
            // A bracketed group such as "[maps]" is searched recursively and never becomes a
            // resource itself; a failed listing inside it is ignored, and the outer listing still
            // counts as listed.
            if (name.size() >= 2 && name.front() == '[' && name.back() == ']') FindResources(pFileSystem, path, found);
            else found.push_back({name, path, std::string()});
        } else if (entry.m_bIsFile && EndsWithIgnoringCase(name, ".tar")) {
            // "race.tar" becomes resource "race", with folder + "/race.tar" as its archive path.
            found.push_back({name.substr(0, name.size() - 4), std::string(), path});
        }
    }
    return true;
}

} // namespace

// Order matters here: every registry adds its functions to the global namespace first,
// RegisterFunctions sets m_pResourceClass, and DeclareEvents runs before the two FindEventType
// lookups of the names it declares.
CResourceMgr::CResourceMgr() {
    ReflectedNamespace* pGlobal = &m_Scripting.m_Global;
    m_EventHandlers.RegisterFunctions(pGlobal);
    m_CommandHandlers.RegisterFunctions(pGlobal);
    m_TimerHandlers.RegisterFunctions(pGlobal);
    m_KeyBinds.RegisterFunctions(pGlobal);
    m_XmlInterface.RegisterFunctions(pGlobal);
    m_Scripting.SetDefineHandlers(&m_Defines);
    DefineBuiltinConstants(&m_Defines);
    RegisterFunctions(&m_Scripting);
    RegisterReloadStateFunctions(this, pGlobal);
    DeclareEvents(m_EventHandlers, GetResourceEventDeclarations());
    m_pStartEvent = m_EventHandlers.FindEventType("OnResourceStart");
    m_pStopEvent = m_EventHandlers.FindEventType("OnResourceStop");
    // consoleCommand from a resource may run restricted commands when the configuration says so.
    m_CommandHandlers.SetPrivilegeCheck([this](CBaseObject* pCaller) { return IsPrivilegedCaller(pCaller); });
}

// ClearAllResources stops and releases the registered resources first; DetachFromManager then runs
// on each survivor over a copy of m_Live rather than on the set directly.
CResourceMgr::~CResourceMgr() {
    ClearAllResources();
    // Resources that scripts still hold must not reach the registries below once they are gone.
    for (CBaseObject* pObject : std::vector<CBaseObject*>(m_Live.begin(), m_Live.end()))
        static_cast<CResource*>(pObject)->DetachFromManager();
    m_Live.clear();
    m_EventHandlers.RemoveHandlers(nullptr);
    m_CommandHandlers.SetPrivilegeCheck(nullptr);
    m_TimerHandlers.RemoveTimers();
    m_KeyBinds.UnbindAllKeys(nullptr);
}

CResource* CResourceMgr::NewResource(const char* name) { return new CResource(this, name); }

// Only pointers found in m_Live are cast; any other object, or null, yields null.
CResource* CResourceMgr::AsResource(CBaseObject* pObject) const {
    return pObject && m_Live.count(pObject) ? static_cast<CResource*>(pObject) : nullptr;
}

// A null caller is the host and counts as privileged; otherwise the caller must be a live resource
// whose IsPrivileged holds.
bool CResourceMgr::IsPrivilegedCaller(CBaseObject* pCaller) const {
    if (!pCaller) return true;
    CResource* pResource = AsResource(pCaller);
    return pResource && pResource->IsPrivileged();
}

// On refusal the script gets an error that puts what in front of "is only for privileged
// resources".
bool CResourceMgr::CheckPrivileged(CNativeState* pState, const char* what) const {
    if (IsPrivilegedCaller(pState->m_pCaller)) return true;
    pState->Error("%s is only for privileged resources", what);
    return false;
}

// Lookup is by CRC32Hash::NameKey of the name only, the same key that AddResource and
// RefreshResources use; a null name yields null.
CResource* CResourceMgr::FindResourceByName(const char* name) const {
    if (!name) return nullptr;
    auto it = m_Resources.find(CRC32Hash::NameKey(name));
    return it == m_Resources.end() ? nullptr : it->second;
}

// m_Resources gives lookup by key, and m_Order keeps the order in which resources were added: the
// order RefreshResources loads them in and ClearAllResources stops them in.
void CResourceMgr::AddResource(CResource* pResource) {
    m_Resources[pResource->GetKey()] = pResource;
    m_Order.push_back(pResource);
}

void CResourceMgr::ForgetResource(CResource* pResource) {
    m_Resources.erase(pResource->GetKey());
    m_Order.erase(std::remove(m_Order.begin(), m_Order.end(), pResource), m_Order.end());
}

// pKeep keeps the resource alive until this function returns, past the manager's own Release. The
// resource is forgotten before Stop, so lookups by name no longer find it while its stop handlers
// run.
void CResourceMgr::DropResource(CResource* pResource) {
    Strong<CResource> pKeep = pResource;
    ForgetResource(pResource);
    if (pResource->IsStarted()) pResource->Stop(false);
    pResource->Release();
}

void CResourceMgr::RefreshResources(bool verbose) {
    Log("Scanning resources...");
    // Every known resource loses its paths first; only those found again get new ones below.
    for (CResource* pResource : m_Order) pResource->SetPaths(std::string(), std::string());

    std::vector<tFoundResource> found;
    CFileSystem* pFileSystem = FileSystem();
    const bool listed = pFileSystem && FindResources(pFileSystem, "/resources", found);
    std::vector<uint32_t> foundKeys;
    for (const tFoundResource& entry : found) {
        if (!IsSafeResourceName(entry.m_Name)) {
            LogWarn("Ignoring resource %s: its name cannot be used as a folder name!", entry.m_Name.c_str());
            continue;
        }
        foundKeys.push_back(CRC32Hash::NameKey(entry.m_Name.c_str()));
        CResource* pResource = FindResourceByName(entry.m_Name.c_str());
        if (!pResource) {
            pResource = NewResource(entry.m_Name.c_str());
            AddResource(pResource);
            if (verbose) Log("Found new resource %s", entry.m_Name.c_str());
        }
        // If a folder and an archive share a name, both entries reach here, and the one later in
        // FindResources' output sets the paths.
        pResource->SetPaths(entry.m_FolderPath, entry.m_ArchivePath);
    }

    // Missing resources are dropped only when /resources was listed, so a failed listing removes
    // nothing.
    if (listed) {
        // Names compare without regard to case, as everywhere else: a folder renamed only in case is
        // the same resource and keeps running.
        for (CResource* pResource : std::vector<CResource*>(m_Order)) {
            if (std::find(foundKeys.begin(), foundKeys.end(), pResource->GetKey()) != foundKeys.end()) continue;
            if (verbose) Log("Removing resource %s", pResource->GetName().c_str());
            DropResource(pResource);
        }
    }

    Log("Loading resources...");
    // A copy is iterated because DropResource edits m_Order; resources whose meta loads stay, and
    // the rest are dropped.
    for (CResource* pResource : std::vector<CResource*>(m_Order)) {
        // An earlier failure (its stop handlers) may already have dropped it.
        if (std::find(m_Order.begin(), m_Order.end(), pResource) == m_Order.end()) continue;
        if (pResource->LoadMeta(m_bServerSide)) continue;
        LogWarn("Failed to load resource %s!", pResource->GetName().c_str());
        DropResource(pResource);
    }
    Log("%d resources in the resource cache", static_cast<int>(m_Order.size()));
    m_Scripting.CollectGarbage();
}

// All started resources are stopped while both registries are still intact; only then are the
// registries emptied and each manager reference released.
void CResourceMgr::ClearAllResources() {
    for (CResource* pResource : std::vector<CResource*>(m_Order)) {
        if (pResource->IsStarted()) pResource->Stop(false);
    }
    std::vector<CResource*> resources;
    resources.swap(m_Order);
    m_Resources.clear();
    for (CResource* pResource : resources) pResource->Release();
    m_Scripting.CollectGarbage();
}

} // namespace Tessera3D
