/*
 * Wires a CScriptApiHost to a CJSScripting VM, so tests can run script text in environments and
 * read the results from the host's log. The constructor first defines constants and registers the
 * "test" namespace and the Thing-family classes, then adds the VM and calls DefineClasses.
 * Environments come from NewEnvironment, or lazily from Default; each is paired with a fresh
 * COwner kept in m_Environments until the host dies. Native callbacks get the host back through
 * the user pointer, which is always `this` at registration, via Self. Describe turns converted
 * values into short tagged text that tests compare against.
 */
#pragma once
// A scripting host with the API registered the way the server registers it (host API, events,
// commands, timers, key binds, XML, constants) plus a small test namespace, and the JavaScript VM on
// top: tests run real script text in real environments and read the log.
#include "ScriptApiHost.h"

#include "Engine/ArgumentMap.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "JSScripting/JSScripting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace JSTest {

using namespace Tessera3D;
using namespace ScriptingTest;

// A native object scripts can make, hold and pass around.
struct CThing : CBaseObject {
    // Setting the reflected class lets GetThis, CheckClass and Describe recognise the object.
    // s_Live rises with each construction and falls in the destructor, so it counts the CThing
    // instances alive at any moment.
    explicit CThing(ReflectedClass* pClass, int32_t id) : m_Id(id) {
        SetReflectedClass(pClass);
        ++s_Live;
    }
    ~CThing() override { --s_Live; }
    int32_t m_Id;
    std::string m_Name;
    static int s_Live;
};
// The inline static member starts at 0 once per process and is shared by every JSHost.
inline int CThing::s_Live = 0;

// Stands for a resource: the owner of an environment.
struct COwner : CBaseObject {};

class JSHost : public CScriptApiHost {
public:
    // The order matters: constants and the test API are registered first, then the VM is made
    // against m_Host and added. DefineClasses runs last, once every class from RegisterTestApi
    // exists.
    JSHost() {
        m_Defines.Define("TEST_SIGNED", int32_t(-7));
        // The value lies above INT32_MAX (2147483647), so it cannot travel as a signed 32-bit
        // integer.
        m_Defines.Define("TEST_UNSIGNED", uint32_t(4000000000u));
        RegisterTestApi();
        m_pVM = new CJSScripting(&m_Host);
        m_Host.AddVM(SCRIPTING_VM_SPIDERMONKEY, m_pVM);
        m_Host.DefineClasses();
    }

    // Environments are destroyed first, while m_Environments still holds their owners. Entries
    // already destroyed by DestroyEnvironment hold null and are skipped.
    ~JSHost() {
        for (auto& entry : m_Environments) {
            if (entry.m_pEnvironment) entry.m_pEnvironment->Destroy();
        }
        // RemoveTimers() and RemoveHandlers(nullptr) clear whatever registrations remain after the
        // environments are gone.
        m_Timers.RemoveTimers();
        m_Events.RemoveHandlers(nullptr);
        // Dropping m_Stored here releases a value a script handed to store() before the host's
        // other members are torn down.
        m_Stored = nullptr;
    }

    // A new environment owned by a new owner (a stand-in resource).
    CJSScriptEnvironment* NewEnvironment(const char* name = "test") {
        // The owner's strong reference lives in m_Environments, so it stays alive for the whole
        // host, even after DestroyEnvironment.
        auto pOwner = MakeStrong<COwner>();
        // A null result from CreateEnvironment gets no owner, but it is still recorded and
        // returned to the caller.
        auto* pEnvironment = static_cast<CJSScriptEnvironment*>(m_pVM->CreateEnvironment(name));
        if (pEnvironment) pEnvironment->SetOwner(pOwner.Get());
        m_Environments.push_back({pEnvironment, pOwner});
        return pEnvironment;
    }
    // Destroys one environment made by NewEnvironment; bRemoveRegistrations: its timers and handlers
    // go with it (as when a resource stops).
    void DestroyEnvironment(CJSScriptEnvironment* pEnvironment, bool bRemoveRegistrations = true) {
        // A pointer that did not come from NewEnvironment matches no entry, so nothing happens.
        for (auto& entry : m_Environments) {
            if (entry.m_pEnvironment == pEnvironment) {
                // The entry is cleared before Destroy, so the destructor will not destroy this
                // environment a second time; the owner stays held.
                entry.m_pEnvironment = nullptr;
                if (bRemoveRegistrations) {
                    // Timers and handlers are found by the owner pointer that NewEnvironment set
                    // on the environment.
                    m_Timers.RemoveTimers(entry.m_pOwner.Get());
                    m_Events.RemoveHandlers(entry.m_pOwner.Get());
                }
                pEnvironment->Destroy();
            }
        }
    }
    // Made on the first Run or Eval that names no environment; every later call reuses it.
    CJSScriptEnvironment* Default() {
        if (!m_pDefault) m_pDefault = NewEnvironment("test");
        return m_pDefault;
    }

