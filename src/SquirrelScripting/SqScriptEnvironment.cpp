#include "SqScriptEnvironment.h"

#include "Engine/DefineHandlers.h"
#include "Engine/Scripting.h"
#include "Engine/TextReader.h"
#include "SquirrelScripting/SquirrelScripting.h"

#include <cstring>

namespace Tessera3D {

using namespace Squirrel;

namespace {

// The entries of the shared root table each environment gets, in this order. Left out: the process's
// standard streams (their class opens any file), resurrectunreachable (it hands out every resource's
// garbage) and enabledebuginfo (a VM-wide switch; see kEnvironmentFunctions).
const char* const kRootEntries[] = {
    "seterrorhandler", "setdebughook", "getstackinfos", "getroottable", "setroottable",
    "getconsttable", "setconsttable", "assert", "print", "error", "compilestring", "newthread", "suspend", "array",
    "type", "callee", "dummy", "collectgarbage", "_versionnumber_", "_version_", "_charsize_",
    "_intsize_", "_floatsize_", "blob", "casti2f", "castf2i", "swap2", "swap4", "swapfloat", "sqrt", "sin", "cos",
    "asin", "acos", "log", "log10", "tan", "atan", "atan2", "pow", "floor", "ceil", "exp", "srand", "rand", "fabs",
    "abs", "RAND_MAX", "PI", "clock", "time", "date", "regexp", "format", "strip", "lstrip", "rstrip", "split",
    "escape", "startswith", "endswith",
};
static_assert(sizeof(kRootEntries) / sizeof(kRootEntries[0]) == 61, "the environment's share of the root table");

// Debug information is a switch of the whole VM (every resource's error lines depend on it): a resource
// may ask for it, which changes nothing, since it is always on.
Integer EnableDebugInfo(HVM) { return 0; }

// `thread.create(function)` runs the function as a Squirrel thread at once; `thread.wait(ms)` suspends it
// and a timer wakes it again after that many milliseconds.
const char kBootstrap[] =
    "thread <- {};\r\n"
    "local WakeUp = null;\r\n"
    "WakeUp = function(thread, call = false) {\r\n"
    "\tlocal result = null;\r\n"
    "\ttry {\r\n"
    "\t\tresult = call ? thread.call() : thread.wakeup();\r\n"
    "\t} catch (e) {\r\n"
    "\t\tresult = e;\r\n"
    "\t}\r\n"
    "\tif (thread.getstatus() == \"suspended\")\r\n"
    "\t\tsetTimeout(function() { WakeUp(thread); }, result);\r\n"
    "\treturn null;\r\n"
    "}\r\n"
    "thread.create <- function(func) { return WakeUp(::newthread(func), true); }\r\n"
    "thread.wait <- ::suspend;\r\n";

} // namespace

CSqRunScope::CSqRunScope(CSqScriptEnvironment* pEnvironment) : m_pEnvironment(pEnvironment) {
    ++pEnvironment->m_RunDepth;
    pEnvironment->m_pVM->GetScripting()->EnterEnvironment(pEnvironment);
    HVM vm = pEnvironment->m_pThread;
    m_PreviousAccount = setMemoryAccount(vm, pEnvironment->m_Account);
    pushConstTable(vm);
    m_Saved.Reset(pEnvironment->m_pVM->GetLink(), vm, -1);
    pop(vm, 1);
    pEnvironment->m_Constants.Push(vm);
    setConstTable(vm);
}

CSqRunScope::~CSqRunScope() {
    HVM vm = m_pEnvironment->m_pThread;
    pushConstTable(vm);
    m_pEnvironment->m_Constants.Reset(m_pEnvironment->m_pVM->GetLink(), vm, -1);
    pop(vm, 1);
    m_Saved.Push(vm);
    setConstTable(vm);
    setMemoryAccount(vm, m_PreviousAccount);
    m_pEnvironment->m_pVM->GetScripting()->LeaveEnvironment();
    if (--m_pEnvironment->m_RunDepth == 0 && m_pEnvironment->m_bDestroyPending) delete m_pEnvironment;
}

CSqScriptEnvironment::CSqScriptEnvironment(CSqScripting* pVM, const char* name)
    : m_pVM(pVM), m_pLink(std::make_shared<tSqEnvironmentLink>()), m_Name(name ? name : "") {
    m_pLink->m_pEnvironment = this;
    pVM->AddEnvironment(this);
    HVM root = pVM->GetVM();
    // Everything the environment is made of is charged to it, like everything its scripts make.
    m_Account = openMemoryAccount(root, pVM->GetScripting()->GetScriptMemoryLimit());
    const MemoryAccount previousAccount = setMemoryAccount(root, m_Account);
    const Integer rootTop = getTop(root);
    m_pThread = newThread(root, 1024);
    m_Thread.Reset(pVM->GetLink(), root, -1);
    pop(root, 1);
    HVM vm = m_pThread;

    // The root table: the chosen library entries, then the reflected API.
    newTable(vm);
    pushRootTable(root);
    for (const char* entry : kRootEntries) {
        pushString(root, entry);
        if (failed(rawGet(root, -2))) continue;
        Object value;
        getStackObject(root, -1, &value);
        pushString(vm, entry);
        pushObject(vm, value);
        newSlot(vm, -3, false);
        pop(root, 1);
    }
    setTop(root, rootTop);
    pushString(vm, "enabledebuginfo");
    newClosure(vm, EnableDebugInfo, 0);
    setParamsCheck(vm, 2, nullptr);
    setNativeClosureName(vm, -1, "enabledebuginfo");
    newSlot(vm, -3, false);
    pVM->RegisterFunctions(vm, &pVM->GetScripting()->m_Global);
    setRootTable(vm);

    // The constant table: the VM's with every defined constant added.
    pushConstTable(vm);
    clone(vm, -1);
    if (const CDefineHandlers* pDefines = pVM->GetScripting()->GetDefineHandlers()) {
        for (const CDefineHandlers::tDefine& define : *pDefines) {
            pushString(vm, define.m_Name.c_str());
            pushInteger(vm, define.m_bUnsigned ? Integer(define.GetUnsigned()) : Integer(define.GetSigned()));
            newSlot(vm, -3, false);
        }
    }
    m_Constants.Reset(pVM->GetLink(), vm, -1);
    pop(vm, 2);

    Run(kBootstrap, sizeof(kBootstrap) - 1, "builtin");
    setMemoryAccount(root, previousAccount);
}

void CSqScriptEnvironment::Destroy() {
    if (m_RunDepth > 0) {
        m_bDestroyPending = true;
        m_pLink->m_pEnvironment = nullptr;
        return;
    }
    delete this;
}

CSqScriptEnvironment::~CSqScriptEnvironment() {
    m_pLink->m_pEnvironment = nullptr;
    if (m_pVM) m_pVM->RemoveEnvironment(this);
    m_Constants.Clear();
    m_Thread.Clear();
    // What the environment's objects still hold (a cycle not yet collected) is credited as it goes.
    if (m_pVM) closeMemoryAccount(m_pVM->GetVM(), m_Account);
}

size_t CSqScriptEnvironment::GetMemoryUsage() const {
    return m_pVM ? getMemoryAccountUsage(m_pVM->GetVM(), m_Account) : 0;
}

void CSqScriptEnvironment::Detach() {
    m_pLink->m_pEnvironment = nullptr;
    m_Constants.Clear();
    m_Thread.Clear();
    m_pThread = nullptr;
    m_pVM = nullptr;
}

bool CSqScriptEnvironment::Run(const char* text, size_t length, const char* sourceName) {
    if (!m_pVM) return false;
    CSqRunScope scope(this);
    HVM vm = m_pThread;
    const Integer top = getTop(vm);
    bool bOk = succeeded(compileBuffer(vm, text, static_cast<Integer>(length), sourceName, true));
    if (bOk) {
        pushRootTable(vm);
        bOk = succeeded(call(vm, 1, false, true));
    }
    setTop(vm, top);
    return bOk;
}

bool CSqScriptEnvironment::DoFile(Stream* pStream, const char* name) {
    if (!pStream || !m_pVM) return false;
    CTextReader reader(pStream);
    const std::string& text = reader.GetText();
    return Run(text.data(), text.size(), name ? name : "");
}

} // namespace Tessera3D

namespace Tessera3D {

bool CSqScriptEnvironment::CheckSyntax(Stream* pStream, const char* name) {
    if (!pStream || !m_pVM) return false;
    CTextReader reader(pStream);
    const std::string& text = reader.GetText();
    HVM vm = m_pThread;
    const Integer top = getTop(vm);
    const bool compiled = succeeded(compileBuffer(vm, text.data(), static_cast<Integer>(text.size()), name ? name : "", true));
    setTop(vm, top);
    return compiled;
}

} // namespace Tessera3D
