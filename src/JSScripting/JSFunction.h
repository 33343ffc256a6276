#pragma once
// Script functions held by native code (timers, event handlers, exports) and opaque script objects
// carried as script values.
#include "Engine/Argument.h"
#include "Engine/Function.h"

#include "JSRuntime.h"

namespace Tessera3D {

class CJSFunction : public CFunction {
public:
    // Roots the function object; it runs in the environment's realm.
    CJSFunction(CJSScriptEnvironment* pEnvironment, JSObject* pFunction);
    ~CJSFunction() override;

    // Converts the arguments, calls the function with 'this' null and appends its converted result.
    // A function whose environment is destroyed (its resource stopped) or whose engine is gone is not
    // called: false.
    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override;

    JSObject* GetFunctionObject() const { return m_Root.Get(); }
    CJSScriptEnvironment* GetEnvironment() const { return m_pEnvironment.Get(); }

private:
    Strong<CJSScriptEnvironment> m_pEnvironment;
    CJSRoot m_Root;
    CJSRuntime* m_pRuntime;
};

// An opaque script object as a script value ("jsvalue"). It has no wire form.
class CArgumentJSValue : public CArgument {
public:
    CArgumentJSValue(CJSRuntime* pRuntime, JSObject* pObject);

    CArgumentJSValue* Clone() const override;
    // The object's own enumerable properties as a map of plain data (getters run, as for JSON).
    CArgument* CopyAsData(unsigned depth, size_t& budget) const override;
    bool Read(Stream* pStream) override { return false; }
    bool GetSize(size_t& size) const override { return false; }
    bool Write(Stream* pStream) const override { return false; }

    // Null once the engine is gone.
    JSObject* GetObject() const { return m_Root.Get(); }
    CJSRuntime* GetRuntime() const { return m_Root.GetRuntime(); }

private:
    CJSRoot m_Root;
};

// A script function standing for a native function value: calling it calls the CFunction, which it
// keeps alive for as long as the script function exists.
JSObject* NewNativeFunctionObject(JSContext* cx, CFunction* pFunction);
// The native function behind such a script function (possibly wrapped), or null.
CFunction* GetNativeFunction(JSObject* pObject);

} // namespace Tessera3D