    // Runs the text in the default environment (file name "test.js"); the completion value as a
    // script value (null when the run failed).
    bool Run(const std::string& text, Strong<CArgument>* pResult = nullptr, CJSScriptEnvironment* pEnvironment = nullptr) {
        CJSScriptEnvironment* pTarget = pEnvironment ? pEnvironment : Default();
        CArgumentArray result;
        // The explicit length lets the text hold NUL bytes; completion values land in result.
        const bool bOk = pTarget->DoText(text.data(), text.size(), "test.js", &result);
        if (pResult) *pResult = result.Get(0);
        return bOk;
    }
    // The completion value's text ("error" when the run failed).
    std::string Eval(const std::string& text, CJSScriptEnvironment* pEnvironment = nullptr) {
        Strong<CArgument> pValue;
        // A failed run gives "error" and an empty completion gives "none". Only string values come
        // back as text; any other kind becomes "<" plus its type name plus ">". That is why tests
        // wrap their expressions in String(...) or join().
        if (!Run(text, &pValue, pEnvironment)) return "error";
        if (!pValue) return "none";
        if (pValue->IsString()) return pValue->ToString();
        return std::string("<") + pValue->GetTypeName() + ">";
    }

    // Log lines of one type without their prefix.
    std::vector<std::string> Errors() const { return m_Log.Lines("[ERROR]   "); }
    std::vector<std::string> Infos() const { return m_Log.Lines("[INFO]    "); }
    std::vector<std::string> Warnings() const { return m_Log.Warnings(); }

    // Advances the timers.
    void Process(double seconds) { m_Timers.Process(seconds); }

    // Created in the constructor and handed to m_Host.AddVM; tests reach the VM through it.
    CJSScripting* m_pVM = nullptr;
    // Set in RegisterTestApi and read by every Thing callback through Self, both for GetThis
    // checks and for new CThings.
    ReflectedClass* m_pThingClass = nullptr;
    ReflectedClass* m_pSealedThingClass = nullptr;
    // Written by store() and read by fetch(); because it lives on the host, a value stored from
    // one environment can be fetched in another.
    Strong<CArgument> m_Stored;
    // Shared by the Kept constructor, keepThing and keptThing: whichever writes last decides what
    // keptThing returns.
    Strong<CThing> m_pKeptThing;
    // Created on the first nativeFunction() call and reused by every later one.
    Strong<CFunction> m_pNativeFunction;

private:
    struct tEnvironment {
        CJSScriptEnvironment* m_pEnvironment;
        Strong<COwner> m_pOwner;
    };
    // Entries are never removed, only nulled, so owners live until the host does.
    std::vector<tEnvironment> m_Environments;
    CJSScriptEnvironment* m_pDefault = nullptr;

    // Valid only while the host lives, since every registration below passes `this` as the user
    // pointer.
    static JSHost* Self(void* pUser) { return static_cast<JSHost*>(pUser); }

