// Key binds: which binds a key event reaches (state and repeat), the message payload, removal by
// resource, and binds that change the table during a dispatch.
#include "ScriptingTestUtil.h"

#include "Engine/MemoryStream.h"
#include "Scripting/KeyBinds.h"

#include <gtest/gtest.h>

using namespace Tessera3D;
using namespace ScriptingTest;

namespace {

struct CThing : CBaseObject {};

constexpr uint32_t KEY_A = 0x61, KEY_B = 0x62;

// The unsigned inputs are cast into the event's int32 fields, so a repeat of 0xFFFFFFFF is stored
// as -1.
Strong<CKeyEvent> KeyEvent(uint32_t keyCode, bool down, uint32_t repeat = 0) {
    auto pEvent = MakeStrong<CKeyEvent>();
    pEvent->m_KeyCode = static_cast<int32_t>(keyCode);
    pEvent->m_bDown = down;
    pEvent->m_RepeatCount = static_cast<int32_t>(repeat);
    return pEvent;
}

} // namespace

// A non-repeat key event reaches every bind whose state matches, and KEYSTATE_BOTH matches both
// down and up. A repeated event reaches only the repeat binds whose state matches. The KEY_B bind
// never runs.
TEST(KeyBinds, StateAndRepeatDecideWhichBindsRun) {
    CKeyBinds binds;
    struct Bind {
        const char* name;
        int32_t state;
        bool repeat;
    } table[] = {
        {"up", KEYSTATE_UP, false},   {"down", KEYSTATE_DOWN, false}, {"both", KEYSTATE_BOTH, false},
        {"down+repeat", KEYSTATE_DOWN, true}, {"both+repeat", KEYSTATE_BOTH, true},
    };
    std::vector<std::string> ran;
    std::vector<Strong<CRecordingFunction>> functions;
    for (const Bind& bind : table) {
        const std::string name = bind.name;
        // The name is captured by value because each lambda must keep its own copy after the loop
        // iteration ends.
        functions.push_back(Recorder([&ran, name](const CArgumentArray&) { ran.push_back(name); }));
        binds.BindKey(KEY_A, bind.state, functions.back().Get(), bind.repeat, nullptr);
    }
    auto other = Recorder();
    binds.BindKey(KEY_B, KEYSTATE_BOTH, other.Get(), true, nullptr);

    struct Case {
        bool down;
        uint32_t repeat;
        std::vector<std::string> ran;
    } cases[] = {
        {true, 0, {"down", "both", "down+repeat", "both+repeat"}},
        {false, 0, {"up", "both", "both+repeat"}},
        {true, 1, {"down+repeat", "both+repeat"}},
        {false, 3, {"both+repeat"}},
        {true, 0xFFFFFFFFu, {"down+repeat", "both+repeat"}}, // the wire count is unsigned
    };
    // The last case shows that a repeat count stored as -1 still counts as a repeat.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.down) + " repeat " + std::to_string(c.repeat));
        ran.clear();
        EXPECT_TRUE(binds.HandleKeyEvent(KeyEvent(KEY_A, c.down, c.repeat).Get(), nullptr));
        EXPECT_EQ(ran, c.ran);
    }
    // HandleKeyEvent returns false for a key that has no binds.
    EXPECT_FALSE(binds.HandleKeyEvent(KeyEvent(0x63, true).Get(), nullptr)) << "no bind for that key";
    EXPECT_EQ(other->GetCallCount(), 0u);
}

// The key event itself is always the first value. The client is appended as a second value only
// after SetPassClient(true).
TEST(KeyBinds, ArgumentsWithAndWithoutTheClient) {
    CKeyBinds binds;
    auto function = Recorder();
    binds.BindKey(0x40000039, KEYSTATE_DOWN, function.Get(), false, nullptr);
    auto pClient = MakeStrong<CThing>();
    Strong<CKeyEvent> pSent = KeyEvent(0x40000039, true);
    EXPECT_TRUE(binds.HandleKeyEvent(pSent.Get(), pClient.Get()));
    binds.SetPassClient(true);
    EXPECT_TRUE(binds.HandleKeyEvent(pSent.Get(), pClient.Get()));
    ASSERT_EQ(function->GetCallCount(), 2u);
    EXPECT_EQ(function->GetCall(0).GetCount(), 1u) << "no client unless clients are passed";
    ASSERT_EQ(function->GetCall(1).GetCount(), 2u);
    EXPECT_EQ(function->GetCall(1).Get(1)->ToObject(), pClient.Get());
    EXPECT_EQ(function->GetCall(0).Get(0)->ToObject(), pSent.Get()) << "the event itself is the first value";
}

