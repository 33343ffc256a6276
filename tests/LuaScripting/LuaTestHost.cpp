/*
 * Builds the fixture's scripting host. The constructor registers test natives, two properties, a
 * child namespace with an alias, and the classes Base and Thing (Thing derived from Base). It then
 * creates the Lua VM, defines the classes and opens a first environment. Every native gets the
 * host as its user pointer, which is how they reach shared state such as m_Setting, m_pShared and
 * m_pDoomed. Describe turns any value a native receives into stable text, so script-to-native
 * conversions are compared as strings; Make produces one value of each kind for the other
 * direction.
 */
#include "LuaTestHost.h"

#include "Engine/ArgumentMap.h"

namespace LuaTest {

namespace {

// Copies the bytes and writes each NUL as a backslash and a zero. "a\0b" of length 3 therefore
// shows as a\0b instead of being cut at the NUL.
std::string DescribeText(const char* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\0') out += "\\0";
        else out += text[i];
    }
    return out;
}

// Prints any number through double with 17 significant digits, enough for a double to read back
// unchanged: 2.25 prints as 2.25 and 1.5f as 1.5.
template <typename T>
std::string Number(T value) {
    char text[64];
    snprintf(text, sizeof(text), "%.17g", static_cast<double>(value));
    return text;
}

// A native function value: returns the sum of its integer arguments.
struct CSumFunction : CFunction {
    // Null or non-number arguments count as 0, so sum(2, "x", 3) gives 5. The result is added only
    // when a return value is wanted, and the call always reports success.
    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override {
        int64_t sum = 0;
        for (const Strong<CArgument>& pValue : arguments) {
            int64_t value = 0;
            if (pValue && pValue->IsNumber()) pValue->ToNumber(value);
            sum += value;
        }
        if (pResult) pResult->AddNumber(sum);
        return true;
    }
};

// Every native is registered with the host as its user pointer; this turns that pointer back into
// the host.
LuaHost* Host(void* pUser) { return static_cast<LuaHost*>(pUser); }

} // namespace

// A null pointer is "absent", unlike the nil value, which is "null". Each kind is prefixed with
// its name, and numbers keep their width (integer, long, float, double), so a test sees which kind
// a conversion chose. Arrays and maps recurse: an array of 1 and "two" gives
// array[integer:1,string:two].
std::string Describe(const CArgument* pValue) {
    if (!pValue) return "absent";
    switch (pValue->GetType()) {
    case ARGUMENT_NIL: return "null";
    case ARGUMENT_UNDEFINED: return "undefined";
    case ARGUMENT_BOOLEAN: return pValue->ToBoolean() ? "boolean:true" : "boolean:false";
    case ARGUMENT_STRING: {
        size_t length = 0;
        const char* text = pValue->ToString(&length);
        return "string:" + DescribeText(text, length);
    }
    case ARGUMENT_INTEGER: return "integer:" + std::to_string(static_cast<const CArgumentInteger*>(pValue)->GetValue());
    case ARGUMENT_LONGINTEGER: return "long:" + std::to_string(static_cast<const CArgumentLongInteger*>(pValue)->GetValue());
    case ARGUMENT_FLOAT: return "float:" + Number(static_cast<const CArgumentFloat*>(pValue)->GetValue());
    case ARGUMENT_DOUBLE: return "double:" + Number(static_cast<const CArgumentDouble*>(pValue)->GetValue());
    case ARGUMENT_OBJECT:
    case ARGUMENT_NETOBJECT: {
        CBaseObject* pObject = pValue->ToObject();
        if (!pObject) return "object:none";
        // An object shows its reflected class name, or "?" when it has no reflected class.
        return std::string("object:") + (pObject->GetReflectedClass() ? pObject->GetReflectedClass()->GetName() : "?");
    }
    case ARGUMENT_VECTOR3D: {
        CVector3D v;
        pValue->ToVector3D(v);
        return "Vector3D:" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z);
    }
    case ARGUMENT_VECTOR2D: return "Vector2D";
    case ARGUMENT_MATRIX4X4: return "Matrix4x4";
    case ARGUMENT_LUAREF: return "luaref";
    case ARGUMENT_FUNCTION: return "function";
    case ARGUMENT_BYTES: return "bytes";
    case ARGUMENT_ARRAY: {
        std::string out = "array[";
        bool bFirst = true;
        for (const Strong<CArgument>& pItem : *static_cast<const CArgumentArray*>(pValue)) {
            out += (bFirst ? "" : ",") + Describe(pItem.Get());
            bFirst = false;
        }
        return out + "]";
    }
    case ARGUMENT_MAP: {
        // Sorted by key: Lua's table order is not the test's business.
        std::vector<std::string> entries;
        for (const CArgumentMap::Entry& entry : *static_cast<const CArgumentMap*>(pValue))
            entries.push_back(entry.first + "=" + Describe(entry.second.Get()));
        std::sort(entries.begin(), entries.end());
        std::string out = "map{";
        for (size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
        return out + "}";
    }
    default: return std::string("other:") + pValue->GetTypeName();
    }
}

