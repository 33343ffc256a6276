#pragma once
// The engine side of the JavaScript VM: the one context, the main global that holds every class
// prototype, the callbacks the engine calls, and the bookkeeping that lets native objects, script
// functions and script values outlive the context safely.
#include "Engine/References.h"
#include "JSScripting/JSScripting.h"

#include "JSEngine.h"

#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Tessera3D {

class CArgument;
class CArgumentArray;
class CFunction;
class ReflectedNamespace;
class CJSFunction;
class CJSReferenceable;
class CJSScriptingClass;
class CJSWatchdog;
class CScripting;
struct tJSClassRecord;

// A persistent root to one object. The runtime knows every root, so it can let all of them go
// before the context is destroyed; a root whose runtime is gone holds nothing.
class CJSRoot {
public:
    CJSRoot(CJSRuntime* pRuntime, JSObject* pObject);
    ~CJSRoot();
    CJSRoot(const CJSRoot&) = delete;
    CJSRoot& operator=(const CJSRoot&) = delete;

    // Null once reset or once the engine is gone.
    JSObject* Get() const { return m_pRoot ? m_pRoot->get() : nullptr; }
    CJSRuntime* GetRuntime() const { return m_pRuntime; }
    void Set(JSObject* pObject);
    void Reset();

private:
    friend class CJSRuntime;
    // The engine stops: drop the root and forget the runtime.
    void Detach();

    CJSRuntime* m_pRuntime;
    std::unique_ptr<JS::PersistentRootedObject> m_pRoot;
};

class CJSRuntime {
public:
    CJSRuntime(CJSScripting* pVM, CScripting* pScripting);
    ~CJSRuntime();
    CJSRuntime(const CJSRuntime&) = delete;
    CJSRuntime& operator=(const CJSRuntime&) = delete;

    // Initialises the engine (once per process), creates the context, installs the callbacks and
    // makes the main global with the root class. False with the reason logged.
    bool Start();
    static CJSRuntime* From(JSContext* cx) { return static_cast<CJSRuntime*>(JS_GetContextPrivate(cx)); }

    JSContext* GetContext() const { return m_cx; }
    CScripting* GetScripting() const { return m_pScripting; }
    CJSScripting* GetVM() const { return m_pVM; }
    JSObject* GetMainGlobal() const { return m_pMainGlobal ? m_pMainGlobal->Get() : nullptr; }
    CJSScriptingClass* GetRootClass() const { return m_pRootClass; }

    // Classes of the host's namespace tree not yet known to the engine (in the main realm).
    bool DefineClasses();
    // A new environment with its globals and bootstrap run; null on failure.
    CJSScriptEnvironment* CreateEnvironment(const char* name);
    void CollectGarbage();

    // Logs the pending exception (and clears it); nothing when none is pending.
    void HandleError();
    // Logs an error value as the message line and "File: %s Line: %d Column: %d".
    void HandleError(JS::HandleValue value);

    // Conversions between script values and JavaScript values, in the context's current realm.
    bool GetJSValue(const CArgument* pValue, JS::MutableHandleValue out, unsigned depth = 0);
    bool SetJSReturnValue(const CArgument* pValue, JS::MutableHandleValue out);
    // Appends the native form of the value; false only when the engine failed (an exception is then
    // pending). pEnvironment is the environment script functions are tied to (may be null: found from
    // the function's own realm).
    bool AddJSValue(CArgumentArray& target, CJSScriptEnvironment* pEnvironment, JS::HandleValue value,
                    unsigned depth = 0);

    // The environment whose global is the given object's realm's global, or null (main realm).
    CJSScriptEnvironment* GetEnvironmentOf(JSObject* pObject) const;
    // The innermost running environment when it is one of ours.
    CJSScriptEnvironment* GetCurrentEnvironment() const;

    // Bookkeeping of live pieces.
    void AddRoot(CJSRoot* pRoot) { m_Roots.insert(pRoot); }
    void RemoveRoot(CJSRoot* pRoot) { m_Roots.erase(pRoot); }
    void AddReferenceable(CJSReferenceable* p) { m_Referenceables.insert(p); }
    void RemoveReferenceable(CJSReferenceable* p) { m_Referenceables.erase(p); }
    size_t GetReferenceableCount() const { return m_Referenceables.size(); }
    void AddFunction(CJSFunction* p);
    void RemoveFunction(CJSFunction* p);
    // The script function of ours behind a native function value, or null.
    CJSFunction* FindOwnFunction(const CFunction* p) const;
    void AddClass(CJSScriptingClass* p) { m_Classes.insert(p); }
    void RemoveClass(CJSScriptingClass* p) { m_Classes.erase(p); }
    void AddEnvironment(CJSScriptEnvironment* p) { m_Environments[p] = p; }
    void RemoveEnvironment(CJSScriptEnvironment* p) { m_Environments.erase(p); }
    // A class record whose class is gone; the engine may still finalise objects of it, so it lives
    // until the context is destroyed.
    void DeferClassRecord(std::unique_ptr<tJSClassRecord> pRecord);

