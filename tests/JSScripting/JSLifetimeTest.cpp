// Lifetimes across the two collectors: native objects end only when both sides have let go, script
// objects survive their environment while held, and nothing held by native code outlives the engine
// in a usable-looking but broken state. Run under the sanitizer build as well.
#include "JSTestHost.h"

using namespace JSTest;

namespace {

using Lines = std::vector<std::string>;

class JSLifetime : public ::testing::Test {
protected:
    void SetUp() override { m_LiveBefore = CThing::s_Live; }
    void TearDown() override { EXPECT_EQ(CThing::s_Live, m_LiveBefore) << "every native object ended"; }
    int Live() const { return CThing::s_Live - m_LiveBefore; }

    int m_LiveBefore = 0;
};

} // namespace

TEST_F(JSLifetime, ManyObjectsFromScriptAndNativeCodeEndAfterCollection) {
    JSHost host;
    ASSERT_NE(host.Default(), nullptr);
    const size_t linkedBefore = host.m_pVM->GetLinkedObjectCount();
    ASSERT_TRUE(host.Run("var held = [];\n"
                         "for (var i = 0; i < 5000; ++i) {\n"
                         "  var a = new Thing(i), b = test.newThing(i);\n"
                         "  if (i % 100 == 0) held.push(a, b);\n"
                         "}\n"
                         "a = b = null;\n"));
    host.m_pVM->CollectGarbage();
    EXPECT_EQ(Live(), 100) << "only what the script still holds";
    EXPECT_EQ(host.m_pVM->GetLinkedObjectCount(), linkedBefore + 100);
    EXPECT_EQ(host.Eval("String(held[99].getId())"), "4900");
    ASSERT_TRUE(host.Run("held = null;"));
    host.m_pVM->CollectGarbage();
    EXPECT_EQ(Live(), 0);
    EXPECT_EQ(host.m_pVM->GetLinkedObjectCount(), linkedBefore);
}

TEST_F(JSLifetime, ANativeObjectEndsOnlyWhenBothSidesLetGo) {
    JSHost host;
    // Native code keeps it, the script drops it: it lives, and keeps its identity.
    ASSERT_TRUE(host.Run("var first = new Thing(7); test.keepThing(first); first.name = 'kept'; first = null;"));
    host.m_pVM->CollectGarbage();
    EXPECT_EQ(Live(), 1);
    EXPECT_EQ(host.Eval("var again = test.keptThing(); again.getId() + again.name"), "7kept");
    // Native code lets go while the script holds it: it waits for the script.
    host.m_pKeptThing = nullptr;
    host.m_pVM->CollectGarbage();
    EXPECT_EQ(Live(), 1);
    EXPECT_EQ(host.Eval("String(again.getId())"), "7");
    // Native code takes it again, lets go again; then the script lets go.
    ASSERT_TRUE(host.Run("test.keepThing(again);"));
    host.m_pKeptThing = nullptr;
    ASSERT_TRUE(host.Run("again = null;"));
    host.m_pVM->CollectGarbage();
    EXPECT_EQ(Live(), 0);
}

TEST_F(JSLifetime, ObjectsHeldAcrossADestroyedEnvironment) {
    JSHost host;
    CJSScriptEnvironment* pA = host.NewEnvironment("a");
    ASSERT_TRUE(host.Run("class Local extends Thing { hello() { return 'from a ' + this.getId(); } }\n"
                         "test.keepThing(new Local(3));\n"
                         "var plain = new Thing(4); test.store(plain);",
                         nullptr, pA));
    host.DestroyEnvironment(pA);
    host.m_pVM->CollectGarbage();
    EXPECT_EQ(Live(), 2);
    // The subclass instance lives in the destroyed environment's realm; it stays usable.
    CJSScriptEnvironment* pB = host.NewEnvironment("b");
    EXPECT_EQ(host.Eval("test.keptThing().hello()", pB), "from a 3");
    host.m_pKeptThing = nullptr;
    host.m_Stored = nullptr;
    ASSERT_TRUE(host.Run("collectGarbage();", nullptr, pB));
    host.m_pVM->CollectGarbage();
    EXPECT_EQ(Live(), 0);
    EXPECT_TRUE(host.Errors().empty()) << host.Errors()[0];
}

TEST_F(JSLifetime, AFunctionOfADestroyedEnvironmentIsNotCalled) {
    JSHost host;
    CJSScriptEnvironment* pA = host.NewEnvironment("a");
    ASSERT_TRUE(host.Run("setTimeout(function () { console.log('late'); }, 100);", nullptr, pA));
    ASSERT_EQ(host.m_Timers.GetCount(), 1u);
    // The environment goes while the timer (not removed with it here) still holds the function.
    host.DestroyEnvironment(pA, false);
    host.m_pVM->CollectGarbage();
    host.Process(0.5);
    EXPECT_TRUE(host.Infos().empty());
    EXPECT_EQ(host.m_Timers.RemoveTimers(), 0u) << "the one-shot timer ran (its call was refused) and left";
    host.m_pVM->CollectGarbage();
}

TEST_F(JSLifetime, ValuesHeldByNativeCodeOutliveTheEngine) {
    Strong<CArgument> pFunction, pOpaque;
    Strong<CThing> pThing;
    {
        JSHost host;
        ASSERT_TRUE(host.Run("function f() { return 1; } f", &pFunction));
        ASSERT_TRUE(host.Run("({ a: 1 })", &pOpaque));
        ASSERT_TRUE(host.Run("test.keepThing(new Thing(8));"));
        pThing = host.m_pKeptThing;
        ASSERT_TRUE(pFunction && pFunction->IsFunction());
        ASSERT_EQ(pOpaque->GetType(), ARGUMENT_JSVALUE);
    }
    // The engine is gone: the function refuses to run, the opaque value is empty, the object lives.
    CReturnValue result;
    EXPECT_FALSE(pFunction->ToFunction()->Call(CArgumentArray(), &result));
    EXPECT_EQ(pOpaque->Clone(), nullptr);
    EXPECT_EQ(pThing->m_Id, 8);
    EXPECT_EQ(Live(), 1);
    pThing = nullptr;
    pFunction = nullptr;
    pOpaque = nullptr;
}

TEST_F(JSLifetime, EnginesComeAndGoOneAfterAnother) {
    for (int i = 0; i < 3; ++i) {
        JSHost host;
        EXPECT_EQ(host.Eval("String(new Thing(" + std::to_string(i) + ").getId())"), std::to_string(i));
    }
}

TEST_F(JSLifetime, ANativeFunctionLivesAsLongAsItsScriptFunction) {
    JSHost host;
    ASSERT_TRUE(host.Run("var f = test.nativeFunction();"));
    Weak<CFunction> pWatch = host.m_pNativeFunction.Get();
    host.m_pNativeFunction = nullptr;
    host.m_pVM->CollectGarbage();
    ASSERT_TRUE(pWatch) << "the script function holds the native one";
    ASSERT_TRUE(host.Run("f(1, 2);"));
    EXPECT_EQ(static_cast<CRecordingFunction*>(pWatch.Get())->GetCallCount(), 1u);
    ASSERT_TRUE(host.Run("f = null;"));
    host.m_pVM->CollectGarbage();
    EXPECT_FALSE(pWatch) << "and lets it go when it is collected";
}
