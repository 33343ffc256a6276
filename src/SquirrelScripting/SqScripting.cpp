#include "SquirrelScripting/SquirrelScripting.h"

#include "Engine/Log.h"
#include "Engine/Reflection.h"
#include "Engine/Scripting.h"
#include "SqErrors.h"
#include "SqReferences.h"
#include "SqScriptEnvironment.h"
#include "Squirrel/StdLib.h"

#include <algorithm>
#include <string>

namespace Tessera3D {

using namespace Squirrel;

namespace {

// Scripts check the time budget every this many steps (backward jumps and calls).
constexpr Integer kStepHookInterval = 1000;

// print and error: at most 4095 characters per call, at information and error level.
void LogPrinted(int type, const char* text, size_t length) {
    const int shown = static_cast<int>(length < 4095 ? length : 4095);
    LogMessage(type, "%.*s", shown, text);
}
void Print(HVM, const char* text, size_t length) { LogPrinted(LOGTYPE_INFO, text, length); }
void PrintError(HVM, const char* text, size_t length) { LogPrinted(LOGTYPE_ERROR, text, length); }

// Removed from the shared root table: they reach the file system and processes of the server. The io
// library (the file class and the process's standard streams) is not registered at all.
const char* const kRemovedGlobals[] = {"system", "remove", "rename", "getenv"};

// Scripts of every resource share these classes; none may change them for the others.
void FreezeSharedClass(HVM vm, const char* name) {
    pushString(vm, name);
    if (succeeded(rawGet(vm, -2))) {
        freezeClass(vm, -1);
        // blob's base (the stream methods) is reachable through getbase().
        if (succeeded(getBase(vm, -1)) && getType(vm, -1) == ObjectType::Class) freezeClass(vm, -1);
        pop(vm, 1);
        pop(vm, 1);
    }
}

} // namespace

CSqScripting::CSqScripting(CScripting* pScripting)
    : m_pScripting(pScripting), m_FunctionTrampoline("function", "*", Reflection::ForwardToFunction) {
    m_pVM = open(1024);
    m_pLink = std::make_shared<tSqVMLink>();
    m_pLink->m_pVM = m_pVM;
    m_pLink->m_pScripting = this;
    setSharedForeignPtr(m_pVM, this);
    enableDebugInfo(m_pVM, true);
    setPrintFunction(m_pVM, Print, PrintError);
    setCompilerErrorHandler(m_pVM, SqErrors::CompileError);
    newClosure(m_pVM, SqErrors::ErrorHandler, 0);
    m_ErrorHandler.reset(m_pVM, -1);
    setErrorHandler(m_pVM);

    pushRootTable(m_pVM);
    registerBlobLib(m_pVM);
    registerMathLib(m_pVM);
    registerSystemLib(m_pVM);
    registerStringLib(m_pVM);
    for (const char* name : kRemovedGlobals) {
        pushString(m_pVM, name);
        rawDeleteSlot(m_pVM, -2, false);
    }
    FreezeSharedClass(m_pVM, "blob");
    FreezeSharedClass(m_pVM, "regexp");
    pop(m_pVM, 1);
    collectGarbage(m_pVM);
    setStepHook(m_pVM, &CSqScripting::StepHook, this, kStepHookInterval);
}

CSqScripting::~CSqScripting() {
    // Environments belong to their owners (resources), which destroy them even after the VM is gone.
    for (CSqScriptEnvironment* pEnvironment : m_Environments) pEnvironment->Detach();
    m_Environments.clear();
    m_ErrorHandler.reset();
    // Handles released from now on (by objects the closing VM lets go) must not reach it.
    m_pLink->m_pVM = nullptr;
    close(m_pVM);
    m_pVM = nullptr;
}

bool CSqScripting::DefineClasses() { return DefineClasses(&m_pScripting->m_Global); }

void CSqScripting::CollectGarbage() { collectGarbage(m_pVM); }

CScriptEnvironment* CSqScripting::CreateEnvironment(const char* name) { return new CSqScriptEnvironment(this, name); }

CSqScriptEnvironment* CSqScripting::GetRunningEnvironment() const {
    CScriptEnvironment* pCurrent = m_pScripting->GetCurrentEnvironment();
    for (CSqScriptEnvironment* pEnvironment : m_Environments)
        if (pEnvironment == pCurrent) return pEnvironment;
    return nullptr;
}

void CSqScripting::AddEnvironment(CSqScriptEnvironment* pEnvironment) { m_Environments.push_back(pEnvironment); }

void CSqScripting::RemoveEnvironment(CSqScriptEnvironment* pEnvironment) {
    m_Environments.erase(std::remove(m_Environments.begin(), m_Environments.end(), pEnvironment), m_Environments.end());
}

int CSqScripting::StepHook(HVM vm, void* pUser) {
    auto* pThis = static_cast<CSqScripting*>(pUser);
    std::string error;
    if (pThis->m_pScripting->IsOverTimeLimit()) error = pThis->m_pScripting->GetTimeLimitError();
    // The running environment holds more than its resource's budget (the engine refuses large
    // allocations past it one by one; many small ones are caught here, every few steps).
    else if (isMemoryAccountOverLimit(vm)) error = "out of memory";
    else return 0;
    // The abort cannot be caught and skips the error handler: report it here, with the stack intact.
    setStepAbortMessage(vm, error.c_str());
    SqErrors::RuntimeError(vm, error.c_str(), 0);
    return 1;
}

} // namespace Tessera3D
