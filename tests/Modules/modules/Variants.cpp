// Small test modules, one per compile definition, each showing one way a module can register or fail.
// Built from the module kit's header alone.
#include <Tessera3D/Interfaces.h>

#include <stdexcept>
#include <string>

using namespace Tessera3D::Interfaces;

namespace {

[[maybe_unused]] bool Pong(INativeState* state, int, void*) {
    state->ReturnStringZ("pong");
    return true;
}

[[maybe_unused]] bool Which(INativeState* state, int, void* user) {
    state->ReturnStringZ(static_cast<const char*>(user));
    return true;
}

} // namespace

#if defined(VARIANT_UNDERSCORE)
// Only the name with a leading underscore is exported.
extern "C" __attribute__((visibility("default"))) void* _RegisterModule(void*, IModuleInterface* module) {
    module->SetInternalName("underscore");
    IReflectedNamespace* ns = nullptr;
    module->GetNamespace(&ns);
    ns->RegisterFunction("ping", "", Pong, nullptr);
    ns->Release();
    return nullptr;
}
#elif defined(VARIANT_NOENTRY)
TESSERA_MODULE_EXPORT int NotAnEntryPoint() { return 1; }
#else

#if defined(VARIANT_NAMED)
TESSERA_MODULE_NAME("named")
#elif defined(VARIANT_NULLNAME)
TESSERA_MODULE_NAME(nullptr)
#endif

TESSERA_MODULE_EXPORT void* RegisterModule(void* handle, IModuleInterface* module) {
#if defined(VARIANT_SETERROR)
    // Registers entries, a function value and an object hook, then reports failure anyway.
    module->SetInternalName("broken");
    IReflectedNamespace* ns = nullptr;
    module->GetNamespace(&ns);
    ns->RegisterFunction("ping", "", Pong, nullptr);
    ns->Release();
    module->SetError("Broken on purpose");
#elif defined(VARIANT_TWICE)
    module->SetInternalName("twice");
    module->SetInternalName("twice");
#elif defined(VARIANT_EARLY)
    IReflectedNamespace* ns = reinterpret_cast<IReflectedNamespace*>(1);
    if (module->GetNamespace(&ns) == RESULT_FAILED && !ns) module->Log(LOG_INFO, "GetNamespace before a name: refused");
#elif defined(VARIANT_SHARED)
    module->SetInternalName("shared");
    IReflectedNamespace* ns = nullptr;
    module->GetNamespace(&ns);
    ns->RegisterFunction(SHARED_FUNCTION, "", Which, const_cast<char*>(SHARED_FUNCTION));
    ns->Release();
#elif defined(VARIANT_NAMED)
    // The loader made module.named from MODULE_NAME; asking for the same name gives the same namespace.
    module->SetInternalName("named");
    IReflectedNamespace* ns = nullptr;
    module->GetNamespace(&ns);
    ns->RegisterFunction("ping", "", Pong, nullptr);
    ns->Release();
    module->Log(LOG_INFO, handle ? "named: handle given" : "named: no handle");
#elif defined(VARIANT_NULLNAME)
    module->Log(LOG_INFO, handle ? "nullname: handle given" : "nullname: no handle");
#elif defined(VARIANT_THROWS)
    module->SetInternalName("throws");
    IReflectedNamespace* ns = nullptr;
    module->GetNamespace(&ns);
    ns->RegisterFunction("ping", "", Pong, nullptr);
    ns->Release();
    throw std::runtime_error("boom");
#else
#error "no variant"
#endif
    return nullptr;
}
#endif
