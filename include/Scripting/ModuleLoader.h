#pragma once
// Native modules: shared libraries listed in the configuration, loaded once at start-up, registering
// their functions, classes and constants into the host's reflected tree through the module interface,
// and unregistered and unloaded at shutdown in load order.
#include <cstddef>
#include <string>
#include <vector>

namespace Tessera3D {

class CElementChunk;
class CScripting;
class ReflectedNamespace;

class CModuleLoader {
public:
    explicit CModuleLoader(CScripting* pScripting) : m_pScripting(pScripting) {}
    // Unloads what is still loaded.
    ~CModuleLoader();
    CModuleLoader(const CModuleLoader&) = delete;
    CModuleLoader& operator=(const CModuleLoader&) = delete;

    // Loads the entries of the configuration's modules element: its first child named "module" and
    // every element after it, whatever its name. A null element does nothing and logs nothing.
    // Every outcome is logged; a failing module never stops the caller.
    void Load(const CElementChunk* pModules);
    // Calls each module's UnregisterModule in load order, then unloads every library in load order.
    void Unload();

    size_t GetModuleCount() const { return m_Modules.size(); }

private:
    struct tModule {
        ReflectedNamespace* m_pNamespace = nullptr;
        void* m_pLibrary = nullptr;
        void* m_pValue = nullptr;
        // Where the library is mapped: its code is withdrawn by this address before unloading.
        const void* m_pBase = nullptr;
    };

    // False when the entry failed (already logged).
    bool LoadModule(const char* source);
    // Disarms everything that could still call into the library, then unloads it.
    void Close(void* pLibrary, const void* pBase);

    CScripting* m_pScripting;
    std::vector<tModule> m_Modules;
};

// Looks the symbol up by its plain name, then with one leading underscore.
void* FindModuleSymbol(void* pLibrary, const char* name);

} // namespace Tessera3D