namespace {

// The "*" mask lets any count of arguments through. Their descriptions are joined with " | " and
// returned as one string.
bool DescribeArguments(CNativeState* pState, int argumentCount, void*) {
    std::string out;
    for (int i = 0; i < argumentCount; ++i) out += (i ? " | " : "") + Describe(pState->GetArgument(i));
    pState->m_RVal.AddString(out.c_str(), out.size());
    return true;
}

// Returns one value of the kind named by the first argument, and an unknown name is an error that
// names it. The string and bytes kinds carry an inner NUL, kept by the explicit length 3. "long"
// is 5000000000, above the 32-bit range.
bool Make(CNativeState* pState, int argumentCount, void* pUser) {
    const char* kind = pState->CheckString(0);
    if (!kind) return false;
    const std::string k = kind;
    CReturnValue& r = pState->m_RVal;
    if (k == "null") r.AddNull();
    else if (k == "undefined") r.AddUndefined();
    else if (k == "true") r.AddBoolean(true);
    else if (k == "string") r.AddString("a\0b", 3);
    else if (k == "int") r.AddNumber(int32_t(-5));
    else if (k == "long") r.AddNumber(int64_t(5000000000));
    else if (k == "float") r.AddNumber(1.5f);
    else if (k == "double") r.AddNumber(2.25);
    else if (k == "vec2") r.AddVector2D(CVector2D(1, 2));
    else if (k == "vec3") r.AddVector3D(CVector3D(1, 2, 3));
    else if (k == "matrix") r.AddMatrix4x4(CMatrix4x4());
    else if (k == "bytes") r.AddBytes(reinterpret_cast<const uint8_t*>("x\0z"), 3);
    else if (k == "object") r.AddObject(Host(pUser)->m_pShared.Get());
    else if (k == "function") r.Append(new CArgumentFunction(MakeStrong<CSumFunction>().Get()));
    else if (k == "array" || k == "deep") {
        // "array" is [1, "two", [3]]. "deep" wraps it in 100 further arrays, so the inner [3] ends
        // up 102 levels down.
        auto* pArray = new CArgumentArray();
        pArray->AddNumber(int32_t(1));
        pArray->AddString("two");
        auto* pInner = new CArgumentArray();
        pInner->AddNumber(int32_t(3));
        pArray->Append(pInner);
        if (k == "deep") {
            for (int i = 0; i < 100; ++i) {
                auto* pOuter = new CArgumentArray();
                pOuter->Append(pArray);
                pArray = pOuter;
            }
        }
        r.Append(pArray);
    } else if (k == "map") {
        // The result is {a = 1, b = {c = true}}, which Describe renders as
        // map{a=integer:1,b=map{c=boolean:true}}.
        auto* pMap = new CArgumentMap();
        pMap->Set("a", new CArgumentInteger(1));
        auto* pInner = new CArgumentMap();
        pInner->Set("c", new CArgumentBoolean(true));
        pMap->Set("b", pInner);
        r.Append(pMap);
    } else return pState->Error("unknown kind %s", kind);
    return true;
}

bool Fail(CNativeState* pState, int, void*) { return pState->Error("it failed on purpose"); }

// Both arguments must be referenceable objects, and the result says whether they are the same
// native pointer.
bool SameObject(CNativeState* pState, int, void*) {
    CBaseObject* a = pState->CheckReferenceable(0);
    CBaseObject* b = pState->CheckReferenceable(1);
    if (!a || !b) return false;
    pState->m_RVal.AddBoolean(a == b);
    return true;
}

// A new object the host keeps only as a plain pointer, and its destruction outright, whoever still
// holds it (as the server does with a destroyed element).
bool MakeDoomed(CNativeState* pState, int, void* pUser) {
    auto pObject = MakeStrong<CTestObject>();
    pObject->SetReflectedClass(Host(pUser)->m_pThingClass);
    Host(pUser)->m_pDoomed = pObject.Get();
    pState->m_RVal.AddObject(pObject.Get());
    return true;
}

// Obliterates the object whoever still holds it, then forgets the pointer, so a second call does
// nothing.
bool DestroyDoomed(CNativeState*, int, void* pUser) {
    if (CBaseObject* pObject = Host(pUser)->m_pDoomed) pObject->Obliterate();
    Host(pUser)->m_pDoomed = nullptr;
    return true;
}

bool GetShared(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddObject(Host(pUser)->m_pShared.Get());
    return true;
}

bool CallerName(CNativeState* pState, int, void*) {
    // Every owner in these tests is a test resource.
    auto* pCaller = static_cast<CTestResource*>(pState->m_pCaller);
    pState->m_RVal.AddString(pCaller ? pCaller->m_Name.c_str() : "");
    return true;
}

bool GetSetting(CNativeState* pState, int, void* pUser) {
    pState->m_RVal.AddNumber(Host(pUser)->m_Setting);
    return true;
}

bool SetSetting(CNativeState* pState, int, void* pUser) {
    int32_t value = 0;
    // A non-integer argument fails the call through CheckNumber and leaves m_Setting (7 at start)
    // unchanged.
    if (!pState->CheckNumber(0, value)) return false;
    Host(pUser)->m_Setting = value;
    return true;
}

bool GetVersion(CNativeState* pState, int, void*) {
    pState->m_RVal.AddString("1.2.0");
    return true;
}

bool Hello(CNativeState* pState, int, void*) {
    pState->m_RVal.AddString("hi");
    return true;
}

// Returns null when GetThis refuses the call's 'this' for pClass; every caller then fails the
// call.
CTestObject* This(CNativeState* pState, ReflectedClass* pClass) {
    CTestObject* pObject = nullptr;
    return pState->GetThis(pClass, &pObject) ? pObject : nullptr;
}

bool ConstructThing(CNativeState* pState, int, void* pUser) {
    auto pObject = MakeStrong<CTestObject>();
    pObject->SetReflectedClass(Host(pUser)->m_pThingClass);
    pState->m_RVal.AddObject(pObject.Get());
    return true;
}

bool GetName(CNativeState* pState, int, void* pUser) {
    // The lookup uses Base, the class on which name and greet are registered.
    CTestObject* pObject = This(pState, Host(pUser)->m_pBaseClass);
    if (!pObject) return false;
    pState->m_RVal.AddString(pObject->m_Name.c_str());
    return true;
}

bool Greet(CNativeState* pState, int, void* pUser) {
    CTestObject* pObject = This(pState, Host(pUser)->m_pBaseClass);
    if (!pObject) return false;
    pState->m_RVal.AddString(("hello from " + pObject->m_Name).c_str());
    return true;
}

bool GetValue(CNativeState* pState, int, void* pUser) {
    CTestObject* pObject = This(pState, Host(pUser)->m_pThingClass);
    if (!pObject) return false;
    pState->m_RVal.AddNumber(pObject->m_Value);
    return true;
}

bool SetValue(CNativeState* pState, int, void* pUser) {
    CTestObject* pObject = This(pState, Host(pUser)->m_pThingClass);
    int32_t value = 0;
    if (!pObject || !pState->CheckNumber(0, value)) return false;
    pObject->m_Value = value;
    return true;
}

bool ThingToString(CNativeState* pState, int, void* pUser) {
    CTestObject* pObject = This(pState, Host(pUser)->m_pThingClass);
    if (!pObject) return false;
    pState->m_RVal.AddString(("Thing(" + std::to_string(pObject->m_Value) + ")").c_str());
    return true;
}

} // namespace

