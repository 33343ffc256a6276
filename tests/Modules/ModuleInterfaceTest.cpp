// The module interfaces from a real module's side: test modules built from the module kit's header
// alone are loaded with the server's loader into a scripting host, and their entries are called
// through the reflected API's one call path, the way every language binding calls them.
#include "NativeCallHelpers.h"

#include "Engine/DefineHandlers.h"
#include "Engine/MemoryStream.h"
#include "Engine/ScriptStream.h"
#include "Engine/TesseraHBF.h"
#include "Scripting/ModuleLoader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tessera3D;
using namespace NativeCall;

namespace {

std::string ModulePath(const std::string& name) { return std::string(TEST_MODULE_DIR) + "/" + name; }

bool IsLibraryLoaded(const std::string& name) {
    void* pLibrary = dlopen((ModulePath(name) + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (pLibrary) dlclose(pLibrary);
    return pLibrary != nullptr;
}

// A native function that doubles its number, or fails on request.
class CDoubler final : public CFunction {
public:
    explicit CDoubler(bool bFail = false) : m_bFail(bFail) {}
    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override {
        if (m_bFail) {
            SetError("doubler failed");
            return false;
        }
        int32_t value = 0;
        if (arguments.GetCount() > 0 && arguments[0]->IsNumber()) arguments[0]->ToNumber(value);
        if (pResult) pResult->AddNumber(value * 2);
        return true;
    }

private:
    bool m_bFail;
};

// A function value holding a new doubler (the value holds the only reference).
CArgument* Doubler(bool bFail = false) {
    Strong<CFunction> pFunction = Strong<CFunction>::Adopt(new CDoubler(bFail));
    return new CArgumentFunction(pFunction.Get());
}

// An object value holding a new plain object (the value holds the only reference).
CArgument* NewObject() {
    Strong<CBaseObject> pObject = Strong<CBaseObject>::Adopt(new CBaseObject());
    return Obj(pObject.Get());
}

class ModuleInterfaces : public ::testing::Test {
protected:
    void SetUp() override { m_Host.SetDefineHandlers(&m_Defines); }

    // Loads the modules the way the configuration lists them.
    void Load(const std::vector<std::string>& names) {
        std::string text = "<modules>";
        for (const std::string& name : names) text += "<module src=\"" + ModulePath(name) + "\"/>";
        text += "</modules>";
        auto pStream = MakeStrong<CMemoryStream>(text.data(), text.size());
        std::unique_ptr<CElementChunk> pModules(CElementChunk::Load(pStream.Get()));
        ASSERT_TRUE(pModules);
        m_Loader.Load(pModules.get());
    }

    ReflectedNamespace* Namespace(const char* name) const { return m_Host.GetModuleNamespace()->FindNamespace(name); }

    tResult Probe(const char* function, std::initializer_list<CArgument*> args, CBaseObject* pThis = nullptr) {
        ReflectedNamespace* pProbe = Namespace("probe");
        const ReflectedFunction* pFunction = pProbe ? pProbe->FindFunction(function) : nullptr;
        if (!pFunction) {
            for (CArgument* pValue : args) pValue->Release();
            ADD_FAILURE() << "no function " << function;
            return tResult();
        }
        return Call(&m_Host, pFunction, args, pThis);
    }

    ReflectedClass* ProbeClass(const char* name) const { return Namespace("probe")->FindClass(name); }

    // A new instance of the module's class through its constructor.
    Strong<CBaseObject> Construct(const char* className, std::initializer_list<CArgument*> args) {
        ReflectedClass* pClass = ProbeClass(className);
        tResult result = Call(&m_Host, pClass->m_Constructor.m_Function, pClass->m_Constructor.m_pUser, args);
        EXPECT_TRUE(result.m_bOk) << result.m_Error;
        return result.Object();
    }

    CDefineHandlers m_Defines;
    CScripting m_Host;
    CModuleLoader m_Loader{&m_Host};
};

class ProbeModule : public ModuleInterfaces {
protected:
    void SetUp() override {
        ModuleInterfaces::SetUp();
        Load({"probe"});
        ASSERT_EQ(m_Loader.GetModuleCount(), 1u);
    }
    void TearDown() override {
        // Checks the module made inside its callbacks during the test.
        EXPECT_EQ(Probe("failures", {}).String(), "");
    }
};

} // namespace

TEST_F(ProbeModule, ValuesCrossInBothDirectionsWithTheirKinds) {
    CMatrix4x4 matrix;
    matrix.m[1] = 7;
    struct Case {
        CArgument* m_pValue;
        const char* m_Describe; // what the module sees: type id, type name, kind tests
        const char* m_Unpack;   // the content through the To methods
    };
    const Case cases[] = {
        {Null(), "0 null null", ""},
        {CArgument::Create(ARGUMENT_UNDEFINED), "12 undefined null", ""},
        {Bool(true), "1 boolean boolean", "boolean 0"},
        {Bool(false), "1 boolean boolean", "boolean 1"},
        {new CArgumentString("a\0b", 3), "2 string string", "string 3 a"},
        {Int(-7), "4 integer number", ""},
        {Float(1.5f), "5 number number", ""},
        {Long(-5000000000LL), "15 integer number", ""},
        {Double(2.25), "16 number number", ""},
        {Vec2(1, 2), "8 Vector2D vec2", "vec2 1 2"},
        {Vec3(1, 2, 3), "9 Vector3D vec3", "vec3 1 2 3"},
        {Matrix(matrix), "11 Matrix4x4 matrix", "matrix 1 7 1"},
        {Array({Int(1), Int(2)}), "17 array array", "array 2"},
        {new CArgumentMap(), "18 map dictionary", ""},
        {Doubler(), "19 function function", ""},
        {NewObject(), "7 instance object", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Describe);
        // Each call's argument list takes over one reference; the case keeps its own.
        for (int i = 0; i < 3; ++i) c.m_pValue->AddRef();
        EXPECT_EQ(Probe("describe", {c.m_pValue}).String(), c.m_Describe);
        EXPECT_EQ(Probe("unpack", {c.m_pValue}).String(), c.m_Unpack);
        // echo hands back a copy of the same kind (objects and functions: the same object).
        tResult echoed = Probe("echo", {c.m_pValue});
        ASSERT_TRUE(echoed.m_bOk) << echoed.m_Error;
        EXPECT_EQ(echoed.m_pValue->GetType(), c.m_pValue->GetType());
        if (c.m_pValue->IsObject()) {
            EXPECT_EQ(echoed.Object(), c.m_pValue->ToObject());
        }
        if (c.m_pValue->IsFunction()) {
            EXPECT_EQ(echoed.m_pValue->ToFunction(), c.m_pValue->ToFunction());
        }
    }
    for (const Case& c : cases) c.m_pValue->Release();
}

TEST_F(ProbeModule, NumbersConvertByTheTargetType) {
    EXPECT_EQ(Probe("numbers", {Double(-2.75)}).String(), "-2 0 -2 0 -2.75 -2.75");
    EXPECT_EQ(Probe("numbers", {Int(-1)}).String(), "-1 4294967295 -1 18446744073709551615 -1 -1");
    EXPECT_EQ(Probe("numbers", {Long(5000000000LL)}).String(), "705032704 705032704 5000000000 5000000000 5e+09 5e+09");
    EXPECT_EQ(Probe("numbers", {Str("1")}).m_Error, "number expected");
}

TEST_F(ProbeModule, TheFactoryMakesEveryKind) {
    struct Case {
        const char* m_Kind;
        uint8_t m_Type;
        const char* m_Unpack;
    };
    const Case cases[] = {
        {"null", ARGUMENT_NIL, ""},          {"undefined", ARGUMENT_UNDEFINED, ""},
        {"true", ARGUMENT_BOOLEAN, "boolean 0"}, {"string", ARGUMENT_STRING, "string 3 a"},
        {"stringz", ARGUMENT_STRING, "string 3 zed"}, {"vec2", ARGUMENT_VECTOR2D, "vec2 1 2"},
        {"vec3", ARGUMENT_VECTOR3D, "vec3 1 2 3"}, {"matrix", ARGUMENT_MATRIX4X4, "matrix 1 2 16"},
        {"int32", ARGUMENT_INTEGER, ""},     {"uint32", ARGUMENT_INTEGER, ""},
        {"int64", ARGUMENT_LONGINTEGER, ""}, {"uint64", ARGUMENT_LONGINTEGER, ""},
        {"single", ARGUMENT_FLOAT, ""},      {"double", ARGUMENT_DOUBLE, ""},
        {"array", ARGUMENT_ARRAY, "array 2"}, {"dictionary", ARGUMENT_MAP, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Kind);
        tResult made = Probe("make", {Str(c.m_Kind)});
        ASSERT_TRUE(made.m_bOk) << made.m_Error;
        EXPECT_EQ(made.m_pValue->GetType(), c.m_Type);
        made.m_pValue->AddRef();
        EXPECT_EQ(Probe("unpack", {made.m_pValue.Get()}).String(), c.m_Unpack);
    }
    EXPECT_EQ(Probe("make", {Str("int32")}).Int(), -7);
    // 4294967295 made as uint32 is the 32-bit integer -1 for scripts; the same for 64 bits.
    EXPECT_EQ(Probe("make", {Str("uint32")}).Int(), -1);
    EXPECT_EQ(Probe("make", {Str("uint64")}).Long(), -1);
    EXPECT_EQ(Probe("make", {Str("int64")}).Long(), -5000000000LL);
    EXPECT_EQ(Probe("make", {Str("vec4")}).Int(), -2);

    tResult map = Probe("make", {Str("dictionary")});
    auto* pMap = static_cast<CArgumentMap*>(map.m_pValue.Get());
    ASSERT_EQ(pMap->GetCount(), 1u);
    int32_t a = 0;
    pMap->Get("a")->ToNumber(a);
    EXPECT_EQ(a, 2);
    tResult array = Probe("make", {Str("array")});
    auto* pArray = static_cast<CArgumentArray*>(array.m_pValue.Get());
    ASSERT_EQ(pArray->GetCount(), 2u);
    EXPECT_STREQ(pArray->Get(1)->ToString(), "two");
}

TEST_F(ProbeModule, CallStateChecksAcceptAndRefuseWithTheSharedTexts) {
    tResult ok = Probe("checks", {Bool(true), Int(5), Float(2.5f), Str("hi"), Vec2(1, 2), Array({Int(3), Int(4), Int(5)})});
    ASSERT_TRUE(ok.m_bOk) << ok.m_Error;
    EXPECT_EQ(ok.String(), "1 5 2.5 hi 1 2 3 4 5");
    EXPECT_EQ(Probe("checks", {Bool(true), Str("5")}).m_Error, "Expected integer for argument 2");
    EXPECT_EQ(Probe("checks", {Bool(true), Int(5), Float(1), Int(3)}).m_Error, "Expected string for argument 4");
    EXPECT_EQ(Probe("checks", {Int(1)}).m_Error, "Expected boolean for argument 1");

    // One result per call: the second Return is refused and the first one reaches the caller.
    EXPECT_EQ(Probe("returnTwice", {}).Int(), 1);
    // Without 'this': GetThis says so without an error, CheckThis fails with the shared text.
    EXPECT_EQ(Probe("thisState", {}).m_Error, "'this' is null");
    // An exception escaping the module becomes the call's error.
    EXPECT_EQ(Probe("throwing", {}).m_Error, "Module function threw an exception: thrown");
}

TEST_F(ProbeModule, FunctionsPassInBothDirections) {
    // From the server to the module: the module calls a native function with its arguments.
    EXPECT_EQ(Probe("call", {Doubler(), Int(21)}).Int(), 42);
    EXPECT_EQ(Probe("call", {Doubler(true), Int(1)}).m_Error, "call failed: -1");
    EXPECT_EQ(Probe("callBare", {Doubler()}).Int(), 0);
    EXPECT_EQ(Probe("callBare", {Doubler(true)}).Int(), -1);
    EXPECT_EQ(Probe("call", {Int(1)}).m_Error, "Expected Function for argument 1");

    // From the module to the server: a function value the server calls like any other.
    tResult adder = Probe("makeAdder", {Int(5)});
    ASSERT_TRUE(adder.m_bOk) << adder.m_Error;
    CFunction* pAdder = adder.m_pValue->ToFunction();
    ASSERT_NE(pAdder, nullptr);
    EXPECT_EQ(pAdder->GetReflectedClass(), m_Host.GetFunctionClass());
    CArgumentArray arguments;
    arguments.AddNumber(int32_t(2));
    CReturnValue results;
    ASSERT_TRUE(pAdder->Call(arguments, &results));
    int32_t sum = 0;
    results.GetReturnArgument()->ToNumber(sum);
    EXPECT_EQ(sum, 7);
    CArgumentArray wrong;
    wrong.AddString("x");
    EXPECT_FALSE(pAdder->Call(wrong, nullptr));
    EXPECT_STREQ(GetLastError(), "Expected integer for argument 1");
    // And round the circle: the module calls its own function through the server.
    adder.m_pValue->AddRef();
    EXPECT_EQ(Probe("call", {adder.m_pValue.Get(), Int(10)}).Int(), 15);
}

TEST_F(ProbeModule, ObjectsOfTheModulesClasses) {
    ReflectedClass* pThing = ProbeClass("Thing");
    ReflectedClass* pSubThing = ProbeClass("SubThing");
    ASSERT_TRUE(pThing && pSubThing);
    EXPECT_EQ(pSubThing->GetBaseClass(), pThing);
    {
        Strong<CBaseObject> pObject = Construct("Thing", {Int(3)});
        ASSERT_TRUE(pObject);
        EXPECT_EQ(pObject->GetReflectedClass(), pThing);
        const ReflectedProperty* pTag = pThing->FindProperty("tag");
        EXPECT_EQ(Get(&m_Host, pTag, pObject.Get()).Int(), 3);
        EXPECT_TRUE(Set(&m_Host, pTag, Int(9), pObject.Get()).m_bOk);
        EXPECT_EQ(Get(&m_Host, pTag, pObject.Get()).Int(), 9);
        EXPECT_EQ(Set(&m_Host, pTag, Str("x"), pObject.Get()).m_Error, "Expected integer for argument 1");
        EXPECT_EQ(Call(&m_Host, pThing->m_ToString.m_Function, nullptr, {}, pObject.Get()).String(), "Thing 9");
        EXPECT_EQ(Probe("kind", {Obj(pObject.Get())}).String(), "Thing plain");

        Strong<CBaseObject> pSub = Construct("SubThing", {});
        EXPECT_EQ(Probe("kind", {Obj(pSub.Get())}).String(), "SubThing sub");
        EXPECT_EQ(Call(&m_Host, pThing->FindFunction("describe"), {}, pSub.Get()).String(), "Thing 0");

        // Refusals name the class.
        EXPECT_EQ(Probe("kind", {Null()}).String(), "null");
        EXPECT_EQ(Probe("kind", {NewObject()}).m_Error, "Expected Thing for argument 1");
        auto pStranger = MakeStrong<CBaseObject>();
        EXPECT_EQ(Call(&m_Host, pThing->FindFunction("describe"), {}, pStranger.Get()).m_Error, "Thing expected for 'this'");
        EXPECT_EQ(Probe("destroyed", {}).Int(), 0);
    }
    // Each object's destruction hook ran once, with the object's data.
    EXPECT_EQ(Probe("destroyed", {}).Int(), 2);
}

TEST_F(ProbeModule, StreamsPassThroughTheModule) {
    static const char data[] = "stream data";
    auto pStream = MakeStrong<CMemoryStream>(data, sizeof(data));
    auto pObject = MakeStrong<CScriptStream>(m_Host.GetStreamClass(), pStream.Get());
    tResult passed = Probe("passStream", {Obj(pObject.Get())});
    ASSERT_TRUE(passed.m_bOk) << passed.m_Error;
    auto* pReturned = dynamic_cast<CScriptStream*>(passed.Object());
    ASSERT_NE(pReturned, nullptr);
    EXPECT_NE(pReturned, pObject.Get());
    EXPECT_EQ(pReturned->GetStream(), pStream.Get());
    EXPECT_EQ(Probe("passStream", {Int(1)}).m_Error, "stream expected");
    pObject->Close();
    EXPECT_EQ(Probe("passStream", {Obj(pObject.Get())}).m_Error, "stream expected");
}

TEST_F(ProbeModule, NamespacesAndClassesAreClearedOnlyWhileRegistering) {
    ReflectedNamespace* pScratch = Namespace("probe")->FindNamespace("scratch");
    ASSERT_NE(pScratch, nullptr);
    EXPECT_TRUE(pScratch->m_Functions.empty() && pScratch->m_Classes.empty());
    // Afterwards both are refused (-2 each), and the entries stay.
    EXPECT_EQ(Probe("clearLater", {}).Int(), -22);
    EXPECT_NE(Namespace("probe")->FindFunction("echo"), nullptr);
    EXPECT_NE(ProbeClass("Thing")->FindFunction("describe"), nullptr);
}

TEST_F(ProbeModule, ConstantsAndNamespaceProperties) {
    const CDefineHandlers::tDefine* pSigned = m_Defines.Find("PROBE_SIGNED");
    const CDefineHandlers::tDefine* pUnsigned = m_Defines.Find("PROBE_UNSIGNED");
    ASSERT_TRUE(pSigned && pUnsigned);
    EXPECT_FALSE(pSigned->m_bUnsigned);
    EXPECT_EQ(pSigned->GetSigned(), -5);
    EXPECT_TRUE(pUnsigned->m_bUnsigned);
    EXPECT_EQ(pUnsigned->GetUnsigned(), 0xFFFFFFF0u);

    const ReflectedProperty* pAnswer = Namespace("probe")->FindProperty("answer");
    ASSERT_NE(pAnswer, nullptr);
    EXPECT_EQ(pAnswer->m_Type, ARGUMENT_INTEGER);
    EXPECT_EQ(Get(&m_Host, pAnswer).Int(), 42);
    EXPECT_EQ(Set(&m_Host, pAnswer, Int(1)).m_Error, "read-only");
    EXPECT_EQ(Namespace("probe")->FindFunction("checks")->m_Function.GetMask(), std::string("bifszv"));
}

TEST_F(ModuleInterfaces, EntryPointsAndNamespaces) {
    Load({"underscore", "named", "nullname", "shared_a", "shared_b"});
    EXPECT_EQ(m_Loader.GetModuleCount(), 5u);
    // The entry point exported only with a leading underscore is found.
    EXPECT_EQ(Call(&m_Host, Namespace("underscore")->FindFunction("ping"), {}).String(), "pong");
    // MODULE_NAME made the namespace and SetInternalName of the same name reached the same one.
    ASSERT_NE(Namespace("named"), nullptr);
    EXPECT_EQ(Call(&m_Host, Namespace("named")->FindFunction("ping"), {}).String(), "pong");
    // Two modules of one internal name share its namespace.
    ReflectedNamespace* pShared = Namespace("shared");
    ASSERT_NE(pShared, nullptr);
    EXPECT_EQ(Call(&m_Host, pShared->FindFunction("shared_a"), {}).String(), "shared_a");
    EXPECT_EQ(Call(&m_Host, pShared->FindFunction("shared_b"), {}).String(), "shared_b");
    std::vector<std::string> names;
    for (const auto& pNamespace : m_Host.GetModuleNamespace()->m_Namespaces) names.push_back(pNamespace->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"underscore", "named", "shared"}));
    m_Loader.Unload();
    EXPECT_FALSE(IsLibraryLoaded("underscore"));
    EXPECT_FALSE(IsLibraryLoaded("shared_b"));
}

