// A resource's own files: its archive, the sandboxed file access its scripts get, and the
// description of the resource that clients receive. A folder resource's paths are resolved on disk and
// must stay inside the folder once symbolic links are followed; what scripts write is charged to the
// resource's disk budget.
#include "Scripting/Resource.h"

#include "Engine/ContainedPath.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Hash.h"
#include "Engine/ScriptingVM.h"
#include "Engine/TARArchive.h"
#include "Scripting/ResourceMgr.h"

#include <sys/stat.h>

#include <cstring>

namespace Tessera3D {

namespace {

CFileSystem* FileSystem() { return GGlobal.m_pContext ? GGlobal.m_pContext->GetFileSystem() : nullptr; }

bool HasParentReference(const char* path) { return strstr(path, "..") != nullptr; }

} // namespace

CResource::CResource(CResourceMgr* pManager, const char* name) : m_pManager(pManager), m_Name(name ? name : "") {
    if (!m_pManager) return;
    SetReflectedClass(m_pManager->GetResourceClass());
    m_pManager->OnResourceCreated(this);
}

CResource::~CResource() {
    // A resource whose stop was prevented at shutdown still has its environments.
    DestroyEnvironments();
    if (!m_pManager) return;
    // Handlers bound to it as their source, and whatever it registered, go with it.
    m_pManager->GetEventHandlers().RemoveHandlersWithSource(this);
    RemoveRegistrations();
    m_pManager->GetEventHandlers().RemoveEventTypesOf(this);
    m_pManager->OnResourceDestroyed(this);
}

void CResource::DetachFromManager() { m_pManager = nullptr; }

uint32_t CResource::GetKey() const { return CRC32Hash::NameKey(m_Name.c_str()); }

void CResource::SetPaths(const std::string& folderPath, const std::string& archivePath) {
    m_FolderPath = folderPath;
    m_ArchivePath = archivePath;
    ReleaseArchive();
}

void CResource::ReleaseArchive() { m_pArchive.reset(); }

bool CResource::LoadFileSystem() {
    if (!m_ArchivePath.empty()) {
        if (m_pArchive) return true;
        CFileSystem* pFileSystem = FileSystem();
        Strong<Stream> pFile = pFileSystem ? pFileSystem->Open(m_ArchivePath.c_str(), false) : nullptr;
        if (!pFile) return false;
        auto pArchive = std::make_unique<CTARArchive>();
        if (!pArchive->Read(pFile.Get())) return false;
        m_pArchive = std::move(pArchive);
        return true;
    }
    return !m_FolderPath.empty();
}

std::string CResource::FolderPathOf(const char* path) const {
    std::string joined = m_FolderPath;
    if (joined.empty() || (joined.back() != '/' && joined.back() != '\\')) joined += '/';
    return joined + path;
}

bool CResource::RealFolder(std::string& realFolder) const {
    CFileSystem* pFileSystem = FileSystem();
    std::string folder;
    if (!pFileSystem || m_FolderPath.empty() || !pFileSystem->ResolvePath(m_FolderPath.c_str(), folder)) return false;
    return RealDiskPath(folder, realFolder);
}

CResourceDiskBudget& CResource::DiskBudget(const std::string& realFolder) {
    if (!m_pDiskBudget) m_pDiskBudget = std::make_shared<CResourceDiskBudget>(m_pManager ? m_pManager->GetDiskLimit() : 0);
    m_pDiskBudget->Measure(realFolder);
    return *m_pDiskBudget;
}

Strong<Stream> CResource::Budgeted(Strong<Stream> pFile) {
    if (!pFile) return nullptr;
    return MakeStrong<CBudgetedStream>(pFile.Get(), m_pDiskBudget);
}

Strong<Stream> CResource::OpenFile(const char* path, bool write) {
    CFileSystem* pFileSystem = FileSystem();
    if (!path || !pFileSystem || !LoadFileSystem() || HasParentReference(path)) return nullptr;
    // The server folder's own files (configuration, logs, other resources) are for privileged
    // resources only, and only to read.
    if (path[0] == '/') return write || !m_bPrivileged ? nullptr : pFileSystem->Open(path, false);
    // An archive resource has no folder: what is not in the archive does not exist for it, and it
    // cannot be written, so nothing ever resolves against the server folder's root.
    if (m_pArchive) return write ? nullptr : m_pArchive->Open(path, false);
    std::string realFolder;
    // A folder on no disk mount holds no links; it is read where the file system finds it.
    if (!RealFolder(realFolder)) return write ? nullptr : pFileSystem->Open(FolderPathOf(path).c_str(), false);
    if (!IsInsideRealFolder(realFolder, realFolder + "/" + path)) return nullptr;
    CMountedPath folder(realFolder.c_str());
    if (!write) return folder.Open(path, false);
    DiskBudget(realFolder);
    return Budgeted(folder.Open(path, true));
}

Strong<Stream> CResource::CreateFile(const char* path) {
    CFileSystem* pFileSystem = FileSystem();
    if (!path || !*path || !pFileSystem || IsArchive() || m_FolderPath.empty() || path[0] == '/' ||
        HasParentReference(path))
        return nullptr;
    std::string realFolder;
    if (!RealFolder(realFolder)) return nullptr;
    const std::string diskPath = realFolder + "/" + path;
    if (!IsInsideRealFolder(realFolder, diskPath)) return nullptr;
    CResourceDiskBudget& budget = DiskBudget(realFolder);
    // Every folder on the way and the file itself that do not exist yet take a disk entry each.
    uint64_t newEntries = 0;
    size_t end = realFolder.size();
    do {
        end = diskPath.find('/', end + 1);
        struct stat status;
        if (lstat(diskPath.substr(0, end).c_str(), &status) != 0) ++newEntries;
    } while (end != std::string::npos);
    if (!budget.Charge(newEntries * CResourceDiskBudget::ENTRY_COST)) return nullptr;
    budget.OnTruncate(diskPath);
    return Budgeted(CFileMgr::Create(diskPath.c_str()));
}

bool CResource::FileExists(const char* path, bool files, bool folders) {
    CFileSystem* pFileSystem = FileSystem();
    if (!path || !pFileSystem || !LoadFileSystem() || HasParentReference(path)) return false;
    if (path[0] == '/') return m_bPrivileged && pFileSystem->Exists(path, files, folders);
    if (m_pArchive) return m_pArchive->Exists(path, files, folders);
    std::string realFolder;
    if (!RealFolder(realFolder)) return pFileSystem->Exists(FolderPathOf(path).c_str(), files, folders);
    if (!IsInsideRealFolder(realFolder, realFolder + "/" + path)) return false;
    return CMountedPath(realFolder.c_str()).Exists(path, files, folders);
}

} // namespace Tessera3D
