/*
 * Loads native modules listed as "module" elements. Each is opened as a shared library, its
 * RegisterModule entry is called with an optional script namespace and a fresh module interface,
 * and the module is recorded. A failed registration is undone at once: the code the library
 * registered is withdrawn by the library's base address, then the library is closed. Unload calls
 * each module's optional UnregisterModule first and only then closes all libraries, the same way.
 */
#include "Scripting/ModuleLoader.h"

#include "Engine/Log.h"
#include "Engine/ModuleInterface.h"
#include "Engine/Scripting.h"
#include "Engine/TesseraHBF.h"

#include <cstring>
#include <dlfcn.h>
#include <exception>

namespace Tessera3D {

// The plain symbol name is tried first, then the same name with a leading underscore.
void* FindModuleSymbol(void* pLibrary, const char* name) {
    if (void* pSymbol = dlsym(pLibrary, name)) return pSymbol;
    const std::string prefixed = std::string("_") + name;
    return dlsym(pLibrary, prefixed.c_str());
}

CModuleLoader::~CModuleLoader() { Unload(); }

void CModuleLoader::Load(const CElementChunk* pModules) {
    if (!pModules) return;
    Log("Loading modules...");
    // For example, three elements where one lacks src and two load log "2/3 Modules loaded, 1
    // failed" at info level. Any failure raises it to a warning.
    int loaded = 0, entries = 0, failed = 0;
    for (CElementChunk* pEntry = pModules->FindElement("module"); pEntry; pEntry = pEntry->GetNextElement()) {
        ++entries;
        const char* source = pEntry->Attribute("src");
        if (!source) {
            LogError("Error loading module: attribute src not defined!");
            ++failed;
            continue;
        }
        if (LoadModule(source)) {
            ++loaded;
            Log("Loaded module %s", source);
        } else {
            ++failed;
            LogError("Error loading module %s!", source);
        }
    }
    LogMessage(failed ? LOGTYPE_WARN : LOGTYPE_INFO, "%i/%i Modules loaded, %i failed", loaded, entries, failed);
}

bool CModuleLoader::LoadModule(const char* source) {
    const char* displayName = source;
    // The display name is the part after the last slash or backslash, so "mods/net/foo" is logged
    // as "foo".
    for (const char* p = source; *p; ++p) {
        if (*p == '/' || *p == '\\') displayName = p + 1;
    }

    // The source is given without extension, and ".so" is appended. RTLD_NOW resolves every symbol
    // at open time, so a library with unresolved symbols fails here and not later mid-call.
    const std::string path = std::string(source) + ".so";
    void* pLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary) {
        LogWarn("Module %s failed to load!", displayName);
        return false;
    }

    auto pfnRegister = reinterpret_cast<TesseraRegisterModuleProc>(FindModuleSymbol(pLibrary, "RegisterModule"));
    if (!pfnRegister) {
        LogWarn("'RegisterModule' undefined in module %s!", displayName);
        dlclose(pLibrary);
        return false;
    }
    Dl_info info = {};
    // The base address of the mapped library is found through its own RegisterModule function.
    // WithdrawModuleCode uses it to find what this library registered; if dladdr fails, it is
    // null.
    const void* pBase = dladdr(reinterpret_cast<void*>(pfnRegister), &info) ? info.dli_fbase : nullptr;

    ReflectedNamespace* pNamespace = nullptr;
    // MODULE_NAME is an exported pointer variable, so the symbol is dereferenced once. When it is
    // absent, or it or the module namespace is null, RegisterModule gets a null namespace.
    if (auto* ppName = static_cast<const char* const*>(FindModuleSymbol(pLibrary, "MODULE_NAME"))) {
        ReflectedNamespace* pModules = m_pScripting ? m_pScripting->GetModuleNamespace() : nullptr;
        if (*ppName && pModules) pNamespace = pModules->AddNamespace(*ppName);
    }

    auto* pInterface = new CModuleInterfaceImpl(m_pScripting);
    void* pValue = nullptr;
    // A module is third-party code: an exception it lets escape fails its registration, not the server.
    try {
        CModuleRegistrationScope registering;
        pValue = pfnRegister(pNamespace, pInterface);
    } catch (const std::exception& exception) {
        pInterface->SetError((std::string("RegisterModule threw an exception: ") + exception.what()).c_str());
    } catch (...) {
        pInterface->SetError("RegisterModule threw an exception");
    }

    if (pInterface->HasError()) {
        LogWarn("Module %s failed to register: %s", displayName, GetLastError());
        pInterface->Release();
        // Anything registered before the failure is withdrawn before the library is unmapped.
        Close(pLibrary, pBase);
        return false;
    }
    tModule module;
    module.m_pNamespace = pNamespace;
    module.m_pLibrary = pLibrary;
    module.m_pValue = pValue;
    module.m_pBase = pBase;
    m_Modules.push_back(module);
    pInterface->Release();
    return true;
}

void CModuleLoader::Close(void* pLibrary, const void* pBase) {
    // Entries a module registered stay in the tree, so they, functions it made and hooks it attached
    // are disarmed first: nothing may jump into the unmapped library afterwards.
    WithdrawModuleCode(m_pScripting, pBase);
    dlclose(pLibrary);
}

void CModuleLoader::Unload() {
    for (const tModule& module : m_Modules) {
        // UnregisterModule is optional; a module without it is still closed below.
        auto pfnUnregister = reinterpret_cast<TesseraUnregisterModuleProc>(FindModuleSymbol(module.m_pLibrary, "UnregisterModule"));
        if (!pfnUnregister) continue;
        try {
            pfnUnregister(module.m_pValue);
        } catch (...) {
            // Nothing to report it to at shutdown; the library is unloaded either way.
        }
    }
    // Closing is a separate pass, so every module's UnregisterModule runs while all libraries are
    // still mapped.
    for (const tModule& module : m_Modules) Close(module.m_pLibrary, module.m_pBase);
    m_Modules.clear();
}

} // namespace Tessera3D
