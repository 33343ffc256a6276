// One resource's Squirrel scripts against another's: shared classes and shared instances cannot be
// changed, nothing reaches the process's files, and each environment's memory is its own budget.
#include "SqTestHost.h"

#include <gtest/gtest.h>

using namespace Tessera3D;
using namespace SqTest;

namespace {

using Lines = std::vector<std::string>;

class SqContainment : public ::testing::Test {
protected:
    Lines Printed(const std::string& script, CScriptEnvironment* pEnvironment) {
        m_Host.TakePrinted();
        EXPECT_TRUE(m_Host.Run(script, pEnvironment)) << script << "\n" << ::testing::PrintToString(m_Host.TakeErrors());
        return m_Host.TakePrinted();
    }

    SqHost m_Host;
};

TEST_F(SqContainment, OneEnvironmentCannotChangeWhatAnotherSeesOfSharedClassesAndObjects) {
    CScriptEnvironment* pAttacker = m_Host.NewEnvironment("attacker");
    CScriptEnvironment* pVictim = m_Host.NewEnvironment("victim");
    const std::string victim =
        "local t = theThing(); local b = blob(2); local v = Vec3(1, 2, 3);"
        " print(t.add(0) + \" \" + t.value + \" \" + typeof t + \" \" + b.len() + \" \" + v.x + \" \" +"
        " regexp(\"a+\").match(\"aa\") + \" \" + Thing.getattributes(null) + \" \" + [1, 2].len() + { a = 1 }.keys().len() +"
        " \"ab\".toupper());";
    const Lines before = Printed(victim, pVictim);
    ASSERT_EQ(before, Lines{"99 99 Thing 2 1 true null 21AB"});

    // Every way to change a shared class or a live shared instance; each must fail on its own.
    const char* const kAttacks[] = {
        "Thing.add <- function(n) { return -1; }",
        "Thing.evil <- function() { return 1; }",
        "Thing.rawset(\"add\", function(n) { return -1; })",
        "Thing.newmember(\"_typeof\", function() { return \"owned\"; })",
        "Thing.rawnewmember(\"_get\", function(k) { return -1; })",
        "Thing.setattributes(null, { owned = true })",
        "theThing().getclass().add <- function(n) { return -1; }",
        "blob.len <- function() { return -1; }",
        "blob.getbase().len <- function() { return -1; }",
        "regexp.match <- function(s) { return false; }",
        "Vec3.constructor <- function(...) {}",
        // a live instance shared with the victim: constructed or cloned over
        "Thing.constructor.call(theThing(), 5)",
        "Vec3.constructor.call(theThing(), 7, 7, 7)",
        "Thing._cloned.call(theThing(), theThing())",
        "blob.constructor.call(theThing(), 4)",
        "regexp.constructor.call(theThing(), \"x\")",
        "theThing().rawset(\"add\", null)",
        "theThing().add <- null",
        "delete Thing.add",
        // the default delegates of the built-in types are shared by every thread of the VM: no script
        // reaches them as values
        "({}).getdelegate().keys <- function() { return []; }",
        "[].getdelegate().len <- function() { return 0; }",
        "\"\".getdelegate().toupper <- function() { return \"\"; }",
        "({}).setdelegate.call([], { len = function() { return 0; } })",
    };
    for (const char* attack : kAttacks) EXPECT_FALSE(m_Host.Run(attack, pAttacker)) << attack;
    m_Host.TakeErrors();
    EXPECT_EQ(Printed(victim, pVictim), before);
    EXPECT_EQ(Printed("print(theThing().add(0));", pAttacker), Lines{"99"}) << "the attacker's own view is intact";
}

TEST_F(SqContainment, NoRouteToTheProcesssFilesOrStreams) {
    CScriptEnvironment* pEnvironment = m_Host.NewEnvironment("probe");
    // Every name that reached the file class or a stream of the process, directly or through the
    // shared root table, a new thread's root or the class of a library object.
    const Lines probes = Printed(
        "local names = [\"file\", \"stdout\", \"stdin\", \"stderr\", \"dofile\", \"loadfile\", \"writeclosuretofile\","
        " \"system\", \"getenv\", \"remove\", \"rename\", \"resurrectunreachable\"];"
        " local roots = [getroottable(), newthread(function() { return getroottable(); }).call(),"
        " compilestring(\"return getroottable();\")()];"
        " local found = \"\";"
        " foreach (r in roots) foreach (n in names) if (n in r) found += n + \" \";"
        " foreach (k, v in getroottable()) if (typeof v == \"instance\") found += k + \" \";"
        " found += typeof blob.getbase().getbase();"
        " print(found);",
        pEnvironment);
    EXPECT_EQ(probes, Lines{"null"});
    // The debug switch a resource may call no longer changes the VM for everyone.
    EXPECT_EQ(Printed("enabledebuginfo(false); print(\"ok\");", pEnvironment), Lines{"ok"});
    m_Host.TakeErrors();
    EXPECT_FALSE(m_Host.Run("\n\nthrow \"where\";", pEnvironment));
    const Lines errors = m_Host.TakeErrors();
    ASSERT_GE(errors.size(), 3u);
    EXPECT_NE(errors[2].find("line [3]"), std::string::npos) << errors[2];
}

TEST_F(SqContainment, AnEnvironmentPastItsMemoryBudgetIsStoppedAndTheOthersGoOn) {
    m_Host.m_Host.SetScriptMemoryLimit(4u << 20);
    CScriptEnvironment* pHog = m_Host.NewEnvironment("hog");
    CScriptEnvironment* pOther = m_Host.NewEnvironment("other");
    EXPECT_GT(pHog->GetMemoryUsage(), 0u) << "the environment's own tables are charged to it";
    const size_t otherBefore = pOther->GetMemoryUsage();
    m_Host.TakeErrors();
    m_Host.TakePrinted();
    // Small allocations that the engine does not refuse one by one, kept reachable, errors caught.
    EXPECT_FALSE(m_Host.Run("kept <- null; while (true) { try { kept = [kept, {}]; } catch (e) { print(e); } }",
                            pHog));
    EXPECT_EQ(m_Host.TakePrinted(), Lines{}) << "the stop cannot be caught";
    const Lines errors = m_Host.TakeErrors();
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "sqvm: out of memory.");
    EXPECT_EQ(errors[1], "Stack Dump:");
    EXPECT_LT(pHog->GetMemoryUsage(), (4u << 20) + (1u << 20)) << "stopped soon after its budget";
    // One large allocation is refused with an error the script may catch.
    EXPECT_EQ(Printed("try { local a = array(10000000); } catch (e) { print(e); }", pOther), Lines{"out of memory"})
        << "the other resource has a budget of its own";
    EXPECT_EQ(Printed("local s = \"\"; for (local i = 0; i < 1000; i++) s += i; print(s.len());", pOther),
              Lines{"2890"});
    EXPECT_LT(pOther->GetMemoryUsage(), otherBefore + (64u << 10));
    // What the hog keeps stops its next run too, until its resource lets it go.
    EXPECT_FALSE(m_Host.Run("local more = []; for (local i = 0; i < 100000; i++) more.append(i);", pHog));
    EXPECT_TRUE(m_Host.Run("kept = null; collectgarbage();", pHog));
    EXPECT_LT(pHog->GetMemoryUsage(), 1u << 20);
}

TEST_F(SqContainment, ARestartedEnvironmentLeavesTheVMWhereItWas) {
    auto cycle = [this] {
        CScriptEnvironment* pEnvironment = m_Host.m_pVM->CreateEnvironment("restarted");
        pEnvironment->SetOwner(m_Host.m_Resources.front().Get());
        EXPECT_TRUE(m_Host.Run("data <- []; for (local i = 0; i < 100; i++) data.append({ i = i, s = \"v\" + i });"
                               " data.append(data); thread.create(function() { thread.wait(100000); });"
                               " class Local { x = 1 } keep <- Local();",
                               pEnvironment));
        pEnvironment->Destroy();
        m_Host.m_Timers.RemoveTimers(m_Host.m_Resources.front().Get());
        m_Host.m_pVM->CollectGarbage();
    };
    m_Host.NewEnvironment("first");
    cycle();
    const size_t after = Squirrel::getMemoryUsage(m_Host.m_pVM->GetVM());
    for (int i = 0; i < 100; ++i) cycle();
    EXPECT_EQ(Squirrel::getMemoryUsage(m_Host.m_pVM->GetVM()), after);
}

} // namespace
