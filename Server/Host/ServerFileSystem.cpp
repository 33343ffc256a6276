/*
 * Builds the server's file system and turns names into disk paths. MakeServerFileSystem mounts the
 * executable's folder and then the embedded TAR archive. FindServerFolderPath later looks through
 * the mounts of the file system installed in the global context and uses the first disk folder it
 * finds.
 */
#include "ServerFileSystem.h"

#include "EmbeddedArchive.h"

#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/TARArchive.h"

using namespace Tessera3D;

std::unique_ptr<CFileSystem> MakeServerFileSystem(const std::string& executableFolder) {
    auto pFileSystem = std::make_unique<CFileSystem>();
    if (!executableFolder.empty()) pFileSystem->Mount(new CMountedPath(executableFolder.c_str()));

    auto pImage = MakeStrong<CMemoryStream>(static_cast<const void*>(g_EmbeddedArchive), g_EmbeddedArchiveSize);
    auto pArchive = std::make_unique<CTARArchive>();
    // An image that does not read as a TAR archive is not mounted, and the unique_ptr deletes it;
    // on success release hands the pointer to Mount.
    if (pArchive->Read(pImage.Get())) pFileSystem->Mount(pArchive.release());
    return pFileSystem;
}

std::string FindServerFolderPath(const std::string& name) {
    Context* pContext = GGlobal.m_pContext;
    CFileSystem* pFileSystem = pContext ? pContext->GetFileSystem() : nullptr;
    for (size_t i = 0; pFileSystem && i < pFileSystem->GetMountCount(); ++i) {
        if (auto* pFolder = dynamic_cast<CMountedPath*>(pFileSystem->GetMount(i))) return pFolder->Join(name.c_str());
    }
    // With no context, no file system or no mounted disk folder, the name comes back unchanged.
    return name;
}