    // Script code runs: the host's environment stack, the time budget and the promise jobs.
    void BeginRun(CJSScriptEnvironment* pEnvironment);
    void EndRun();
    int GetRunDepth() const { return m_RunDepth; }
    // The time budget of the current outermost run is spent: a failed native call must end the script
    // the same uncatchable way instead of raising an error it could catch.
    bool IsStopping() const { return m_bStopReported && m_RunDepth > 0; }

    // The environment's memory budget: measures its realm when a measurement is due (bInRun: from the
    // interrupt of a running script; otherwise after a run) and answers whether it holds no more than
    // the budget. A realm found over it stays so until a measurement finds it back under.
    bool CheckMemoryBudget(CJSScriptEnvironment* pEnvironment, bool bInRun);
    std::string GetMemoryBudgetError() const;

private:
    static bool InterruptCallback(JSContext* cx);
    static void WeakPointerCallback(JSTracer* trc, void* data);
    static void PromiseRejectionCallback(JSContext* cx, bool mutedErrors, JS::HandleObject promise,
                                         JS::PromiseRejectionHandlingState state, void* data);
    static void DestroyRealmCallback(JS::GCContext* gcx, JS::Realm* realm);
    bool DefineNamespaceClasses(ReflectedNamespace* pNamespace);
    size_t MeasureZone(JSObject* pGlobal);
    void MeasureEnvironment(CJSScriptEnvironment* pEnvironment);
    // Freezes the prototypes and constructors of every class defined so far (and what they reach).
    bool HardenClasses();

    CJSScripting* m_pVM;
    CScripting* m_pScripting;
    JSContext* m_cx = nullptr;
    std::unique_ptr<CJSRoot> m_pMainGlobal;
    // The main realm's harden function (see JSLockdown.h).
    std::unique_ptr<CJSRoot> m_pHarden;
    CJSScriptingClass* m_pRootClass = nullptr;
    std::unique_ptr<CJSWatchdog> m_pWatchdog;
    js::ScriptEnvironmentPreparer* m_pPreparer = nullptr;
    std::unordered_set<CJSRoot*> m_Roots;
    std::unordered_set<CJSReferenceable*> m_Referenceables;
    // Keyed by the native view, so any function value can be looked up.
    std::unordered_map<const CFunction*, CJSFunction*> m_Functions;
    std::unordered_set<CJSScriptingClass*> m_Classes;
    // Keyed by the host's view, so the host's innermost environment can be looked up.
    std::unordered_map<const CScriptEnvironment*, CJSScriptEnvironment*> m_Environments;
    std::vector<std::unique_ptr<tJSClassRecord>> m_DeferredRecords;
    int m_RunDepth = 0;
    // The time budget was found spent in this outermost run (logged once).
    bool m_bStopReported = false;
};

// The class of every global object: the main one and each environment's.
extern const JSClass g_JSGlobalClass;

// Enters the environment for the lifetime of the scope (see BeginRun).
class CJSRunScope {
public:
    CJSRunScope(CJSRuntime* pRuntime, CJSScriptEnvironment* pEnvironment)
        : m_pRuntime(pRuntime), m_pEnvironment(pEnvironment) {
        m_pRuntime->BeginRun(pEnvironment);
    }
    ~CJSRunScope() { m_pRuntime->EndRun(); }
    CJSRunScope(const CJSRunScope&) = delete;
    CJSRunScope& operator=(const CJSRunScope&) = delete;

private:
    CJSRuntime* m_pRuntime;
    // Held for the run: a script may stop its own resource.
    Strong<CJSScriptEnvironment> m_pEnvironment;
};

// The preparer the engine asks to run code it schedules itself (promise jobs that throw); it lives
// in its own file because it derives from an engine class (built without RTTI).
js::ScriptEnvironmentPreparer* NewScriptEnvironmentPreparer(CJSRuntime* pRuntime);
void DeleteScriptEnvironmentPreparer(js::ScriptEnvironmentPreparer* pPreparer);

// Runs the body of a native the engine calls; no C++ exception may unwind through the engine's frames,
// so any that escapes becomes a script error.
template <typename Body>
bool GuardNative(JSContext* cx, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        JS_ReportErrorUTF8(cx, "%s", e.what());
    } catch (...) {
        JS_ReportErrorASCII(cx, "unexpected native failure");
    }
    return false;
}

// UTF-8 text of a string (embedded NULs kept); false when the engine failed.
bool EncodeUTF8(JSContext* cx, JSString* pString, std::string& text);

} // namespace Tessera3D
