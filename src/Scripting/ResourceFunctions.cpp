// The resource script API: the calling resource, finding resources, exports, the class Resource and the
// file functions sandboxed to the caller's resource.
#include "Scripting/ResourceMgr.h"

#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/TextReader.h"
#include "Engine/TextWriter.h"

namespace Tessera3D {

namespace {

// pUser is the CResourceMgr that RegisterFunctions passes as user data to every function and
// property below, so this cast holds for all of them.
CResourceMgr* Manager(void* pUser) { return static_cast<CResourceMgr*>(pUser); }

// The caller goes through AsResource, so it is null both for the host (no m_pCaller) and for a
// caller that is not a live resource of this manager; every function below treats that null as
// being outside a resource.
CResource* Caller(CNativeState* pState, void* pUser) { return Manager(pUser)->AsResource(pState->m_pCaller); }

bool ReturnString(CNativeState* pState, const std::string& text) {
    pState->m_RVal.AddString(text.data(), text.size());
    return true;
}

// A fixed string, the same for every caller.
bool ScriptGetPlatform(CNativeState* pState, int, void*) { return ReturnString(pState, "Linux"); }

// Outside a resource Caller yields null, and that null is passed on to AddObject unchanged.
bool ScriptGetThisResource(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddObject(Caller(pState, pUser));
    return true;
}

// A non-string name fails the call with false; an unknown name is not an error, and the null
// lookup result goes to AddObject.
bool ScriptFindResource(CNativeState* pState, int, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name) return false;
    pState->m_RVal.AddObject(Manager(pUser)->FindResourceByName(name));
    return true;
}

// A fresh array with one object per resource the manager lists, appended as a single return value.
bool ScriptGetResources(CNativeState* pState, int, void* pUser) {
    auto* pArray = new CArgumentArray;
    for (CResource* pResource : Manager(pUser)->GetResources()) pArray->AddObject(pResource);
    pState->m_RVal.Append(pArray);
    return true;
}

// Argument 1 was checked to be a function; what the export table receives is its Clone(), not the
// argument itself.
bool ScriptExportFunction(CNativeState* pState, int, void* pUser) {
    const char* name = pState->CheckString(0);
    if (!name || !pState->CheckFunction(1)) return false;
    // Outside a resource's scripts there is no export table to put it in.
    if (CResource* pResource = Caller(pState, pUser)) pResource->GetExports().Set(name, pState->GetArgument(1)->Clone());
    return true;
}

// 'this' as a resource.
CResource* This(CNativeState* pState, void* pUser) {
    CResource* pResource = nullptr;
    if (!pState->GetThis(Manager(pUser)->GetResourceClass(), &pResource)) return nullptr;
    return pResource;
}

template <typename Get>
bool ResourceProperty(CNativeState* pState, void* pUser, Get get) {
    CResource* pResource = This(pState, pUser);
    if (!pResource) return false;
    get(pResource, pState->m_RVal);
    return true;
}

bool ScriptGetName(CNativeState* pState, int, void* pUser) {
    return ResourceProperty(pState, pUser, [](CResource* r, CReturnValue& v) { v.AddString(r->GetName().c_str()); });
}
bool ScriptGetVersion(CNativeState* pState, int, void* pUser) {
    return ResourceProperty(pState, pUser, [](CResource* r, CReturnValue& v) { v.AddString(r->GetVersion().c_str()); });
}
bool ScriptGetAuthor(CNativeState* pState, int, void* pUser) {
    return ResourceProperty(pState, pUser, [](CResource* r, CReturnValue& v) { v.AddString(r->GetAuthor().c_str()); });
}
bool ScriptGetDescription(CNativeState* pState, int, void* pUser) {
    return ResourceProperty(pState, pUser, [](CResource* r, CReturnValue& v) { v.AddString(r->GetDescription().c_str()); });
}
bool ScriptGetIsStarted(CNativeState* pState, int, void* pUser) {
    return ResourceProperty(pState, pUser, [](CResource* r, CReturnValue& v) { v.AddBoolean(r->IsStarted()); });
}
bool ScriptGetIsStarting(CNativeState* pState, int, void* pUser) {
    return ResourceProperty(pState, pUser, [](CResource* r, CReturnValue& v) { v.AddBoolean(r->IsStarting()); });
}
// The export table itself goes to m_RVal.Add: the same table that exportFunction writes into and
// getExport reads.
bool ScriptGetExports(CNativeState* pState, int, void* pUser) {
    return ResourceProperty(pState, pUser, [](CResource* r, CReturnValue& v) { v.Add(&r->GetExports()); });
}

// Starting, stopping or restarting another resource is for privileged resources (and the host); a
// resource may always do it to itself. Refused: false.
template <typename Act>
bool ResourceAction(CNativeState* pState, void* pUser, Act act) {
    CResource* pTarget = This(pState, pUser);
    if (!pTarget) return false;
    CResource* pCaller = Caller(pState, pUser);
    const bool allowed = !pState->m_pCaller || pCaller == pTarget || (pCaller && pCaller->IsPrivileged());
    pState->m_RVal.AddBoolean(allowed && act(pTarget));
    return true;
}

bool ScriptStartMethod(CNativeState* pState, int, void* pUser) {
    return ResourceAction(pState, pUser, [](CResource* r) { return r->Start(); });
}
bool ScriptStopMethod(CNativeState* pState, int, void* pUser) {
    return ResourceAction(pState, pUser, [](CResource* r) { return r->Stop(false); });
}
bool ScriptRestartMethod(CNativeState* pState, int, void* pUser) {
    return ResourceAction(pState, pUser, [](CResource* r) { return r->Restart(); });
}

// The lookup uses the export table of the 'this' resource, not the caller's; 'this' is checked
// before the name.
bool ScriptGetExport(CNativeState* pState, int, void* pUser) {
    CResource* pResource = This(pState, pUser);
    if (!pResource) return false;
    const char* name = pState->CheckString(0);
    if (!name) return false;
    // A name without export is not an error: the script gets null.
    if (CArgument* pExport = pResource->GetExports().Get(name)) pState->m_RVal.Add(pExport);
    else pState->m_RVal.AddNull();
    return true;
}

// The optional second argument is read only when it is given, and it defaults to false. The file
// is opened through the calling resource, whatever 'this' is; without a calling resource,
// ReturnStream gets null.
bool ScriptOpenFile(CNativeState* pState, int argumentCount, void* pUser) {
    const char* path = pState->CheckString(0);
    if (!path) return false;
    bool write = false;
    if (argumentCount > 1 && !pState->CheckBoolean(1, write)) return false;
    CResource* pResource = Caller(pState, pUser);
    return pState->ReturnStream(pResource ? pResource->OpenFile(path, write).Get() : nullptr);
}

bool ScriptCreateFile(CNativeState* pState, int, void* pUser) {
    const char* path = pState->CheckString(0);
    if (!path) return false;
    CResource* pResource = Caller(pState, pUser);
    return pState->ReturnStream(pResource ? pResource->CreateFile(path).Get() : nullptr);
}

// Both filters default to true, so fileExists(path) reports files and folders alike; each one is
// overridden only by an argument actually passed. Without a calling resource the answer is false.
bool ScriptFileExists(CNativeState* pState, int argumentCount, void* pUser) {
    const char* path = pState->CheckString(0);
    if (!path) return false;
    bool files = true, folders = true;
    if (argumentCount > 1 && !pState->CheckBoolean(1, files)) return false;
    if (argumentCount > 2 && !pState->CheckBoolean(2, folders)) return false;
    CResource* pResource = Caller(pState, pUser);
    pState->m_RVal.AddBoolean(pResource && pResource->FileExists(path, files, folders));
    return true;
}

// Null when there is no calling resource or the file cannot be opened; otherwise the reader's
// whole text is returned with its explicit length.
bool ScriptLoadTextFile(CNativeState* pState, int, void* pUser) {
    const char* path = pState->CheckString(0);
    if (!path) return false;
    CResource* pResource = Caller(pState, pUser);
    Strong<Stream> pFile = pResource ? pResource->OpenFile(path, false) : nullptr;
    if (!pFile) {
        pState->m_RVal.AddNull();
        return true;
    }
    CTextReader reader(pFile.Get());
    const std::string& text = reader.GetText();
    pState->m_RVal.AddString(text.data(), text.size());
    return true;
}

// The text's length comes from CheckString, so the written view uses that length rather than
// stopping at a NUL byte. Null means the file could not be created or there is no calling
// resource; a boolean means the file was created and carries Write's result.
bool ScriptSaveTextFile(CNativeState* pState, int, void* pUser) {
    const char* path = pState->CheckString(0);
    if (!path) return false;
    size_t length = 0;
    const char* text = pState->CheckString(1, &length);
    if (!text) return false;
    CResource* pResource = Caller(pState, pUser);
    Strong<Stream> pFile = pResource ? pResource->CreateFile(path) : nullptr;
    if (!pFile) {
        pState->m_RVal.AddNull();
        return true;
    }
    pState->m_RVal.AddBoolean(CTextWriter(pFile.Get()).Write(std::string_view(text, length)));
    return true;
}

} // namespace

