// What a host that runs scripts of several owners in one VM relies on: memory accounts that follow
// each block back to whoever made it, classes that scripts cannot change for each other, and natives
// that refuse a 'this' they were not made for.
#include "TestEngine.h"

#include <gtest/gtest.h>

namespace {

using namespace Squirrel;
using SquirrelTest::TestEngine;

// Runs the source with the account current for the run (restoring the previous one afterwards).
bool runAs(TestEngine& e, MemoryAccount account, const std::string& source) {
    const MemoryAccount previous = setMemoryAccount(e.vm, account);
    const bool ok = e.run(source);
    setMemoryAccount(e.vm, previous);
    return ok;
}

TEST(SquirrelContainment, BlocksAreChargedToTheAccountThatMadeThemWhoeverFreesThem) {
    TestEngine e;
    const MemoryAccount a = openMemoryAccount(e.vm, 0);
    const MemoryAccount b = openMemoryAccount(e.vm, 0);
    ASSERT_NE(a, b);
    // a's table, a blob and code compiled at run time end up in the root table, reachable by b.
    ASSERT_TRUE(runAs(e, a,
                      "kept <- { data = array(1000, 0), bytes = blob(100000),"
                      " code = compilestring(\"local x = 0; for (local i = 0; i < 10; i++) x += i; return x;\") };"))
        << e.lastError;
    const size_t charged = getMemoryAccountUsage(e.vm, a);
    EXPECT_GT(charged, 100000u + 1000u * 16u);
    EXPECT_EQ(getMemoryAccountUsage(e.vm, b), 0u);
    // b drops the only reference: a gets its bytes back, b is charged nothing for the free.
    ASSERT_TRUE(runAs(e, b, "delete kept; collectgarbage();")) << e.lastError;
    EXPECT_LT(getMemoryAccountUsage(e.vm, a), 1024u) << "only the strings a interned may stay";
    EXPECT_LT(getMemoryAccountUsage(e.vm, b), 1024u);
}

TEST(SquirrelContainment, AnAccountsLimitRefusesLargeAllocationsAndIsSeenOverItsLimit) {
    TestEngine e;
    const MemoryAccount a = openMemoryAccount(e.vm, 1 << 20);
    // Large single allocations are refused with an error the script can catch.
    const struct {
        const char* body;
        const char* error;
    } kRefused[] = {
        {"array(1000000)", "out of memory"},
        {"blob(2000000)", "out of memory"},
        {"local b = blob(10); b.resize(2000000)", "resize failed"},
        {"local s = \"x\"; for (local i = 0; i < 24; i++) s += s", "out of memory"},
        {"local a = []; a.resize(1000000)", "out of memory"},
    };
    for (const auto& c : kRefused) {
        EXPECT_FALSE(runAs(e, a, c.body)) << c.body;
        EXPECT_EQ(e.lastError, c.error) << c.body;
        setMemoryAccount(e.vm, a);
        EXPECT_FALSE(isMemoryAccountOverLimit(e.vm)) << c.body;
        setMemoryAccount(e.vm, NoMemoryAccount);
    }
    // Many small ones are not refused one by one: the host sees the account over its limit.
    ASSERT_TRUE(runAs(e, a, "many <- null; for (local i = 0; i < 20000; i++) many = [many, i];")) << e.lastError;
    setMemoryAccount(e.vm, a);
    EXPECT_TRUE(isMemoryAccountOverLimit(e.vm));
    setMemoryAccount(e.vm, NoMemoryAccount);
    EXPECT_FALSE(isMemoryAccountOverLimit(e.vm)) << "the host's account has no limit";
}

TEST(SquirrelContainment, AClosedAccountsIdIsReusedOnlyOnceItsBlocksAreFreed) {
    TestEngine e;
    const MemoryAccount a = openMemoryAccount(e.vm, 0);
    ASSERT_TRUE(runAs(e, a, "kept <- array(100, 0);"));
    closeMemoryAccount(e.vm, a);
    EXPECT_EQ(setMemoryAccount(e.vm, a), NoMemoryAccount);
    EXPECT_EQ(getMemoryAccount(e.vm), NoMemoryAccount) << "a closed account cannot be made current";
    const MemoryAccount b = openMemoryAccount(e.vm, 0);
    EXPECT_NE(b, a) << "a's blocks still name it";
    ASSERT_TRUE(e.run("delete kept; collectgarbage();"));
    EXPECT_EQ(getMemoryAccountUsage(e.vm, a), 0u);
    const MemoryAccount c = openMemoryAccount(e.vm, 0);
    EXPECT_EQ(c, a);
    EXPECT_EQ(getMemoryAccountUsage(e.vm, c), 0u);
}

TEST(SquirrelContainment, AFrozenClassRefusesEveryMemberChange) {
    TestEngine e;
    ASSERT_TRUE(e.run("class Shared { x = 1; function f() { return 1; } } keep <- Shared();"));
    pushRootTable(e.vm);
    pushString(e.vm, "Shared");
    ASSERT_TRUE(succeeded(get(e.vm, -2)));
    ASSERT_TRUE(succeeded(freezeClass(e.vm, -1)));
    setTop(e.vm, 0);
    const char* const kChanges[] = {
        "Shared.g <- function() { return 2; }",
        "Shared.f <- function() { return 2; }",
        "Shared.rawset(\"f\", function() { return 2; })",
        "Shared.newmember(\"g\", function() { return 2; })",
        "Shared.rawnewmember(\"_tostring\", function() { return \"owned\"; })",
        "Shared.setattributes(null, { owned = true })",
        "Shared.setattributes(\"f\", { owned = true })",
    };
    for (const char* change : kChanges) EXPECT_FALSE(e.run(change)) << change;
    EXPECT_FALSE(e.run("Shared.newmember(\"h\", 1, null, true)"));
    EXPECT_EQ(e.lastError, "the class cannot be modified");
    EXPECT_TRUE(e.run("class Other {} Other.setattributes(null, 1);")) << "only the frozen class is refused";
    EXPECT_EQ(e.output("print(keep.f() + \" \" + Shared.getattributes(null) + \" \" + keep.x);"), "1 null 1");
    // Instances keep their own fields and subclasses are the subclass author's.
    EXPECT_EQ(e.output("keep.x = 5; class Mine extends Shared { function f() { return 3; } }"
                       " Mine.g <- function() { return 4; }; print(keep.x + \" \" + Mine().f() + Mine().g());"),
              "5 34");
}

TEST(SquirrelContainment, NativesRefuseAThisTheyWereNotMadeFor) {
    TestEngine e;
    // Each of these used to read or overwrite the native data of the wrong kind of value.
    const struct {
        const char* source;
        const char* error;
    } kCases[] = {
        {"({}).getdelegate.call(1)", "wrong type"},
        {"({}).getdelegate.call(blob(1))", "wrong type"},
        {"({}).setdelegate.call(\"text\", {})", "wrong type"},
        {"regexp.constructor.call(5, \"a\")", "invalid type tag"},
        {"regexp.constructor.call(regexp(\"a\"), \"b\")", "invalid type tag"},
        {"regexp.constructor.call(blob(1), \"b\")", "invalid type tag"},
        {"blob.constructor.call(blob(4), 10)", "invalid type tag"},
        {"blob.constructor.call(regexp(\"a\"), 10)", "invalid type tag"},
        {"class X {} blob.constructor.call(X(), 10)", "invalid type tag"},
    };
    for (const auto& c : kCases) {
        EXPECT_FALSE(e.run(c.source)) << c.source;
        EXPECT_EQ(e.lastError, c.error) << c.source;
    }
    // Deleting the null key used to take a free slot for a live one and count the table down past zero.
    EXPECT_EQ(e.output("local t = { a = 1, b = 2 }; delete t.a; t.rawdelete(null); try { delete t[null]; } catch (e) {}"
                       " t.c <- 3; print(t.len() + \" \" + t.keys().len());"),
              "2 2");
    // A blob written into itself grows while its own bytes are copied.
    EXPECT_EQ(e.output("local b = blob(0); b.writen(0x01020304, 'i'); b.writeblob(b); b.writeblob(b);"
                       " print(b.len() + \" \" + b[0] + b[4] + b[8] + b[15]);"),
              "16 4441");
    // Their own kinds still work, including a script subclass of blob and an instance made bare.
    EXPECT_EQ(e.output("class B extends blob { constructor(n) { base.constructor(n); } }"
                       " local bare = blob.instance(); blob.constructor.call(bare, 3);"
                       " print(B(2).len() + \" \" + bare.len() + \" \" + regexp(\"b+\").match(\"bb\") + \" \" +"
                       " ({}).setdelegate({ x = 1 }).getdelegate().x);"),
              "2 3 true 1");
}

} // namespace
