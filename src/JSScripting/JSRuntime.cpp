#include "JSRuntime.h"

#include "Engine/Function.h"
#include "Engine/Log.h"
#include "Engine/Scripting.h"

#include "JSFunction.h"
#include "JSLockdown.h"
#include "JSReferenceable.h"
#include "JSScriptingClass.h"
#include "JSWatchdog.h"

#include <cstdlib>

namespace Tessera3D {

namespace {

constexpr uint32_t HEAP_LIMIT_BYTES = 33554432;
constexpr uint32_t NURSERY_BYTES = 16777216;
// How often a running script is interrupted to check the time budget.
constexpr unsigned BUDGET_CHECK_INTERVAL_MS = 10;

// The engine is initialised once per process and shut down at exit: it cannot be initialised again
// after a shutdown, and contexts come and go (one per VM).
const char* InitialiseEngine() {
    static const char* const s_pFailure = [] {
        const char* pFailure = JS_InitWithFailureDiagnostic();
        if (!pFailure) std::atexit(JS_ShutDown);
        return pFailure;
    }();
    return s_pFailure;
}

// Columns are logged 1-based (the first character of a line is column 1). The engine counts the
// columns of errors raised at run time from 1 but those of the compiler's syntax errors from 0.
int ReportColumn(const JSErrorReport* pReport) {
    const bool bCompileError = pReport->exnType == JSEXN_SYNTAXERR && pReport->errorNumber != JSMSG_NOT_AN_ERROR;
    return static_cast<int>(pReport->column) + (bCompileError ? 1 : 0);
}

} // namespace

const JSClass g_JSGlobalClass = {"Global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

CJSRoot::CJSRoot(CJSRuntime* pRuntime, JSObject* pObject) : m_pRuntime(pRuntime) {
    if (!m_pRuntime) return;
    m_pRuntime->AddRoot(this);
    m_pRoot = std::make_unique<JS::PersistentRootedObject>(m_pRuntime->GetContext(), pObject);
}

CJSRoot::~CJSRoot() {
    if (m_pRuntime) m_pRuntime->RemoveRoot(this);
}

void CJSRoot::Set(JSObject* pObject) {
    if (!m_pRuntime) return;
    if (m_pRoot) m_pRoot->set(pObject);
    else m_pRoot = std::make_unique<JS::PersistentRootedObject>(m_pRuntime->GetContext(), pObject);
}

void CJSRoot::Reset() { m_pRoot.reset(); }

void CJSRoot::Detach() {
    m_pRoot.reset();
    m_pRuntime = nullptr;
}

CJSRuntime::CJSRuntime(CJSScripting* pVM, CScripting* pScripting) : m_pVM(pVM), m_pScripting(pScripting) {}

bool CJSRuntime::Start() {
    if (const char* pFailure = InitialiseEngine()) {
        LogError("%s", pFailure);
        return false;
    }
    m_cx = JS_NewContext(HEAP_LIMIT_BYTES);
    if (!m_cx) {
        LogError("%s", "The JavaScript engine could not create its context");
        return false;
    }
    JS_SetContextPrivate(m_cx, this);
    JS_SetGCParameter(m_cx, JSGC_MAX_NURSERY_BYTES, NURSERY_BYTES);
    // Async stacks for promise errors, and source pragmas (//# sourceURL) for file names in errors.
    JS::ContextOptionsRef(m_cx).setAsyncStack(true).setSourcePragmas(true);
    if (!js::UseInternalJobQueues(m_cx) || !JS::InitSelfHostedCode(m_cx)) {
        LogError("%s", "The JavaScript engine could not initialise its self-hosted code");
        JS_DestroyContext(m_cx);
        m_cx = nullptr;
        return false;
    }
    m_pPreparer = NewScriptEnvironmentPreparer(this);
    js::SetScriptEnvironmentPreparer(m_cx, m_pPreparer);
    JS::SetPromiseRejectionTrackerCallback(m_cx, PromiseRejectionCallback, this);
    JS::SetDestroyRealmCallback(m_cx, DestroyRealmCallback);
    JS_AddWeakPointerZonesCallback(m_cx, WeakPointerCallback, this);
    JS_AddInterruptCallback(m_cx, InterruptCallback);

    JS::RealmOptions options;
    JS::RootedObject global(m_cx, JS_NewGlobalObject(m_cx, &g_JSGlobalClass, nullptr, JS::FireOnNewGlobalHook, options));
    if (!global) {
        HandleError();
        return false;
    }
    m_pMainGlobal = std::make_unique<CJSRoot>(this, global);
    JSAutoRealm realm(m_cx, global);
    if (!JS::InitRealmStandardClasses(m_cx)) {
        HandleError();
        return false;
    }
    m_pRootClass = new CJSScriptingClass(this, "Referenceable", nullptr);
    if (!m_pRootClass->Initialise(nullptr)) {
        HandleError();
        return false;
    }
    JS::RootedObject harden(m_cx);
    if (!LockDownMainRealm(this, &harden)) {
        HandleError();
        return false;
    }
    m_pHarden = std::make_unique<CJSRoot>(this, harden);
    if (!HardenClasses()) {
        HandleError();
        return false;
    }
    m_pWatchdog = std::make_unique<CJSWatchdog>(m_cx, BUDGET_CHECK_INTERVAL_MS);
    return true;
}

CJSRuntime::~CJSRuntime() {
    if (!m_cx) return;
    m_pWatchdog.reset();
    delete m_pRootClass;
    m_pRootClass = nullptr;
    // Classes still defined outlive the engine; they keep their records (no object of them survives
    // the context) and free them when the host clears its namespace.
    for (CJSScriptingClass* pClass : m_Classes) pClass->Orphan();
    m_Classes.clear();
    for (auto& entry : m_Environments) entry.second->m_pRuntime = nullptr;
    // Every persistent root goes before the context; what holds one (timers holding script
    // functions, native objects) stays valid and empty.
    for (CJSRoot* pRoot : m_Roots) pRoot->Detach();
    m_Roots.clear();
    m_Functions.clear();
    JS_RemoveWeakPointerZonesCallback(m_cx, WeakPointerCallback);
    // Destroying the context finalises every object: native objects only scripts held end here.
    JS_DestroyContext(m_cx);
    m_cx = nullptr;
    for (CJSReferenceable* pLink : m_Referenceables) pLink->Orphan();
    m_Referenceables.clear();
    DeleteScriptEnvironmentPreparer(m_pPreparer);
    m_DeferredRecords.clear();
}

void CJSRuntime::AddFunction(CJSFunction* p) { m_Functions[p] = p; }
void CJSRuntime::RemoveFunction(CJSFunction* p) { m_Functions.erase(p); }

CJSFunction* CJSRuntime::FindOwnFunction(const CFunction* p) const {
    auto it = m_Functions.find(p);
    return it == m_Functions.end() ? nullptr : it->second;
}

void CJSRuntime::DeferClassRecord(std::unique_ptr<tJSClassRecord> pRecord) {
    if (pRecord) m_DeferredRecords.push_back(std::move(pRecord));
}

bool CJSRuntime::DefineClasses() {
    JSAutoRealm realm(m_cx, GetMainGlobal());
    if (!Tessera3D::DefineClasses(this, &m_pScripting->m_Global) || !HardenClasses()) {
        HandleError();
        return false;
    }
    return true;
}

bool CJSRuntime::HardenClasses() {
    JS::RootedObject harden(m_cx, m_pHarden ? m_pHarden->Get() : nullptr);
    if (!harden) return false;
    // Prototypes lead to their constructors and methods; the walk skips what it froze before.
    std::vector<CJSReferenceable*> links;
    if (m_pRootClass && m_pRootClass->GetPrototype()) links.push_back(m_pRootClass->GetPrototype());
    for (CJSScriptingClass* pClass : m_Classes)
        if (pClass->GetPrototype()) links.push_back(pClass->GetPrototype());
    std::vector<JSObject*> prototypes;
    // Redefining a property re-adds it: the prototypes accept that for the walk.
    for (CJSReferenceable* pLink : links) {
        prototypes.push_back(pLink->GetObject());
        pLink->SetSealed(false);
    }
    const bool bHardened = HardenPrototypes(this, harden, prototypes);
    for (CJSReferenceable* pLink : links) pLink->SetSealed(true);
    return bHardened;
}

void CJSRuntime::CollectGarbage() {
    // Class records of removed classes are kept until the context goes: an object of such a class
    // may still be alive after a collection (held by native code), and it needs its record.
    JS_GC(m_cx, JS::GCReason::API);
}

CJSScriptEnvironment* CJSRuntime::GetEnvironmentOf(JSObject* pObject) const {
    JS::Realm* pRealm = pObject ? JS::GetObjectRealmOrNull(pObject) : nullptr;
    auto* pEnvironment = pRealm ? static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(pRealm)) : nullptr;
    return pEnvironment && pEnvironment->IsAlive() ? pEnvironment : nullptr;
}

CJSScriptEnvironment* CJSRuntime::GetCurrentEnvironment() const {
    auto it = m_Environments.find(m_pScripting->GetCurrentEnvironment());
    return it == m_Environments.end() ? nullptr : it->second;
}

void CJSRuntime::BeginRun(CJSScriptEnvironment* pEnvironment) {
    m_pScripting->EnterEnvironment(pEnvironment);
    if (m_RunDepth++ == 0) {
        m_bStopReported = false;
        m_pWatchdog->Begin();
    }
    // A realm found over its budget is checked again at the run's first interrupt (and stopped there
    // if it still is).
    if (pEnvironment && pEnvironment->m_bOverBudget) JS_RequestInterruptCallback(m_cx);
}

void CJSRuntime::EndRun() {
    // Promise reactions run before the outermost run returns to native code. A run stopped for its
    // time budget leaves them for the next run.
    if (m_RunDepth == 1 && !m_bStopReported) js::RunJobs(m_cx);
    // Runs too short for the interrupt are measured afterwards, when the process grew since.
    if (m_RunDepth == 1 && !m_bStopReported) CheckMemoryBudget(GetCurrentEnvironment(), false);
    if (--m_RunDepth == 0) m_pWatchdog->End();
    m_pScripting->LeaveEnvironment();
}

void CJSRuntime::HandleError() {
    if (!JS_IsExceptionPending(m_cx)) return;
    JS::ExceptionStack stack(m_cx);
    if (!JS::StealPendingExceptionStack(m_cx, &stack)) {
        JS_ClearPendingException(m_cx);
        return;
    }
    HandleError(stack.exception());
}

void CJSRuntime::HandleError(JS::HandleValue value) {
    JS::AutoSaveExceptionState saved(m_cx);
    JS::ExceptionStack stack(m_cx, value, nullptr);
    JS::ErrorReportBuilder builder(m_cx);
    if (!builder.init(m_cx, stack, JS::ErrorReportBuilder::WithSideEffects)) {
        JS_ClearPendingException(m_cx);
        return;
    }
    JSErrorReport* pReport = builder.report();
    const char* pMessage = pReport && pReport->message() ? pReport->message().c_str() : builder.toStringResult().c_str();
    LogError("%s", pMessage ? pMessage : "");
    if (pReport && pReport->filename) {
        LogError("File: %s Line: %d Column: %d", pReport->filename, static_cast<int>(pReport->lineno),
                 ReportColumn(pReport));
    }
}

bool CJSRuntime::InterruptCallback(JSContext* cx) {
    CJSRuntime* pRuntime = From(cx);
    std::string error;
    if (pRuntime->m_pScripting->IsOverTimeLimit()) error = pRuntime->m_pScripting->GetTimeLimitError();
    else if (!pRuntime->CheckMemoryBudget(pRuntime->GetCurrentEnvironment(), true))
        error = pRuntime->GetMemoryBudgetError();
    else return true;
    // Returning false ends the script without an exception it could catch.
    if (!pRuntime->m_bStopReported) {
        pRuntime->m_bStopReported = true;
        LogError("%s", error.c_str());
        JS::AutoFilename file;
        unsigned line = 0, column = 0;
        if (JS::DescribeScriptedCaller(cx, &file, &line, &column) && file.get())
            LogError("File: %s Line: %d Column: %d", file.get(), static_cast<int>(line), static_cast<int>(column) + 1);
    }
    return false;
}

void CJSRuntime::WeakPointerCallback(JSTracer* trc, void* data) {
    for (CJSReferenceable* pLink : static_cast<CJSRuntime*>(data)->m_Referenceables) pLink->UpdateWeakPointer(trc);
}

void CJSRuntime::PromiseRejectionCallback(JSContext* cx, bool mutedErrors, JS::HandleObject promise,
                                          JS::PromiseRejectionHandlingState state, void* data) {
    auto* pRuntime = static_cast<CJSRuntime*>(data);
    JSAutoRealm realm(cx, promise);
    JS::RootedValue reason(cx, JS::GetPromiseResult(promise));
    pRuntime->HandleError(reason);
}

void CJSRuntime::DestroyRealmCallback(JS::GCContext* gcx, JS::Realm* realm) {
    auto* pEnvironment = static_cast<CJSScriptEnvironment*>(JS::GetRealmPrivate(realm));
    if (!pEnvironment) return;
    JS::SetRealmPrivate(realm, nullptr);
    pEnvironment->Release();
}

} // namespace Tessera3D