TEST_F(ModuleInterfaces, AFailedModuleLeavesNothingCallableIntoItsUnloadedLibrary) {
    // Both register an entry and then fail (an error reported, an exception thrown). Their entries
    // stay listed, but calling one fails cleanly instead of jumping into the unloaded library.
    Load({"seterror", "throws"});
    EXPECT_EQ(m_Loader.GetModuleCount(), 0u);
    for (const char* name : {"seterror", "throws"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsLibraryLoaded(name));
    }
    for (const char* ns : {"broken", "throws"}) {
        SCOPED_TRACE(ns);
        ASSERT_NE(Namespace(ns), nullptr);
        const ReflectedFunction* pPing = Namespace(ns)->FindFunction("ping");
        ASSERT_NE(pPing, nullptr);
        EXPECT_EQ(Call(&m_Host, pPing, {}).m_Error, "Cannot call ping");
    }
}

TEST_F(ModuleInterfaces, ShutdownUnloadsAndDisarmsWhatTheModuleLeftBehind) {
    Load({"probe"});
    tResult adder = Probe("makeAdder", {Int(1)});
    Strong<CBaseObject> pThing = Construct("Thing", {Int(1)});
    ASSERT_TRUE(adder.m_bOk && pThing);
    m_Loader.Unload();
    EXPECT_FALSE(IsLibraryLoaded("probe"));
    // Still held by the server after the module is gone: the function fails, the object dies quietly.
    CArgumentArray arguments;
    arguments.AddNumber(int32_t(1));
    EXPECT_FALSE(adder.m_pValue->ToFunction()->Call(arguments, nullptr));
    EXPECT_EQ(Probe("failures", {}).m_Error, "Cannot call failures");
    // The module can no longer free what it attached to its object; the test does, so that only the
    // missing call of the hook is what this checks.
    ::operator delete(pThing->GetModuleData());
    pThing = nullptr;
}