TEST(KeyBinds, RemovalByResource) {
    CKeyBinds binds;
    auto r1 = MakeStrong<CThing>(), r2 = MakeStrong<CThing>();
    auto f = Recorder();
    // One function bound four times: keys A and B, each for r1 and r2.
    binds.BindKey(KEY_A, KEYSTATE_BOTH, f.Get(), false, r1.Get());
    binds.BindKey(KEY_A, KEYSTATE_BOTH, f.Get(), false, r2.Get());
    binds.BindKey(KEY_B, KEYSTATE_BOTH, f.Get(), false, r1.Get());
    binds.BindKey(KEY_B, KEYSTATE_BOTH, f.Get(), false, r2.Get());
    EXPECT_FALSE(binds.UnbindKey(0x63, nullptr));
    EXPECT_TRUE(binds.UnbindKey(KEY_A, r1.Get()));
    EXPECT_FALSE(binds.UnbindKey(KEY_A, r1.Get())) << "nothing left of that resource";
    EXPECT_EQ(binds.GetBindCount(), 3u);
    // UnbindKey returns whether anything was removed, while UnbindAllKeys returns a count. r2
    // still has one bind on A and one on B, so 2.
    EXPECT_EQ(binds.UnbindAllKeys(r2.Get()), 2u);
    EXPECT_EQ(binds.GetBindCount(), 1u);
    EXPECT_TRUE(binds.UnbindKey(KEY_B, nullptr)) << "no resource: every bind of the key";
    EXPECT_EQ(binds.GetBindCount(), 0u);
}

// A bind that unbinds its own key is only marked: the binds after it in the same dispatch are still
// visited, and it is freed after the dispatch (ASan checks). Binds added during a dispatch wait for the
// next event.
TEST(KeyBinds, BindsChangingTheTableDuringADispatch) {
    // Dispatching A down runs "unbinding". It removes itself, adds a bind to A and a bind to B,
    // then dispatches B, which runs the new B bind ("added"). The outer dispatch then goes on to
    // "later" and skips the new A bind.
    CKeyBinds binds;
    auto r1 = MakeStrong<CThing>(), r2 = MakeStrong<CThing>();
    std::vector<std::string> ran;
    auto added = Recorder([&](const CArgumentArray&) { ran.push_back("added"); });
    auto later = Recorder([&](const CArgumentArray&) { ran.push_back("later"); });
    auto unbinding = Recorder([&](const CArgumentArray&) {
        ran.push_back("unbinding");
        EXPECT_TRUE(binds.UnbindKey(KEY_A, r1.Get()));
        EXPECT_EQ(binds.GetIterationDepth(), 1);
        binds.BindKey(KEY_A, KEYSTATE_BOTH, added.Get(), false, r2.Get());
        binds.BindKey(KEY_B, KEYSTATE_BOTH, added.Get(), false, r2.Get()); // another key's list grows
        binds.HandleKeyEvent(KeyEvent(KEY_B, true).Get(), nullptr);        // nested dispatch
    });
    binds.BindKey(KEY_A, KEYSTATE_BOTH, unbinding.Get(), false, r1.Get());
    binds.BindKey(KEY_A, KEYSTATE_BOTH, later.Get(), false, r2.Get());
    // After Release, the bind holds the only reference, so its removal during its own call must
    // not free the running function.
    unbinding.Detach()->Release(); // the bind holds the only reference

    EXPECT_TRUE(binds.HandleKeyEvent(KeyEvent(KEY_A, true).Get(), nullptr));
    EXPECT_EQ(ran, (std::vector<std::string>{"unbinding", "added", "later"}));
    EXPECT_EQ(binds.GetIterationDepth(), 0);
    // Three binds remain: "later" on A, "added" on A and "added" on B.
    EXPECT_EQ(binds.GetBindCount(), 3u);

    ran.clear();
    binds.HandleKeyEvent(KeyEvent(KEY_A, false).Get(), nullptr);
    // The added A bind now runs, after "later", in the order the binds were added.
    EXPECT_EQ(ran, (std::vector<std::string>{"later", "added"}));
}
