/*
 * Builds the global namespace tree of reflected classes, keeps a fixed-size table of language VMs
 * looked up by id, and tracks the stack of script environments that are currently running. The
 * constructor registers namespaces and classes in one fixed order, and the destructor takes them
 * down in the reverse sense: module interfaces first, then the class tree, then the VMs.
 * EnterEnvironment and LeaveEnvironment must be called in pairs. The time limit is measured from
 * the moment the outermost environment was entered, so nested calls share one budget.
 * CollectGarbage and DefineClasses are passed on to every VM in the table.
 */
#include "Engine/Scripting.h"

#include "BuiltinAPI.h"

#include "Engine/Assert.h"
#include "Engine/Clock.h"
#include "Interfaces/InterfaceLifetime.h"

namespace Tessera3D {

CScripting::CScripting() : m_Global("global") {
    // The order here is the order in which languages define globals and the documentation lists them.
    m_pReflectionNamespace = m_Global.AddNamespace("reflection");
    m_pFunctionClass = RegisterReflectionFunctions(m_pReflectionNamespace);
    m_pModuleNamespace = m_Global.AddNamespace("module");
    RegisterGlobalFunctions(&m_Global);
    RegisterPlatformNamespaces(&m_Global);
    RegisterStreamClass(&m_Global);
    m_pTextReaderClass = RegisterTextReaderClass(&m_Global);
    RegisterMatrixClass(&m_Global);
    RegisterVectorClasses(&m_Global);
}

CScripting::~CScripting() {
    ForgetModuleInterfaces(this);
    // Classes go first: their per-language destructors may still need the VMs.
    m_Global.Clear();
    for (size_t i = 0; i < m_VMCount; ++i) {
        delete m_rgVMs[i].m_pVM;
        m_rgVMs[i] = tVMEntry();
    }
    m_VMCount = 0;
}

bool CScripting::AddVM(uint32_t id, CScriptingVM* pVM) {
    // The table owns pVM even when it is full: in that case the VM is deleted here and false is
    // returned.
    if (!TESSERA_ASSERT(m_VMCount < ARRAY_COUNT(m_rgVMs))) {
        delete pVM;
        return false;
    }
    m_rgVMs[m_VMCount].m_Id = id;
    m_rgVMs[m_VMCount].m_pVM = pVM;
    ++m_VMCount;
    return true;
}

CScriptingVM* CScripting::FindVM(uint32_t id) const {
    for (size_t i = 0; i < m_VMCount; ++i) {
        // A linear scan where the first matching id wins, so a VM added later under a duplicate id
        // is never found.
        if (m_rgVMs[i].m_Id == id) return m_rgVMs[i].m_pVM;
    }
    return nullptr;
}

void CScripting::EnterEnvironment(CScriptEnvironment* pEnvironment) {
    // The clock starts only when the stack goes from empty to one entry; nested entries do not
    // restart it.
    if (m_Environments.empty()) m_CallStartMs = OS::GetMillisecondsSinceStart();
    m_Environments.push_back(pEnvironment);
}

void CScripting::LeaveEnvironment() {
    if (TESSERA_ASSERT(!m_Environments.empty())) m_Environments.pop_back();
}

CBaseObject* CScripting::GetCaller() const {
    CScriptEnvironment* pEnvironment = GetCurrentEnvironment();
    return pEnvironment ? pEnvironment->GetOwner() : nullptr;
}

bool CScripting::IsOverTimeLimit() const {
    if (m_ScriptTimeLimit == 0 || m_Environments.empty()) return false;
    // Example: a limit of 500 with the outer entry at 1000 ms gives true at 1600 ms (600 > 500).
    // Exactly 500 ms elapsed is not yet over the limit.
    return OS::GetMillisecondsSinceStart() - m_CallStartMs > m_ScriptTimeLimit;
}

std::string CScripting::GetTimeLimitError() const {
    return "script stopped: it ran longer than " + std::to_string(m_ScriptTimeLimit) + " ms";
}

void CScripting::CollectGarbage() {
    for (size_t i = 0; i < m_VMCount; ++i) {
        if (m_rgVMs[i].m_pVM) m_rgVMs[i].m_pVM->CollectGarbage();
    }
}

bool CScripting::DefineClasses() {
    bool bResult = true;
    for (size_t i = 0; i < m_VMCount; ++i) {
        // Every VM is asked even after one fails; the result is false if any of them failed.
        if (m_rgVMs[i].m_pVM && !m_rgVMs[i].m_pVM->DefineClasses()) bResult = false;
    }
    return bResult;
}

} // namespace Tessera3D
