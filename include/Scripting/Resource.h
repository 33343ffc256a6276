#pragma once
// A resource: a folder or TAR archive under "/resources" with a meta.xml that lists server scripts,
// maps, client scripts, client files and the resources it depends on. Starting it gives it one script
// environment per language and runs its server scripts; stopping it removes everything it registered.
// Its scripts reach files through it, rooted at the resource.
#include "Engine/ArgumentMap.h"
#include "Engine/BaseObject.h"
#include "Engine/References.h"
#include "Engine/Stream.h"
#include "Scripting/ClientFile.h"
#include "Scripting/ResourceDiskBudget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tessera3D {

class CResourceMgr;
class CScriptEnvironment;
class CTARArchive;

// Kinds of the script entries; the numbers are also sent to clients.
enum eResourceScriptKind : uint8_t {
    RESOURCE_SCRIPT_UNKNOWN = 0,
    RESOURCE_SCRIPT_LUA = 1,
    RESOURCE_SCRIPT_SQUIRREL = 2,
    RESOURCE_SCRIPT_JAVASCRIPT = 3,
    RESOURCE_SCRIPT_MAP = 4,
};

struct CResourceScript {
    uint8_t m_Kind = RESOURCE_SCRIPT_UNKNOWN;
    // The folder path, "/" and the src attribute; for an archive resource the src alone.
    std::string m_Name;
    // The whole file.
    std::string m_Content;
};

// The environments of a started resource, by language.
enum eResourceLanguage { RESOURCE_LANGUAGE_LUA, RESOURCE_LANGUAGE_JAVASCRIPT, RESOURCE_LANGUAGE_SQUIRREL, RESOURCE_LANGUAGE_COUNT };

class CResource : public CBaseObject {
public:
    CResource(CResourceMgr* pManager, const char* name);
    ~CResource() override;

    CResourceMgr* GetManager() const { return m_pManager; }
    const std::string& GetName() const { return m_Name; }
    // The key of the name: CRC-32 of the lowered name.
    uint32_t GetKey() const;
    const std::string& GetAuthor() const { return m_Author; }
    const std::string& GetVersion() const { return m_Version; }
    const std::string& GetDescription() const { return m_Description; }

    // Reads meta.xml (and, server side, publishes the client files); false after logging why.
    bool LoadMeta(bool serverSide);
    // Opens the archive of an archive resource (once); a folder resource needs nothing.
    bool LoadFileSystem();
    virtual bool Start();
    bool Stop(bool restarting);
    bool Restart();
    // Restarts a started folder resource with its files as they are now. When meta.xml cannot be read
    // or a changed server script does not compile, the running version stays in place (the error is
    // logged with its file and line) and false is returned.
    bool Reload();

    // Whether the server's virtual path ("/resources/name/main.lua") is one of the files meta.xml
    // lists, or meta.xml itself: what a saved file must be for a reload to matter.
    bool UsesFile(const std::string& path) const;

    // The plain data a run hands to the next start (setReloadState), and what the current run received
    // from the previous one (getReloadState); null when none.
    void SetHandedState(Strong<CArgument> pState) { m_pHandedState = std::move(pState); }
    CArgument* GetReceivedState() const { return m_pReceivedState.Get(); }

    // A file of the resource; a path with ".." and an absolute path for writing are refused, and so is
    // a path that leads out of the folder through a symbolic link. Absolute paths (the server folder's
    // virtual root) are read by privileged resources only. An archive resource reads relative paths
    // from its archive only and writes nothing. Writable streams are charged to the disk budget.
    Strong<Stream> OpenFile(const char* path, bool write);
    // Creates (truncates) a file in the resource's folder; refused for archives, absolute paths, "..",
    // links leading out and when the disk budget has no room for the new entries.
    Strong<Stream> CreateFile(const char* path);
    // Whether the path exists for the resource, resolved as OpenFile resolves it for reading.
    bool FileExists(const char* path, bool files, bool folders);

    // The description clients receive: name, client scripts and maps with their text, client files.
    bool WriteClientInfo(Stream* pStream) const;

    // Started from the moment its environments are made until it stops.
    bool IsStarted() const { return m_bStarted; }
    bool IsStarting() const { return m_bStarting; }
    bool IsArchive() const { return !m_ArchivePath.empty(); }

    CScriptEnvironment* GetEnvironment(eResourceLanguage language) const { return m_pEnvironments[language]; }
    const std::vector<Weak<CResource>>& GetDependencies() const { return m_Dependencies; }
    const std::vector<CResourceScript>& GetServerScripts() const { return m_ServerScripts; }
    const std::vector<CResourceScript>& GetClientScripts() const { return m_ClientScripts; }
    const std::vector<CClientFile>& GetClientFiles() const { return m_ClientFiles; }
    CArgumentMap& GetExports() { return m_Exports; }

    bool IsPrivileged() const { return m_bPrivileged; }
    void SetPrivileged(bool privileged) { m_bPrivileged = privileged; }
    bool GetReloadMeta() const { return m_bReloadMeta; }
    void SetReloadMeta(bool reload) { m_bReloadMeta = reload; }

    const std::string& GetFolderPath() const { return m_FolderPath; }
    const std::string& GetArchivePath() const { return m_ArchivePath; }
    // Set by discovery; dropping the paths also drops a loaded archive.
    void SetPaths(const std::string& folderPath, const std::string& archivePath);
    void ReleaseArchive();
    // The manager is going; the resource (still held by a script) does nothing from now on.
    void DetachFromManager();

private:
    bool LoadScripts(class CElementChunk* pRoot, const char* element, bool isMap);
    bool LoadClientFiles(class CElementChunk* pRoot, bool serverSide);
    void PublishClientFiles();
    bool RunServerScripts();
    // Compiles every server script (parses every map) without running it, in the running environments.
    bool CheckServerScripts() const;
    // Removes what the resource registered and destroys its environments.
    void TearDown();
    // Removes the event handlers, commands, timers and key binds it registered.
    void RemoveRegistrations();
    void DestroyEnvironments();
    // The folder path joined with a relative path.
    std::string FolderPathOf(const char* path) const;
    // The folder on disk with its links resolved; false when it is on no disk mount.
    bool RealFolder(std::string& realFolder) const;
    // The budget, measured against the folder on first use.
    CResourceDiskBudget& DiskBudget(const std::string& realFolder);
    Strong<Stream> Budgeted(Strong<Stream> pFile);

    CResourceMgr* m_pManager;
    std::string m_Name;
    std::string m_Author, m_Version, m_Description;
    CScriptEnvironment* m_pEnvironments[RESOURCE_LANGUAGE_COUNT] = {};
    // Weak: a dependency that a refresh forgets must not leave a dangling entry.
    std::vector<Weak<CResource>> m_Dependencies;
    std::vector<CResourceScript> m_ServerScripts;
    std::vector<CResourceScript> m_ClientScripts;
    std::vector<CClientFile> m_ClientFiles;
    bool m_bPrivileged = false;
    bool m_bStarting = false;
    bool m_bStarted = false;
    bool m_bReloadMeta = false;
    std::string m_FolderPath;
    std::string m_ArchivePath;
    std::unique_ptr<CTARArchive> m_pArchive;
    // Kept for the resource object's life, so restarting does not start the count afresh.
    std::shared_ptr<CResourceDiskBudget> m_pDiskBudget;
    CArgumentMap m_Exports;
    Strong<CArgument> m_pHandedState;
    Strong<CArgument> m_pReceivedState;
};

} // namespace Tessera3D