// Every entry carries this manager as user data for Manager(). The Resource class is created and
// stored in m_pResourceClass before its members are added, and This() matches 'this' against that
// stored class.
void CResourceMgr::RegisterFunctions(CScripting* pScripting) {
    ReflectedNamespace* pGlobal = &pScripting->m_Global;
    pGlobal->AddProperty(this, "platform", ARGUMENT_STRING, ScriptGetPlatform, nullptr);
    pGlobal->AddProperty(this, "thisResource", ARGUMENT_OBJECT, ScriptGetThisResource, nullptr);
    pGlobal->RegisterFunction("findResourceByName", "s", ScriptFindResource, this);
    pGlobal->RegisterFunction("getResources", "", ScriptGetResources, this);
    pGlobal->RegisterFunction("exportFunction", "sc", ScriptExportFunction, this);

    m_pResourceClass = pGlobal->NewClass("Resource", nullptr);
    m_pResourceClass->AddProperty(this, "name", ARGUMENT_STRING, ScriptGetName, nullptr);
    m_pResourceClass->AddProperty(this, "version", ARGUMENT_STRING, ScriptGetVersion, nullptr);
    m_pResourceClass->AddProperty(this, "author", ARGUMENT_STRING, ScriptGetAuthor, nullptr);
    m_pResourceClass->AddProperty(this, "description", ARGUMENT_STRING, ScriptGetDescription, nullptr);
    m_pResourceClass->AddProperty(this, "isStarted", ARGUMENT_BOOLEAN, ScriptGetIsStarted, nullptr);
    m_pResourceClass->AddProperty(this, "isStarting", ARGUMENT_BOOLEAN, ScriptGetIsStarting, nullptr);
    m_pResourceClass->AddProperty(this, "exports", ARGUMENT_MAP, ScriptGetExports, nullptr);
    m_pResourceClass->RegisterFunction("start", "t", ScriptStartMethod, this);
    m_pResourceClass->RegisterFunction("stop", "t", ScriptStopMethod, this);
    m_pResourceClass->RegisterFunction("restart", "t", ScriptRestartMethod, this);
    m_pResourceClass->RegisterFunction("getExport", "ts", ScriptGetExport, this);

    pGlobal->RegisterFunction("openFile", "s|b", ScriptOpenFile, this);
    pGlobal->RegisterFunction("createFile", "s", ScriptCreateFile, this);
    pGlobal->RegisterFunction("fileExists", "s|bb", ScriptFileExists, this);
    pGlobal->RegisterFunction("loadTextFile", "s", ScriptLoadTextFile, this);
    pGlobal->RegisterFunction("saveTextFile", "ss", ScriptSaveTextFile, this);
}

} // namespace Tessera3D