// Everything is registered on the global namespace before DefineClasses runs, and the first
// environment is created only after that. TEST_SIGNED (-1) and TEST_UNSIGNED (0xFFFFFFFF) share a
// bit pattern and differ only in signedness.
LuaHost::LuaHost() {
    ReflectedNamespace* pGlobal = &m_Host.m_Global;
    m_Defines.Define("TEST_SIGNED", int32_t(-1));
    m_Defines.Define("TEST_UNSIGNED", uint32_t(0xFFFFFFFFu));

    // Masks: "*" takes any arguments, "s" a string, "xx" two class instances and "" none.
    pGlobal->RegisterFunction("describe", "*", DescribeArguments, this);
    pGlobal->RegisterFunction("make", "s", Make, this);
    pGlobal->RegisterFunction("fail", "", Fail, this);
    pGlobal->RegisterFunction("sameObject", "xx", SameObject, this);
    pGlobal->RegisterFunction("getShared", "", GetShared, this);
    pGlobal->RegisterFunction("makeDoomed", "", MakeDoomed, this);
    pGlobal->RegisterFunction("destroyDoomed", "", DestroyDoomed, this);
    pGlobal->RegisterFunction("callerName", "", CallerName, this);
    // A property with a null setter, like testVersion, has no way to be written.
    pGlobal->AddProperty(this, "testSetting", ARGUMENT_INTEGER, GetSetting, SetSetting);
    pGlobal->AddProperty(this, "testVersion", ARGUMENT_STRING, GetVersion, nullptr);
    // The child namespace is registered as testns and given the alias tns.
    ReflectedNamespace* pChild = pGlobal->AddNamespace("testns");
    pChild->SetAlias("tns");
    pChild->RegisterFunction("hello", "", Hello, this);
    pChild->AddProperty(this, "version", ARGUMENT_STRING, GetVersion, nullptr);

    m_pBaseClass = pGlobal->NewClass("Base", nullptr);
    m_pBaseClass->AddProperty(this, "name", ARGUMENT_STRING, GetName, nullptr);
    // The "t" mask makes greet a this-call, so it needs a Base object as 'this'.
    m_pBaseClass->RegisterFunction("greet", "t", Greet, this);
    m_pThingClass = pGlobal->NewClass("Thing", m_pBaseClass);
    m_pThingClass->RegisterConstructor("", ConstructThing, this);
    m_pThingClass->AddProperty(this, "value", ARGUMENT_INTEGER, GetValue, SetValue);
    m_pThingClass->RegisterToString(ThingToString, this);
    // m_pShared is a Thing named "shared" that getShared and make("object") both return, so
    // scripts can compare the two.
    m_pShared = MakeStrong<CTestObject>();
    m_pShared->SetReflectedClass(m_pThingClass);
    m_pShared->m_Name = "shared";

    m_pVM = new CLuaScripting(&m_Host);
    m_Host.AddVM(SCRIPTING_VM_LUA, m_pVM);
    EXPECT_TRUE(m_Host.DefineClasses());
    NewEnvironment("first");
}

LuaHost::~LuaHost() {
    // Timers are removed before any environment is destroyed.
    m_Timers.RemoveTimers();
    for (CLuaScriptEnvironment* pEnvironment : m_Environments) pEnvironment->Destroy();
}

// Each environment gets its own CTestResource owner of the same name, kept in m_Resources for the
// host's lifetime; callerName reads that name back.
CLuaScriptEnvironment* LuaHost::NewEnvironment(const char* name) {
    auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(m_pVM->CreateEnvironment(name));
    EXPECT_NE(pEnvironment, nullptr);
    auto pResource = MakeStrong<CTestResource>(name);
    pEnvironment->SetOwner(pResource.Get());
    m_Resources.push_back(pResource);
    m_Environments.push_back(pEnvironment);
    return pEnvironment;
}

// The text is read from a memory stream. With no environment given, the first one ("first") runs
// it, and DoFile's result is returned.
bool LuaHost::Run(const std::string& text, CLuaScriptEnvironment* pEnvironment, const char* name) {
    auto pStream = MakeStrong<CMemoryStream>(text.data(), text.size());
    return (pEnvironment ? pEnvironment : m_Environments.front())->DoFile(pStream.Get(), name);
}

} // namespace LuaTest
