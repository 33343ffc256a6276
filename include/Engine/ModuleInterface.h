#pragma once
// The server's side of a native module being loaded: the IModuleInterface handed to RegisterModule,
// and the withdrawal of a library's code from everything that could still call it.
#include <Tessera3D/Interfaces.h>

#include <cstddef>

namespace Tessera3D {

class CScripting;
class ReflectedNamespace;

class CModuleInterfaceImpl final : public Interfaces::IModuleInterface {
public:
    // Count 1 (the loader's reference), no module namespace, error flag clear.
    explicit CModuleInterfaceImpl(CScripting* pScripting);

    Interfaces::Result GetInterface(const Interfaces::tUUID& id, void** out) override;
    uint32_t AddRef() override { return static_cast<uint32_t>(++m_RefCount); }
    uint32_t Release() override;

    Interfaces::Result GetAPIVersion(uint32_t& major, uint32_t& minor) override;
    Interfaces::Result CreateInstance(const Interfaces::tUUID& id, void** out) override;
    Interfaces::Result GetScripting(Interfaces::IScripting** out) override;
    Interfaces::Result GetNamespace(Interfaces::IReflectedNamespace** out) override;
    Interfaces::Result SetInternalName(const char* name) override;
    Interfaces::Result Log(uint32_t level, const char* text) override;
    Interfaces::Result SetError(const char* text) override;
    const char* GetError() override;

    bool HasError() const { return m_bError; }

private:
    ~CModuleInterfaceImpl() = default;

    int32_t m_RefCount = 1;
    CScripting* m_pScripting;
    ReflectedNamespace* m_pNamespace = nullptr;
    bool m_bError = false;
};

// Marks the time a module's RegisterModule runs. Only then may a module clear namespaces and classes:
// once the languages have defined their classes, clearing would free what the bindings still use.
class CModuleRegistrationScope {
public:
    CModuleRegistrationScope() { ++s_Depth; }
    ~CModuleRegistrationScope() { --s_Depth; }
    CModuleRegistrationScope(const CModuleRegistrationScope&) = delete;
    CModuleRegistrationScope& operator=(const CModuleRegistrationScope&) = delete;

    static bool IsActive() { return s_Depth > 0; }

private:
    static inline int s_Depth = 0;
};

// Disarms every callback whose code lies in the shared library loaded at pLibraryBase (the dli_fbase
// of its symbols): reflected entries in the host's tree fail with "Cannot call %s", functions made by
// the argument factory fail, and destruction hooks are dropped without running. Called before the
// library is unloaded, so nothing can jump into unmapped code afterwards. Returns how many were
// disarmed.
size_t WithdrawModuleCode(CScripting* pScripting, const void* pLibraryBase);

} // namespace Tessera3D
