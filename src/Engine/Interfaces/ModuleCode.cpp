// Withdrawing an unloaded library's code from everything the server could still call.
#include "Engine/ModuleInterface.h"

#include "Interfaces/InterfaceImpl.h"

#include "Engine/Scripting.h"

#include <dlfcn.h>

namespace Tessera3D {

namespace {

// Holds the load base of the library being unloaded, and counts every callback cleared during one
// withdrawal.
struct tWithdrawal {
    const void* m_pBase;
    size_t m_Count = 0;

    template <typename TFunction>
    bool Owns(TFunction pfn) const {
        // dladdr maps the address to the shared object containing it. A callback counts as the
        // library's only if that object's load base equals m_pBase. Null, or an address dladdr
        // cannot place, is never owned.
        if (!pfn) return false;
        Dl_info info = {};
        return dladdr(reinterpret_cast<void*>(pfn), &info) != 0 && info.dli_fbase == m_pBase;
    }

    void Visit(ScriptFunction& function) {
        if (!Owns(function.m_pfnModule)) return;
        // Clearing the module pointer leaves the entry registered, but script calls no longer
        // reach the library's code. Each cleared entry adds one to the count.
        function.m_pfnModule = nullptr;
        ++m_Count;
    }

    void Visit(ReflectedProperty& property) {
        Visit(property.m_Getter);
        Visit(property.m_Setter);
    }

    void Visit(ReflectedClass& cls) {
        for (ReflectedHook* pHook : {&cls.m_Constructor, &cls.m_Clone, &cls.m_Move, &cls.m_ToString}) Visit(pHook->m_Function);
        for (auto& pMethod : cls.m_Methods) Visit(pMethod->m_Function);
        for (auto& pProperty : cls.m_Properties) Visit(*pProperty);
    }

    // Walks the whole namespace tree recursively: its functions, its properties, the hooks,
    // methods and properties of its classes, then its child namespaces.
    void Visit(ReflectedNamespace& ns) {
        for (auto& pFunction : ns.m_Functions) Visit(pFunction->m_Function);
        for (auto& pProperty : ns.m_Properties) Visit(*pProperty);
        for (auto& pClass : ns.m_Classes) Visit(*pClass);
        for (auto& pChild : ns.m_Namespaces) Visit(*pChild);
    }
};

} // namespace

// Returns how many callbacks were disarmed; a null base disarms nothing and returns 0. A null host
// skips the reflection tree but still checks every inline function and destruction hook.
size_t WithdrawModuleCode(CScripting* pScripting, const void* pLibraryBase) {
    tWithdrawal withdrawal{pLibraryBase};
    if (!pLibraryBase) return 0;
    if (pScripting) withdrawal.Visit(pScripting->m_Global);
    Interfaces::ForEachInlineFunction([](Interfaces::CInlineFunction* pFunction, void* pUser) {
        auto* pWithdrawal = static_cast<tWithdrawal*>(pUser);
        if (!pWithdrawal->Owns(pFunction->GetCallback())) return;
        pFunction->Withdraw();
        ++pWithdrawal->m_Count;
    }, &withdrawal);
    Interfaces::ForEachModuleDestructor([](Interfaces::CModuleDestructor* pHook, void* pUser) {
        auto* pWithdrawal = static_cast<tWithdrawal*>(pUser);
        if (!pWithdrawal->Owns(pHook->GetCallback())) return;
        pHook->Withdraw();
        ++pWithdrawal->m_Count;
    }, &withdrawal);
    return withdrawal.m_Count;
}

} // namespace Tessera3D
