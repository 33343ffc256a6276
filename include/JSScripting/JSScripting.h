#pragma once
// The JavaScript language VM: one engine context for the whole server, one global object (in its own
// realm and compartment) per resource environment, and the reflected API as JavaScript classes,
// objects, functions and accessors. This header stays free of the engine's headers; the engine side
// lives in src/JSScripting.
#include "Engine/BaseObject.h"
#include "Engine/ScriptingVM.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace Tessera3D {

class CArgumentArray;
class CScripting;
class CJSRuntime;
class CJSRoot;

class CJSScripting : public CScriptingVM {
public:
    explicit CJSScripting(CScripting* pScripting);
    // Stops the engine: persistent roots are let go, the context destroyed, class records freed.
    ~CJSScripting() override;
    CJSScripting(const CJSScripting&) = delete;
    CJSScripting& operator=(const CJSScripting&) = delete;

    bool DefineClasses() override;
    void CollectGarbage() override;
    // The first call starts the engine. Null on failure (the reason is logged).
    CScriptEnvironment* CreateEnvironment(const char* name) override;

    CScripting* GetScripting() const { return m_pScripting; }
    // Script objects currently linked to a native object or a class prototype.
    size_t GetLinkedObjectCount() const;
    // The engine side; null until the first environment is created.
    CJSRuntime* GetRuntime() const { return m_pRuntime.get(); }

private:
    CScripting* m_pScripting;
    std::unique_ptr<CJSRuntime> m_pRuntime;
    // DefineClasses was asked for before the engine existed.
    bool m_bDeferredDefinition = false;
};

// One resource's global object. The creator holds one reference and gives it up with Destroy(); the
// engine holds another until it destroys the global's realm.
class CJSScriptEnvironment : public CBaseObject, public CScriptEnvironment {
public:
    CJSScriptEnvironment(CJSRuntime* pRuntime, const char* name);
    ~CJSScriptEnvironment() override;

    void Destroy() override;
    bool DoFile(Stream* pStream, const char* name) override;
    bool CheckSyntax(Stream* pStream, const char* name) override;
    // Compiles and runs UTF-8 text; the completion value goes into pResult when given.
    bool DoText(const char* pText, size_t length, const char* name, CArgumentArray* pResult = nullptr);

    CJSRuntime* GetRuntime() const { return m_pRuntime; }
    const char* GetName() const { return m_Name.c_str(); }
    // False after Destroy() or once the engine is gone: nothing of this environment runs any more.
    bool IsAlive() const { return m_pGlobal != nullptr && m_pRuntime != nullptr; }
    CJSRoot* GetGlobalRoot() const { return m_pGlobal.get(); }
    // The bytes the realm held when it was last measured (see CJSRuntime::CheckMemoryBudget).
    size_t GetMemoryUsage() const override { return m_MemoryUsage; }

private:
    friend class CJSRuntime;

    CJSRuntime* m_pRuntime;
    std::string m_Name;
    std::unique_ptr<CJSRoot> m_pGlobal;
    // The memory budget: the last measurement, when it was taken and what it cost, the process's heap
    // then, and whether the realm held more than its budget.
    size_t m_MemoryUsage = 0;
    std::chrono::steady_clock::time_point m_LastMeasure;
    std::chrono::steady_clock::duration m_MeasureCost{};
    size_t m_HeapAtMeasure = 0;
    bool m_bOverBudget = false;
};

} // namespace Tessera3D