    void RegisterTestApi() {
        ReflectedNamespace* pTest = m_Host.m_Global.AddNamespace("test");
        pTest->SetAlias("t");
        // add(a, b): the benchmark's call.
        pTest->RegisterFunction("add", "ii", [](CNativeState* pState, int, void*) {
            int32_t a = 0, b = 0;
            if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b)) return false;
            pState->m_RVal.AddNumber(a + b);
            return true;
        }, this);
        // echo(value): the value back (a clone).
        pTest->RegisterFunction("echo", ".", [](CNativeState* pState, int, void*) {
            // For a Thing argument the same script object comes back, which lets `test.echo(t) ===
            // t` hold.
            pState->m_RVal.Add(pState->GetArgument(0));
            return true;
        }, this);
        // typeOf(value): the native type name of the converted value.
        pTest->RegisterFunction("typeOf", "|.", [](CNativeState* pState, int, void*) {
            CArgument* pValue = pState->GetArgument(0);
            // With mask "|." the argument may be absent, which yields "missing" instead of a type
            // name.
            pState->m_RVal.AddString(pValue ? pValue->GetTypeName() : "missing");
            return true;
        }, this);
        // describe(value): a short text of the converted value (nested values in brackets).
        pTest->RegisterFunction("describe", ".", [](CNativeState* pState, int, void*) {
            const std::string text = Describe(pState->GetArgument(0));
            pState->m_RVal.AddString(text.data(), text.size());
            return true;
        }, this);
        // store(value) / fetch(): one value kept by native code across calls and environments.
        pTest->RegisterFunction("store", ".", [](CNativeState* pState, int, void* pUser) {
            // Each call replaces the previous value.
            Self(pUser)->m_Stored = pState->GetArgument(0);
            return true;
        }, this);
        pTest->RegisterFunction("fetch", "", [](CNativeState* pState, int, void* pUser) {
            pState->m_RVal.Add(Self(pUser)->m_Stored.Get());
            return true;
        }, this);
        // call(function, values...): calls the function value with the values, returns its result.
        pTest->RegisterFunction("call", "c*", [](CNativeState* pState, int, void*) {
            // Every argument after the function is forwarded in order. A failing call becomes the
            // error "the function failed", not the callee's own message.
            CFunction* pFunction = pState->CheckFunction(0);
            if (!pFunction) return false;
            CArgumentArray arguments;
            for (int i = 1; i < pState->GetArgumentCount(); ++i) arguments.Add(pState->GetArgument(i));
            CReturnValue result;
            if (!pFunction->Call(arguments, &result)) return pState->Error("the function failed");
            pState->m_RVal.Add(result.GetReturnArgument());
            return true;
        }, this);
        // Values of kinds scripts cannot make themselves.
        pTest->RegisterFunction("long", "", [](CNativeState* pState, int, void*) {
            pState->m_RVal.AddNumber(int64_t(1099511627777)); // 2^40 + 1
            return true;
        }, this);
        pTest->RegisterFunction("bytes", "", [](CNativeState* pState, int, void*) {
            // The data holds a zero byte inside it and the highest byte value, both of which a
            // conversion must keep.
            const uint8_t data[] = {1, 2, 0, 255};
            pState->m_RVal.AddBytes(data, sizeof(data));
            return true;
        }, this);
        pTest->RegisterFunction("map", "", [](CNativeState* pState, int, void*) {
            // The map holds one integer entry and one string entry, so conversions see mixed
            // kinds.
            auto* pMap = new CArgumentMap();
            pMap->Set("a", new CArgumentInteger(1));
            pMap->Set("b", new CArgumentString("two"));
            pState->m_RVal.Append(pMap);
            return true;
        }, this);
        pTest->RegisterFunction("matrix", "", [](CNativeState* pState, int, void*) {
            pState->m_RVal.AddMatrix4x4(CMatrix4x4());
            return true;
        }, this);
        pTest->RegisterFunction("vector", "", [](CNativeState* pState, int, void*) {
            pState->m_RVal.AddVector3D(CVector3D(1, 2, 3));
            return true;
        }, this);
        pTest->RegisterFunction("fail", "", [](CNativeState* pState, int, void*) {
            // The formatted message reads "native failure 42", and Error's result is what the
            // callback returns.
            return pState->Error("native failure %d", 42);
        }, this);
        // nativeFunction(): a native function value (records its calls, returns its first argument * 2).
        pTest->RegisterFunction("nativeFunction", "", [](CNativeState* pState, int, void* pUser) {
            JSHost* pHost = Self(pUser);
            // Only one recorder is ever made, so function values handed out in any environment
            // record into the same call list.
            if (!pHost->m_pNativeFunction) {
                pHost->m_pNativeFunction = Recorder().Get();
            }
            pState->m_RVal.Append(new CArgumentFunction(pHost->m_pNativeFunction.Get()));
            return true;
        }, this);
        // callNative(values...): the arguments the recorder got on its last call, described.
        pTest->RegisterFunction("lastNativeCall", "", [](CNativeState* pState, int, void* pUser) {
            // The cast relies on m_pNativeFunction being set only from Recorder() in
            // nativeFunction. Before that call, or before any recorded call, the answer is "none".
            auto* pRecorder = static_cast<CRecordingFunction*>(Self(pUser)->m_pNativeFunction.Get());
            if (!pRecorder || pRecorder->GetCallCount() == 0) {
                pState->m_RVal.AddString("none");
                return true;
            }
            // The last index is GetCallCount() - 1; after three calls, for example, GetCall(2) is
            // described.
            const CArgumentArray& call = pRecorder->GetCall(pRecorder->GetCallCount() - 1);
            pState->m_RVal.AddString(Describe(&call).c_str());
            return true;
        }, this);

        // Thing: constructible, with a method, a read-write and a read-only property; subclassable.
        m_pThingClass = m_Host.m_Global.NewClass("Thing", nullptr);
        // Under "|i" the id is optional and stays 0 when omitted, which is what prints as Thing
        // with id 0.
        m_pThingClass->RegisterConstructor("|i", [](CNativeState* pState, int, void* pUser) {
            int32_t id = 0;
            if (pState->GetArgumentCount() > 0 && !pState->CheckNumber(0, id)) return false;
            // A negative id gives the "negative id" error that the object model test expects from
            // new Thing(-1).
            if (id < 0) return pState->Error("negative id");
            Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(Self(pUser)->m_pThingClass, id));
            pState->m_RVal.AddObject(pThing.Get());
            return true;
        }, this);
        m_pThingClass->RegisterFunction("getId", "t", [](CNativeState* pState, int, void* pUser) {
            CThing* pThing = nullptr;
            // GetThis fails for any receiver that is not a Thing, such as a plain object, the
            // prototype or a number. The object model test expects that failure's "does not
            // implement interface" text.
            if (!pState->GetThis(Self(pUser)->m_pThingClass, &pThing)) return false;
            pState->m_RVal.AddNumber(pThing->m_Id);
            return true;
        }, this);
        // Ignores its arguments and returns null; the object model test reads only its function
        // length.
        m_pThingClass->RegisterFunction("combine", "tii|b", [](CNativeState* pState, int, void*) {
            pState->m_RVal.AddNull();
            return true;
        }, this);
        m_pThingClass->AddProperty(this, "name", ARGUMENT_STRING,
            [](CNativeState* pState, int, void* pUser) {
                CThing* pThing = nullptr;
                if (!pState->GetThis(Self(pUser)->m_pThingClass, &pThing)) return false;
                pState->m_RVal.AddString(pThing->m_Name.c_str());
                return true;
            },
            [](CNativeState* pState, int, void* pUser) {
                CThing* pThing = nullptr;
                if (!pState->GetThis(Self(pUser)->m_pThingClass, &pThing)) return false;
                // A non-string value makes CheckString return null, and the setter fails before
                // m_Name changes.
                const char* pName = pState->CheckString(0);
                if (!pName) return false;
                pThing->m_Name = pName;
                return true;
            });
        // With a null setter the property has no set function, so assigning id leaves it
        // unchanged; the object model test expects 3 after `r.id = 9`.
        m_pThingClass->AddProperty(this, "id", ARGUMENT_INTEGER,
            [](CNativeState* pState, int, void* pUser) {
                CThing* pThing = nullptr;
                if (!pState->GetThis(Self(pUser)->m_pThingClass, &pThing)) return false;
                pState->m_RVal.AddNumber(pThing->m_Id);
                return true;
            },
            nullptr);
        // Constructors that give no usable object: a number, and an object that already has a script
        // object (the one native code keeps).
        m_Host.m_Global.NewClass("BadConstructor", nullptr)->RegisterConstructor("", [](CNativeState* pState, int, void*) {
            // Returning a number instead of an object makes construction fail with "Constructor
            // failed!".
            pState->m_RVal.AddNumber(1);
            return true;
        }, this);
        m_Host.m_Global.NewClass("Kept", nullptr)->RegisterConstructor("", [](CNativeState* pState, int, void* pUser) {
            JSHost* pHost = Self(pUser);
            // The CThing with id 99 is made once; every later `new Kept()` returns that same
            // object. The second construction in one host therefore meets an object that already
            // has a script object and fails.
            if (!pHost->m_pKeptThing) pHost->m_pKeptThing = Strong<CThing>::Adopt(new CThing(pHost->m_pThingClass, 99));
            pState->m_RVal.AddObject(pHost->m_pKeptThing.Get());
            return true;
        }, this);
        // A class without constructor, and one with a name longer than 63 characters.
        m_Host.m_Global.NewClass("Unconstructable", nullptr);
        m_Host.m_Global.NewClass("AClassNameThatIsMuchLongerThanSixtyThreeCharactersSoTheEngineCutsIt", nullptr);
        // newThing(id): made by native code; keepThing(thing)/keptThing(): native code holds one.
        pTest->RegisterFunction("newThing", "i", [](CNativeState* pState, int, void* pUser) {
            // Each call builds a separate CThing, so two calls never give the same script object.
            int32_t id = 0;
            if (!pState->CheckNumber(0, id)) return false;
            Strong<CThing> pThing = Strong<CThing>::Adopt(new CThing(Self(pUser)->m_pThingClass, id));
            pState->m_RVal.AddObject(pThing.Get());
            return true;
        }, this);
        pTest->RegisterFunction("keepThing", "x", [](CNativeState* pState, int, void* pUser) {
            CThing* pThing = nullptr;
            if (!pState->CheckClass(Self(pUser)->m_pThingClass, 0, true, &pThing)) return false;
            // Replaces whatever was kept before, including the object Kept's constructor made.
            Self(pUser)->m_pKeptThing = pThing;
            return true;
        }, this);
        pTest->RegisterFunction("keptThing", "", [](CNativeState* pState, int, void* pUser) {
            pState->m_RVal.AddObject(Self(pUser)->m_pKeptThing.Get());
            return true;
        }, this);
    }

