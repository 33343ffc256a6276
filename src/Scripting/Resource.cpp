// A resource's meta.xml and its lifecycle: start, stop, restart.
#include "Scripting/Resource.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Hash.h"
#include "Engine/Log.h"
#include "Engine/MemoryStream.h"
#include "Engine/ScriptingVM.h"
#include "Engine/TARArchive.h"
#include "Engine/TesseraHBF.h"
#include "Scripting/ResourceMgr.h"

#include <memory>
#include <strings.h>

namespace Tessera3D {

namespace {

// Everything the resource knows of a script language: its VM, its environment slot, its name in
// meta.xml and its script kind. The order is the order in which a start makes the environments.
struct tLanguage {
    // Passed to CScripting::FindVM when a start creates the environments.
    uint32_t m_VMId;
    // Index of this language's slot in m_pEnvironments.
    eResourceLanguage m_Language;
    // Compared case-insensitively with a script element's language attribute.
    const char* m_Name;
    // Stored as a script's m_Kind, and LanguageOfKind maps it back to this entry.
    uint8_t m_ScriptKind;
};
const tLanguage kLanguages[] = {
    {SCRIPTING_VM_LUA, RESOURCE_LANGUAGE_LUA, "lua", RESOURCE_SCRIPT_LUA},
    {SCRIPTING_VM_SPIDERMONKEY, RESOURCE_LANGUAGE_JAVASCRIPT, "javascript", RESOURCE_SCRIPT_JAVASCRIPT},
    {SCRIPTING_VM_SQUIRREL, RESOURCE_LANGUAGE_SQUIRREL, "squirrel", RESOURCE_SCRIPT_SQUIRREL},
};

// The match ignores case, so "Lua" and "LUA" both give RESOURCE_SCRIPT_LUA. An unknown language is
// not rejected here. The script is still stored, and a server script of that kind only fails when
// RunServerScripts or CheckServerScripts find no environment for it.
uint8_t ScriptKindOf(const char* language) {
    for (const tLanguage& entry : kLanguages) {
        if (strcasecmp(language, entry.m_Name) == 0) return entry.m_ScriptKind;
    }
    return RESOURCE_SCRIPT_UNKNOWN;
}

// The language of a script kind, or null for maps and unknown languages.
const tLanguage* LanguageOfKind(uint8_t kind) {
    for (const tLanguage& entry : kLanguages) {
        if (entry.m_ScriptKind == kind) return &entry;
    }
    return nullptr;
}

// Reads the whole stream; false when fewer bytes than its length arrive.
bool ReadWhole(Stream* pStream, std::string& content) {
    // A negative length, or one too large for a string, fails before anything is read.
    const int64_t length = pStream->GetLength();
    if (length < 0 || static_cast<uint64_t>(length) > content.max_size()) return false;
    content.resize(static_cast<size_t>(length));
    size_t done = 0;
    while (done < content.size()) {
        const size_t read = pStream->Read(&content[done], content.size() - done);
        // A zero read ends the loop. For example, length 100 with reads of 60 and then 0 keeps 60
        // bytes and returns false.
        if (read == 0) break;
        done += read;
    }
    content.resize(done);
    return done == static_cast<size_t>(length);
}

} // namespace

// Reads meta.xml into the resource's fields. A failure after the document loads returns false with
// the fields partly replaced, because dependencies and script lists are cleared first; Reload
// keeps its own copies to restore them. Version, author and description change only when their
// attribute is present, so one removed from meta.xml keeps its previous value.
bool CResource::LoadMeta(bool serverSide) {
    if (!m_pManager) return false;
    std::unique_ptr<CElementChunk> pRoot;
    if (Strong<Stream> pMeta = OpenFile("meta.xml", false)) pRoot.reset(CElementChunk::Load(pMeta.Get()));
    if (!pRoot) {
        LogError("unable to load meta.xml in resource %s!", m_Name.c_str());
        return false;
    }

    m_Dependencies.clear();
    if (const char* version = pRoot->Attribute("version")) m_Version = version;
    if (const char* author = pRoot->Attribute("author")) m_Author = author;
    if (const char* description = pRoot->Attribute("description")) m_Description = description;

    // Each dependency must name a resource the manager already knows. A single missing or unnamed
    // dependency fails the whole load.
    for (CElementChunk* pDependency = pRoot->FindElement("dependency"); pDependency;
         pDependency = pDependency->GetNextSameNameElement()) {
        const char* src = pDependency->Attribute("src");
        CResource* pResource = src ? m_pManager->FindResourceByName(src) : nullptr;
        if (!pResource) {
            LogWarn("Unable to find dependency %s for resource %s!", src ? src : "", m_Name.c_str());
            return false;
        }
        m_Dependencies.emplace_back(pResource);
    }

    m_ServerScripts.clear();
    m_ClientScripts.clear();
    m_ClientFiles.clear();
    // Maps are collected before scripts, so in each list every map precedes every script, and
    // RunServerScripts loads maps first.
    if (!LoadScripts(pRoot.get(), "map", true) || !LoadScripts(pRoot.get(), "script", false)) return false;
    if (!LoadClientFiles(pRoot.get(), serverSide)) return false;
    // Only the server copies client files out to where they are published.
    if (serverSide) PublishClientFiles();
    return true;
}

// Sorts the elements of one name into the server or client list by their type attribute and reads
// each file whole. Every attribute is required except language on maps, and the first bad element
// stops the load.
bool CResource::LoadScripts(CElementChunk* pRoot, const char* element, bool isMap) {
    const char* what = isMap ? "map" : "script";
    for (CElementChunk* pEntry = pRoot->FindElement(element); pEntry; pEntry = pEntry->GetNextSameNameElement()) {
        const char* src = pEntry->Attribute("src");
        if (!src) {
            LogError("src attribute missing on %s element in resource %s!", what, m_Name.c_str());
            return false;
        }
        const char* type = pEntry->Attribute("type");
        if (!type) {
            LogError("type attribute missing on %s element in resource %s!", what, m_Name.c_str());
            return false;
        }
        const char* language = nullptr;
        if (!isMap && !(language = pEntry->Attribute("language"))) {
            LogError("language attribute missing on script element in resource %s!", m_Name.c_str());
            return false;
        }
        const bool server = strcasecmp(type, "server") == 0;
        if (!server && strcasecmp(type, "client") != 0) {
            LogError("invalid type in resource %s!", m_Name.c_str());
            return false;
        }
        Strong<Stream> pFile = OpenFile(src, false);
        if (!pFile) {
            LogError("unable to load %s %s in resource %s!", what, src, m_Name.c_str());
            return false;
        }
        CResourceScript script;
        script.m_Kind = isMap ? static_cast<uint8_t>(RESOURCE_SCRIPT_MAP) : ScriptKindOf(language);
        // A folder resource stores the folder-joined path, which UsesFile later compares changed
        // files against.
        script.m_Name = IsArchive() ? std::string(src) : FolderPathOf(src);
        if (!ReadWhole(pFile.Get(), script.m_Content)) {
            LogError("unable to read script %s in resource %s!", src, m_Name.c_str());
            return false;
        }
        (server ? m_ServerScripts : m_ClientScripts).push_back(std::move(script));
    }
    return true;
}

// Each file is opened before its type is checked, so a missing file is reported as unloadable even
// when its type is also wrong.
bool CResource::LoadClientFiles(CElementChunk* pRoot, bool serverSide) {
    for (CElementChunk* pEntry = pRoot->FindElement("file"); pEntry; pEntry = pEntry->GetNextSameNameElement()) {
        const char* src = pEntry->Attribute("src");
        const char* type = pEntry->Attribute("type");
        if (!src || !type) {
            LogError("src or type attribute missing on file element in resource %s!", m_Name.c_str());
            return false;
        }
        Strong<Stream> pFile = OpenFile(src, false);
        if (!pFile) {
            LogError("unable to load file %s in resource %s!", src, m_Name.c_str());
            return false;
        }
        if (strcasecmp(type, "client") != 0) {
            LogError("invalid type in resource %s!", m_Name.c_str());
            return false;
        }
        CClientFile file;
        file.SetPath(src);
        // Only the server measures the file; a client keeps just its path.
        if (serverSide) file.Measure(pFile.Get());
        m_ClientFiles.push_back(file);
    }
    return true;
}

// Copies each client file to the published path built from the resource's name and the file's
// hashed name. A target that cannot be created is skipped without an error.
void CResource::PublishClientFiles() {
    CFileSystem* pFileSystem = GGlobal.m_pContext ? GGlobal.m_pContext->GetFileSystem() : nullptr;
    if (!pFileSystem) return;
    for (const CClientFile& file : m_ClientFiles) {
        Strong<Stream> pTarget = pFileSystem->Create(PublishedClientFilePath(m_Name, file.m_szHashedName).c_str());
        if (!pTarget) continue;
        // A source that cannot be opened leaves the published file empty.
        if (Strong<Stream> pSource = OpenFile(file.m_szPath, false)) CopyStream(pSource.Get(), pTarget.Get());
    }
}

// Starts the dependencies first, then creates one environment per available VM, runs the server
// scripts and fires the start event. Any failure after that point is undone through Stop or
// TearDown. Returns false when the resource is already starting or running.
bool CResource::Start() {
    Log("START: Starting resource %s...", m_Name.c_str());
    if (m_bStarting) {
        LogWarn("START: Resource %s already starting!", m_Name.c_str());
        return false;
    }
    if (IsStarted()) {
        LogWarn("START: Resource %s already running!", m_Name.c_str());
        return false;
    }
    if (!m_pManager) return false;
    Strong<CResource> pKeep = this; // scripts and handlers may let go of it meanwhile
    // meta.xml is read again only when m_bReloadMeta is set; Reload clears the flag because it has
    // just read the file.
    if (m_bReloadMeta && !LoadMeta(m_pManager->IsServerSide())) {
        LogWarn("START: Failed to load resource %s!", m_Name.c_str());
        return false;
    }

    // Set before the dependencies start so that a cycle ends. If A depends on B and B on A,
    // starting A starts B, and B finds A starting and skips it.
    m_bStarting = true;
    // A copy: a dependency's scripts may reload this resource's meta.xml.
    const std::vector<Weak<CResource>> dependencies = m_Dependencies;
    for (const Weak<CResource>& dependency : dependencies) {
        CResource* pDependency = dependency.Get();
        // One that is starting itself (a cycle) counts as satisfied.
        if (pDependency && (pDependency->IsStarting() || pDependency->IsStarted())) continue;
        // A dependency that has gone from its weak reference fails the start, just like one whose
        // own start fails.
        if (!pDependency || !pDependency->Start()) {
            LogError("START: Failed to start dependant resources for %s!", m_Name.c_str());
            m_bStarting = false;
            return false;
        }
    }

    // What the last run handed over is this run's to read.
    m_pReceivedState = std::move(m_pHandedState);
    // Emptied so that the next run reads only what this run hands over.
    m_pHandedState = nullptr;

    CScripting& scripting = m_pManager->GetScripting();
    for (const tLanguage& language : kLanguages) {
        CScriptingVM* pVM = scripting.FindVM(language.m_VMId);
        // A VM that is not present leaves its slot untouched. A failed CreateEnvironment stores
        // null, and scripts in that language then fail in RunServerScripts.
        if (!pVM) continue;
        CScriptEnvironment* pEnvironment = pVM->CreateEnvironment(m_Name.c_str());
        if (pEnvironment) pEnvironment->SetOwner(this);
        m_pEnvironments[language.m_Language] = pEnvironment;
    }
    // Marked started before any script runs, so the failure path below finds the resource started,
    // and Stop or TearDown removes what the scripts already registered.
    m_bStarted = true;

    bool prevented = false;
    if (LoadFileSystem() && RunServerScripts()) {
        CArgumentArray arguments(1);
        arguments.AddObject(this);
        m_pManager->GetStartEvent()->Trigger(arguments, prevented);
        // The manager is checked again because handlers run by the trigger may have detached the
        // resource from it.
        if (!prevented && m_pManager) {
            Log("START: Resource %s started.", m_Name.c_str());
            m_bStarting = false;
            return true;
        }
    }

    LogError("START: Resource %s failed to load!", m_Name.c_str());
    // A stop handler may veto the stop, but a resource that failed to start must not stay half
    // started: what it registered goes all the same.
    if (!Stop(false) && IsStarted()) TearDown();
    m_bStarting = false;
    return false;
}

// Runs the server scripts in list order, maps through the manager's LoadMap and the rest in their
// language's environment. The first failure stops the run and returns false.
bool CResource::RunServerScripts() {
    // A copy: a script may reload this resource's meta.xml.
    const std::vector<CResourceScript> scripts = m_ServerScripts;
    for (const CResourceScript& script : scripts) {
        // Checked again for each script, since a script that ran may have detached the resource
        // from its manager.
        if (!m_pManager) return false;
        auto pStream = MakeStrong<CMemoryStream>(static_cast<const void*>(script.m_Content.data()), script.m_Content.size());
        if (script.m_Kind == RESOURCE_SCRIPT_MAP) {
            std::unique_ptr<CElementChunk> pMap(CElementChunk::Load(pStream.Get()));
            if (!pMap || !m_pManager->LoadMap(pMap.get(), this)) return false;
            continue;
        }
        const tLanguage* pLanguage = LanguageOfKind(script.m_Kind);
        CScriptEnvironment* pEnvironment = pLanguage ? m_pEnvironments[pLanguage->m_Language] : nullptr;
        if (!pEnvironment || !pEnvironment->DoFile(pStream.Get(), script.m_Name.c_str())) return false;
    }
    return true;
}

// Fires the stop event with the restarting flag. A handler that prevents it leaves the resource
// running and returns false; otherwise everything the run created is torn down.
bool CResource::Stop(bool restarting) {
    Log("STOP: Stopping resource %s...", m_Name.c_str());
    if (!IsStarted()) {
        LogWarn("STOP: Resource %s already stopped!", m_Name.c_str());
        return false;
    }
    if (!m_pManager) return false;
    Strong<CResource> pKeep = this;
    CArgumentArray arguments(2);
    arguments.AddObject(this);
    arguments.AddBoolean(restarting);
    bool prevented = false;
    m_pManager->GetStopEvent()->Trigger(arguments, prevented);
    if (prevented) {
        LogError("STOP: Resource %s failed to stop!", m_Name.c_str());
        return false;
    }
    if (!m_pManager) return false;
    TearDown();
    Log("STOP: Resource %s stopped.", m_Name.c_str());
    return true;
}

// Registrations and exports go before the environments they call into, and event types go only
// after the environments are destroyed. Releasing the archive makes the next LoadFileSystem read
// it again.
void CResource::TearDown() {
    m_pManager->RemoveThingsAssociatedWithResource(this);
    RemoveRegistrations();
    // Its exports would call into environments that are gone.
    m_Exports.Clear();
    DestroyEnvironments();
    // After the environments, so the event objects they held are gone.
    m_pManager->GetEventHandlers().RemoveEventTypesOf(this);
    ReleaseArchive();
}

// Shared with the destructor, which needs the same removals without a stop.
void CResource::RemoveRegistrations() {
    m_pManager->GetEventHandlers().RemoveHandlers(this);
    m_pManager->GetCommandHandlers().RemoveHandlers(this);
    m_pManager->GetTimerHandlers().RemoveTimers(this);
    m_pManager->GetKeyBinds().RemoveBinds(this);
}

// Stop is told this is a restart. A prevented stop means no start is attempted, and a failed start
// leaves the resource stopped.
bool CResource::Restart() {
    Log("RESTART: Restarting resource %s...", m_Name.c_str());
    Strong<CResource> pKeep = this;
    if (!IsStarted() || !Stop(true)) return false;
    return Start();
}

// Rereads meta.xml of a running folder resource and restarts it on the new files only if every new
// server script compiles. The compile check uses the running version's environments, which is why
// the resource must be started.
bool CResource::Reload() {
    if (!m_pManager || !IsStarted() || m_bStarting || IsArchive()) return false;
    Log("RELOAD: Reloading resource %s...", m_Name.c_str());
    Strong<CResource> pKeep = this;
    // Kept until the new files are known to compile, so a failure leaves the running version whole.
    const std::string author = m_Author, version = m_Version, description = m_Description;
    std::vector<Weak<CResource>> dependencies = m_Dependencies;
    std::vector<CResourceScript> serverScripts = m_ServerScripts, clientScripts = m_ClientScripts;
    std::vector<CClientFile> clientFiles = m_ClientFiles;
    if (!LoadMeta(m_pManager->IsServerSide()) || !CheckServerScripts()) {
        m_Author = author;
        m_Version = version;
        m_Description = description;
        m_Dependencies = std::move(dependencies);
        m_ServerScripts = std::move(serverScripts);
        m_ClientScripts = std::move(clientScripts);
        m_ClientFiles = std::move(clientFiles);
        LogError("RELOAD: Resource %s keeps running its previous version!", m_Name.c_str());
        return false;
    }
    // meta.xml was just read: the start must not read it again.
    const bool reloadMeta = m_bReloadMeta;
    m_bReloadMeta = false;
    const bool restarted = Restart();
    // Restored whether or not the restart succeeded.
    m_bReloadMeta = reloadMeta;
    return restarted;
}

// Tells whether a changed file path belongs to this folder resource, comparing folder-joined
// paths. For example, with folder res/race, res/race/meta.xml matches; an archive resource never
// matches.
bool CResource::UsesFile(const std::string& path) const {
    if (IsArchive()) return false;
    if (path == FolderPathOf("meta.xml")) return true;
    for (const std::vector<CResourceScript>* pScripts : {&m_ServerScripts, &m_ClientScripts}) {
        for (const CResourceScript& script : *pScripts) {
            if (script.m_Name == path) return true;
        }
    }
    for (const CClientFile& file : m_ClientFiles) {
        if (FolderPathOf(file.m_szPath) == path) return true;
    }
    return false;
}

// Parses maps and syntax-checks scripts in the current environments without running anything. A
// script whose language has no environment counts as not compiling.
bool CResource::CheckServerScripts() const {
    bool compiled = true;
    for (const CResourceScript& script : m_ServerScripts) {
        auto pStream = MakeStrong<CMemoryStream>(static_cast<const void*>(script.m_Content.data()), script.m_Content.size());
        if (script.m_Kind == RESOURCE_SCRIPT_MAP) {
            std::unique_ptr<CElementChunk> pMap(CElementChunk::Load(pStream.Get()));
            if (!pMap) {
                LogError("unable to load map %s in resource %s!", script.m_Name.c_str(), m_Name.c_str());
                compiled = false;
            }
            continue;
        }
        const tLanguage* pLanguage = LanguageOfKind(script.m_Kind);
        CScriptEnvironment* pEnvironment = pLanguage ? m_pEnvironments[pLanguage->m_Language] : nullptr;
        // Every script is checked, so one save reports every file that does not compile.
        if (!pEnvironment || !pEnvironment->CheckSyntax(pStream.Get(), script.m_Name.c_str())) compiled = false;
    }
    return compiled;
}

void CResource::DestroyEnvironments() {
    for (CScriptEnvironment*& pEnvironment : m_pEnvironments) {
        // Destroy frees the environment itself.
        if (CScriptEnvironment* pGone = pEnvironment) {
            // The slot is nulled before Destroy, so it never points at a freed environment.
            pEnvironment = nullptr;
            pGone->Destroy();
        }
    }
    // Also reached from the destructor; from here on the resource counts as stopped.
    m_bStarted = false;
}

} // namespace Tessera3D
