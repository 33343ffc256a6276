// A resource's own files: its archive, the sandboxed file access its scripts get, and the
// description of the resource that clients receive.
#include "Scripting/Resource.h"

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Hash.h"
#include "Engine/ScriptingVM.h"
#include "Engine/TARArchive.h"
#include "Scripting/ResourceMgr.h"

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

Strong<Stream> CResource::OpenFile(const char* path, bool write) {
    CFileSystem* pFileSystem = FileSystem();
    if (!path || !pFileSystem || !LoadFileSystem() || HasParentReference(path)) return nullptr;
    if (path[0] == '/') return write ? nullptr : pFileSystem->Open(path, false);
    // An archive resource has no folder: what is not in the archive does not exist for it, and it
    // cannot be written, so nothing ever resolves against the server folder's root.
    if (m_pArchive) return write ? nullptr : m_pArchive->Open(path, false);
    return pFileSystem->Open(FolderPathOf(path).c_str(), write);
}

Strong<Stream> CResource::CreateFile(const char* path) {
    CFileSystem* pFileSystem = FileSystem();
    if (!path || !pFileSystem || IsArchive() || m_FolderPath.empty() || path[0] == '/' || HasParentReference(path))
        return nullptr;
    return pFileSystem->Create(FolderPathOf(path).c_str());
}

bool CResource::FileExists(const char* path, bool files, bool folders) {
    CFileSystem* pFileSystem = FileSystem();
    if (!path || !pFileSystem || !LoadFileSystem() || HasParentReference(path)) return false;
    if (path[0] == '/') return pFileSystem->Exists(path, files, folders);
    if (m_pArchive) return m_pArchive->Exists(path, files, folders);
    return pFileSystem->Exists(FolderPathOf(path).c_str(), files, folders);
}

} // namespace Tessera3D