public:
    // "i:5", "d:1.5", "s:text", "b:true", "null", "undefined", "[..,..]", "{k=..}", "bytes:1,2",
    // "function", "object:<class>", "jsvalue", "vec3:1,2,3", "long:..."
    static std::string Describe(const CArgument* pValue) {
        // A null argument gives "missing". The 128-byte buffer serves only the numeric and vector
        // formats below.
        if (!pValue) return "missing";
        char text[128];
        switch (pValue->GetType()) {
        case ARGUMENT_NIL: return "null";
        case ARGUMENT_UNDEFINED: return "undefined";
        case ARGUMENT_BOOLEAN: return pValue->ToBoolean() ? "b:true" : "b:false";
        // The explicit length keeps embedded NUL bytes; "a\0b", for example, becomes "s:a", then
        // the NUL, then "b".
        case ARGUMENT_STRING: return std::string("s:") + std::string(pValue->ToString(), static_cast<const CArgumentString*>(pValue)->GetLength());
        case ARGUMENT_INTEGER: {
            int32_t v = 0;
            pValue->ToNumber(v);
            return "i:" + std::to_string(v);
        }
        case ARGUMENT_LONGINTEGER: {
            int64_t v = 0;
            pValue->ToNumber(v);
            return "long:" + std::to_string(v);
        }
        case ARGUMENT_DOUBLE:
        case ARGUMENT_FLOAT: {
            double v = 0;
            pValue->ToNumber(v);
            // Float and double share the "d:" prefix, and %g drops trailing zeros: 1.5 gives
            // "d:1.5".
            snprintf(text, sizeof(text), "d:%g", v);
            return text;
        }
        case ARGUMENT_VECTOR2D: {
            CVector2D v;
            pValue->ToVector2D(v);
            snprintf(text, sizeof(text), "vec2:%g,%g", v.x, v.y);
            return text;
        }
        case ARGUMENT_VECTOR3D: {
            CVector3D v;
            pValue->ToVector3D(v);
            snprintf(text, sizeof(text), "vec3:%g,%g,%g", v.x, v.y, v.z);
            return text;
        }
        case ARGUMENT_MATRIX4X4: return "matrix";
        case ARGUMENT_ARRAY: {
            std::string out = "[";
            const auto* pArray = static_cast<const CArgumentArray*>(pValue);
            // Elements are described recursively and joined by commas; an array of 1 and "x" gives
            // "[i:1,s:x]".
            for (size_t i = 0; i < pArray->GetCount(); ++i) out += (i ? "," : "") + Describe(pArray->Get(i));
            return out + "]";
        }
        case ARGUMENT_MAP: {
            std::string out = "{";
            bool first = true;
            for (const auto& entry : *static_cast<const CArgumentMap*>(pValue)) {
                // Entries appear in the map's iteration order as key=value; test.map() gives
                // entries such as "a=i:1" and "b=s:two".
                out += (first ? "" : ",") + entry.first + "=" + Describe(entry.second.Get());
                first = false;
            }
            return out + "}";
        }
        case ARGUMENT_BYTES: {
            std::string out = "bytes:";
            const auto* pBytes = static_cast<const CArgumentBytes*>(pValue);
            // Each byte is printed as an unsigned number, so test.bytes() gives "bytes:1,2,0,255".
            for (size_t i = 0; i < pBytes->GetLength(); ++i) out += (i ? "," : "") + std::to_string(pBytes->GetData()[i]);
            return out;
        }
        case ARGUMENT_FUNCTION: return "function";
        case ARGUMENT_JSVALUE: return "jsvalue";
        case ARGUMENT_OBJECT:
        case ARGUMENT_NETOBJECT: {
            CBaseObject* pObject = pValue->ToObject();
            ReflectedClass* pClass = pObject ? pObject->GetReflectedClass() : nullptr;
            // "?" stands in when the value holds no object or the object has no reflected class.
            return std::string("object:") + (pClass ? pClass->GetName() : "?");
        }
        default: return "other";
        }
    }
};

} // namespace JSTest
