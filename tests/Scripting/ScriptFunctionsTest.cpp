// The script functions of events, commands, key binds, timers and XML, called the way a language
// binding calls them (a CNativeState per call, native functions standing in for script functions):
// results and exact error texts, one table per family.
#include "ScriptApiHost.h"
#include "ScriptingTestUtil.h"

#include "Engine/NativeState.h"
#include "Engine/ScriptStream.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace Tessera3D;
using namespace ScriptingTest;

namespace {

// An empty CBaseObject subclass with no reflected class. The fixture uses it as calling resources
// (m_R1, m_R2) and as plain elements (m_A, m_B). Because it belongs to no script class, passing
// one as 'this' or as a typed argument produces errors such as "Event expected for 'this'" and
// "Expected Timer for argument 1".
struct CThing : CBaseObject {};

// What one call gave: the first result, or the error text.
struct SResult {
    // Holds the return value of CNativeState::Call. When it is false, m_Error holds the text from
    // GetLastError and m_pValue stays empty.
    bool m_bOk = false;
    std::string m_Error;
    // A strong reference, so the first return argument stays usable after Run's CNativeState and
    // argument array are gone.
    Strong<CArgument> m_pValue;

    // "true"/"false", "null", "none" (no result), "object", the text of a string or "error: <text>".
    std::string Describe() const {
        // The checks go in a fixed order and the first one that matches decides the text. A failed
        // call is reported before anything about the value, and an empty value reads "none",
        // unlike a null argument, which reads "null".
        if (!m_bOk) return "error: " + m_Error;
        if (!m_pValue) return "none";
        if (m_pValue->IsBoolean()) return m_pValue->ToBoolean() ? "true" : "false";
        if (m_pValue->IsNull()) return "null";
        if (m_pValue->IsObject()) return "object";
        if (m_pValue->IsString()) return std::string("\"") + m_pValue->ToString() + "\"";
        // Numbers are printed with %g, so whole values lose their fraction. For example, 42.0 from
        // the float attribute reads "42" and the key code 0x61 reads "97".
        if (m_pValue->IsNumber()) {
            double number = 0;
            m_pValue->ToNumber(number);
            char text[64];
            snprintf(text, sizeof(text), "%g", number);
            return text;
        }
        return "other";
    }
    // Yields nullptr for an error, for no result and for a non-object result. A single ASSERT_TRUE
    // on Object() therefore also catches a failed call.
    CBaseObject* Object() const { return m_pValue && m_pValue->IsObject() ? m_pValue->ToObject() : nullptr; }
};

// The registries with their script API on a host's global namespace.
class ScriptFunctionsTest : public ::testing::Test, public CScriptApiHost {
protected:
    // OnElementDestroy is registered with one argument. SetSourceIndex(0) makes it the only
    // bindable event here: bindEventHandler accepts it but refuses the script-declared MyEvent
    // with "is not bindable". Index 0 points at the first event value after triggerEvent's second
    // argument, so triggering with (Null, A) reaches a handler bound to A.
    ScriptFunctionsTest() {
        // An event bindable to its first value, as the server declares its element events.
        m_Events.CreateEventType("OnElementDestroy", "Called when an element is about to be destroyed", 1, true)->SetSourceIndex(0);
    }

    // Takes over the references of the argument values.
    SResult Run(const ScriptFunction& function, void* pUser, std::initializer_list<CArgument*> args, CBaseObject* pCaller,
                CBaseObject* pThis) {
        // The arguments go in the order given, so "argument N" in the error texts counts from 1
        // over this list.
        CArgumentArray arguments;
        for (CArgument* pValue : args) arguments.Append(pValue);
        // The caller is the resource that registries record as the owner. This is why
        // removeEventHandler from m_R2 removes only r2's handler, and why a command owned by m_R1
        // cannot be replaced from m_R2. The last parameter is the 'this' object that methods and
        // property getters check.
        CNativeState state(&m_Host, pCaller, &arguments, pThis);
        SResult result;
        result.m_bOk = state.Call(function, pUser);
        // Only the first return argument is kept; any further results are dropped here.
        if (result.m_bOk) result.m_pValue = state.m_RVal.GetReturnArgument();
        else result.m_Error = GetLastError();
        return result;
    }
    SResult Call(const char* name, std::initializer_list<CArgument*> args, CBaseObject* pCaller = nullptr) {
        // The name is looked up only in the host's global namespace, with no caller-specific
        // lookup.
        const ReflectedFunction* pFunction = m_Host.m_Global.FindFunction(name);
        EXPECT_NE(pFunction, nullptr) << name;
        return Run(pFunction->m_Function, pFunction->m_pUser, args, pCaller, nullptr);
    }
    SResult Method(CBaseObject* pThis, const char* className, const char* name, std::initializer_list<CArgument*> args = {}) {
        // The class named here decides the type check on pThis. For instance, a plain event passed
        // to CancellableEvent's preventDefault fails with "CancellableEvent expected for 'this'".
        const ReflectedFunction* pFunction = m_Host.m_Global.FindClass(className)->FindFunction(name);
        EXPECT_NE(pFunction, nullptr) << name;
        return Run(pFunction->m_Function, pFunction->m_pUser, args, nullptr, pThis);
    }
    SResult Property(CBaseObject* pThis, const char* className, const char* name) {
        const ReflectedProperty* pProperty = m_Host.m_Global.FindClass(className)->FindProperty(name);
        EXPECT_NE(pProperty, nullptr) << name;
        // Only the getter runs, with no arguments. A null pThis gives "'this' is null" before any
        // type check.
        return Run(pProperty->m_Getter, pProperty->m_pUser, {}, nullptr, pThis);
    }
    SResult Construct(const char* className) {
        const ReflectedClass* pClass = m_Host.m_Global.FindClass(className);
        // The constructor runs with neither caller nor this. The new object lives only as long as
        // the returned SResult, so Xml keeps `document` around for pDocument. The "a new element"
        // row uses the object while its temporary SResult still exists.
        return Run(pClass->m_Constructor.m_Function, pClass->m_Constructor.m_pUser, {}, nullptr, nullptr);
    }

    // Each helper allocates a fresh argument whose reference Run hands to the array. Rows build
    // new ones on every call and never release them.
    static CArgument* Str(const char* text) { return new CArgumentString(text); }
    static CArgument* Int(int32_t value) { return new CArgumentInteger(value); }
    static CArgument* Bool(bool value) { return new CArgumentBoolean(value); }
    static CArgument* Obj(CBaseObject* pObject) { return new CArgumentObject(pObject); }
    static CArgument* Fn(CFunction* pFunction) { return new CArgumentFunction(pFunction); }
    // A plain CArgument. Rows use it as triggerEvent's empty second argument and as a value that
    // is not a function.
    static CArgument* Null() { return new CArgument(); }

    // m_R1 and m_R2 are passed as callers, the resources that own handlers, binds and timers. m_A
    // and m_B are the elements that handlers bind to. As fixture members they outlive everything
    // registered during a test.
    Strong<CThing> m_R1 = MakeStrong<CThing>(), m_R2 = MakeStrong<CThing>();
    Strong<CThing> m_A = MakeStrong<CThing>(), m_B = MakeStrong<CThing>();
};

// One table row: `what` labels the SCOPED_TRACE, and `expected` is compared with
// SResult::Describe.
struct SRow {
    const char* what;
    // Rows run lazily and in table order, so a row may depend on what earlier rows registered or
    // removed.
    std::function<SResult()> call;
    std::string expected;
};

// Uses EXPECT rather than ASSERT, so a failing row is reported and the remaining rows still run
// against the same registries.
void RunTable(const std::vector<SRow>& rows) {
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call().Describe(), row.expected);
    }
}

} // namespace

TEST_F(ScriptFunctionsTest, Events) {
    std::vector<std::string> ran;
    // Each Recorder wraps a lambda as a native function. Its entry in `ran` shows which handlers
    // ran and in what order.
    auto r1Handler = Recorder([&](const CArgumentArray&) { ran.push_back("r1"); });
    auto r2Handler = Recorder([&](const CArgumentArray&) { ran.push_back("r2"); });
    auto boundA = Recorder([&](const CArgumentArray&) { ran.push_back("boundA"); });
    // Calls preventDefault on the event object passed as the first value. This is what makes the
    // "trigger, prevented" row return true, since triggerEvent returns whether the default was
    // prevented.
    auto preventing = Recorder([&](const CArgumentArray& values) {
        ran.push_back("preventing");
        Method(values.Get(0)->ToObject(), "CancellableEvent", "preventDefault");
    });
    CLogCapture log;
    // The order matters: handlers are added before triggers, and r2's handler is removed before
    // the preventing one is added. Unknown events give `false` from add, remove and unbind but
    // errors from bind and trigger.
    RunTable({
        {"declare", [&] { return Call("addEvent", {Str("MyEvent")}); }, "true"},
        {"declare again, any case", [&] { return Call("addEvent", {Str("myEVENT"), Int(3)}); }, "true"},
        {"no name", [&] { return Call("addEvent", {Int(1)}); }, "error: Expected string for argument 1"},
        {"count not a number", [&] { return Call("addEvent", {Str("E2"), Str("x")}); }, "error: Expected integer for argument 2"},
        {"handler, lower case", [&] { return Call("addEventHandler", {Str("myevent"), Fn(r1Handler.Get())}, m_R1.Get()); }, "true"},
        {"handler of r2", [&] { return Call("addEventHandler", {Str("MyEvent"), Fn(r2Handler.Get())}, m_R2.Get()); }, "true"},
        {"handler, unknown event", [&] { return Call("addEventHandler", {Str("Nope"), Fn(r1Handler.Get())}); }, "false"},
        {"handler, no function", [&] { return Call("addEventHandler", {Str("MyEvent"), Str("f")}); }, "error: Expected Function for argument 2"},
        {"bind, unknown event", [&] { return Call("bindEventHandler", {Str("Nope"), Obj(m_A.Get()), Fn(boundA.Get())}); }, "error: Event 'Nope' doesn't exist"},
        {"bind, no source index", [&] { return Call("bindEventHandler", {Str("MyEvent"), Obj(m_A.Get()), Fn(boundA.Get())}); }, "error: Event 'MyEvent' is not bindable"},
        {"bind, not an object", [&] { return Call("bindEventHandler", {Str("OnElementDestroy"), Str("A"), Fn(boundA.Get())}); }, "error: Expected Instance for argument 2"},
        {"bind to A", [&] { return Call("bindEventHandler", {Str("OnElementDestroy"), Obj(m_A.Get()), Fn(boundA.Get())}, m_R1.Get()); }, "true"},
        {"trigger, second argument not an object", [&] { return Call("triggerEvent", {Str("MyEvent"), Int(5)}); }, "error: Expected Instance for argument 2"},
        {"trigger, unknown", [&] { return Call("triggerEvent", {Str("Nope")}); }, "error: Event 'Nope' doesn't exist"},
        {"trigger, nobody prevents", [&] { return Call("triggerEvent", {Str("MyEvent"), Null(), Str("x")}); }, "false"},
        {"destroy B: the bound handler stays quiet", [&] { return Call("triggerEvent", {Str("OnElementDestroy"), Null(), Obj(m_B.Get())}); }, "false"},
        {"destroy A", [&] { return Call("triggerEvent", {Str("OnElementDestroy"), Null(), Obj(m_A.Get())}); }, "false"},
        {"object argument is no source", [&] { return Call("triggerEvent", {Str("OnElementDestroy"), Obj(m_A.Get())}); }, "false"},
        {"remove r2's", [&] { return Call("removeEventHandler", {Str("MYEVENT")}, m_R2.Get()); }, "true"},
        {"remove r2's again", [&] { return Call("removeEventHandler", {Str("MyEvent")}, m_R2.Get()); }, "false"},
        {"remove, unknown event", [&] { return Call("removeEventHandler", {Str("Nope")}, m_R2.Get()); }, "false"},
        {"unbind, other resource", [&] { return Call("unbindEventHandler", {Str("OnElementDestroy"), Obj(m_A.Get())}, m_R2.Get()); }, "false"},
        {"unbind", [&] { return Call("unbindEventHandler", {Str("OnElementDestroy"), Obj(m_A.Get())}, m_R1.Get()); }, "true"},
        {"unbind, unknown event", [&] { return Call("unbindEventHandler", {Str("Nope"), Obj(m_A.Get())}, m_R1.Get()); }, "false"},
        {"a preventing handler", [&] { return Call("addEventHandler", {Str("MyEvent"), Fn(preventing.Get())}, m_R2.Get()); }, "true"},
        {"trigger, prevented", [&] { return Call("triggerEvent", {Str("MyEvent")}); }, "true"},
        {"OnProcess is not cancellable", [&] { return Call("triggerEvent", {Str("OnProcess"), Null(), new CArgumentDouble(0.5)}); }, "false"},
    });
    // Trace of `ran`: "nobody prevents" runs r1 and then r2 in the order they were added.
    // Destroying B runs nothing, and destroying A runs boundA. After r2's removal, "trigger,
    // prevented" runs r1 and then the preventing handler. That gives five entries in all.
    EXPECT_EQ(ran, (std::vector<std::string>{"r1", "r2", "boundA", "r1", "preventing"}));
    // Names match without regard to case. The "myEVENT" declaration with count 3 returned true but
    // left the first declaration's count of -1 in place.
    EXPECT_EQ(m_Events.FindEventType("MyEvent")->GetArgumentCount(), -1) << "the first declaration stays";
    EXPECT_TRUE(m_Events.FindEventType("MyEvent")->IsCancellable());
    // Only three rows log. The failed addEventHandler logs here, while the unknown-event remove
    // and unbind stay silent. Triggering with a lone object gives zero event values against the
    // one required. OnProcess, triggered through triggerEvent, is not declared cancellable.
    EXPECT_EQ(log.Warnings(), (std::vector<std::string>{
                                  "AddEventHandler: Event 'Nope' doesn't exist",
                                  "TriggerWithEvent: Event 'OnElementDestroy' triggered with 0 arguments but requires 1 arguments",
                                  "Trigger: Event 'OnProcess' used with 'preventDefault' but not registered that way",
                              }));
}

TEST_F(ScriptFunctionsTest, EventObjects) {
    Strong<CBaseObject> pSeen;
    // Keeps a strong reference to the event object, so it can be inspected after the trigger has
    // returned.
    auto handler = Recorder([&](const CArgumentArray& values) { pSeen = values.Get(0)->ToObject(); });
    Call("addEvent", {Str("OnThing")});
    Call("addEventHandler", {Str("onthing"), Fn(handler.Get())});
    Call("addEventHandler", {Str("OnPlayerJoin"), Fn(handler.Get())});
    CArgumentArray one;
    one.AddNull();
    // A direct Trigger with one null value produces a plain event. The later row shows it is not a
    // CancellableEvent.
    m_Events.FindEventType("OnPlayerJoin")->Trigger(one); // a plain event
    ASSERT_TRUE(pSeen);
    Strong<CBaseObject> pPlain = pSeen;
    // Triggering through the script function produces a new event object that is cancellable. The
    // name matches "OnThing" despite its case.
    Call("triggerEvent", {Str("ONTHING")});
    ASSERT_NE(pSeen.Get(), pPlain.Get());
    // The description is empty because addEvent received none. preventDefault returns nothing and
    // flips isDefaultPrevented from false to true on the same object.
    RunTable({
        {"name", [&] { return Property(pSeen.Get(), "Event", "name"); }, "\"OnThing\""},
        {"description", [&] { return Property(pSeen.Get(), "Event", "description"); }, "\"\""},
        {"not prevented", [&] { return Method(pSeen.Get(), "CancellableEvent", "isDefaultPrevented"); }, "false"},
        {"prevent", [&] { return Method(pSeen.Get(), "CancellableEvent", "preventDefault"); }, "none"},
        {"prevented", [&] { return Method(pSeen.Get(), "CancellableEvent", "isDefaultPrevented"); }, "true"},
        {"a plain event cannot", [&] { return Method(pPlain.Get(), "CancellableEvent", "preventDefault"); }, "error: CancellableEvent expected for 'this'"},
        {"no this", [&] { return Property(nullptr, "Event", "name"); }, "error: 'this' is null"},
        {"another object", [&] { return Property(m_A.Get(), "Event", "name"); }, "error: Event expected for 'this'"},
    });
}

TEST_F(ScriptFunctionsTest, Commands) {
    std::vector<std::string> ran;
    // The second value carries the parameter text, so "/mycmd a b" records "mine a b".
    auto mine = Recorder([&](const CArgumentArray& values) { ran.push_back(std::string("mine ") + values.Get(1)->ToString()); });
    auto other = Recorder([&](const CArgumentArray&) { ran.push_back("other"); });
    // A native handler that records its parameters. Registered as "start", it shows which callers
    // may run native commands.
    struct CRestricted : CCommandHandler {
        explicit CRestricted(std::vector<std::string>& ran) : m_Ran(ran) {}
        void Execute(const char*, const char* parameters, CBaseObject*) override { m_Ran.push_back(std::string("start ") + parameters); }
        std::vector<std::string>& m_Ran;
    };
    m_Commands.AddCommandHandler(std::make_unique<CRestricted>(ran), "start");
    // A taken name returns false unless the replace flag is set and the caller owns the command.
    // consoleCommand takes the text after "/" up to the first space as the name. Text without "/"
    // returns false here, since no "say" handler exists.
    RunTable({
        {"add", [&] { return Call("addCommandHandler", {Str("MyCmd"), Fn(mine.Get())}, m_R1.Get()); }, "true"},
        {"has, lower case", [&] { return Call("hasCommandHandler", {Str("mycmd")}); }, "true"},
        {"has a native one", [&] { return Call("hasCommandHandler", {Str("START")}); }, "true"},
        {"has none", [&] { return Call("hasCommandHandler", {Str("nothing")}); }, "false"},
        {"taken", [&] { return Call("addCommandHandler", {Str("mycmd"), Fn(other.Get())}, m_R1.Get()); }, "false"},
        {"replace, other resource", [&] { return Call("addCommandHandler", {Str("mycmd"), Fn(other.Get()), Bool(true)}, m_R2.Get()); }, "false"},
        {"replace flag not a bool", [&] { return Call("addCommandHandler", {Str("mycmd"), Fn(other.Get()), Int(1)}, m_R1.Get()); }, "error: Expected boolean for argument 3"},
        {"no function", [&] { return Call("addCommandHandler", {Str("x"), Null()}); }, "error: Expected Function for argument 2"},
        {"run it", [&] { return Call("consoleCommand", {Str("/mycmd a b")}, m_R2.Get()); }, "true"},
        {"replace, same resource", [&] { return Call("addCommandHandler", {Str("MYCMD"), Fn(other.Get()), Bool(true)}, m_R1.Get()); }, "true"},
        {"run the replacement", [&] { return Call("consoleCommand", {Str("/mycmd")}); }, "true"},
        {"restricted, from a resource", [&] { return Call("consoleCommand", {Str("/start x")}, m_R1.Get()); }, "false"},
        {"restricted, from the host", [&] { return Call("consoleCommand", {Str("/start y")}); }, "true"},
        {"chat without say", [&] { return Call("consoleCommand", {Str("hello")}); }, "false"},
        {"remove, other resource", [&] { return Call("removeCommandHandler", {Str("mycmd")}, m_R2.Get()); }, "false"},
        {"remove a native one from a resource", [&] { return Call("removeCommandHandler", {Str("start")}, m_R1.Get()); }, "false"},
        {"remove", [&] { return Call("removeCommandHandler", {Str("MyCmd")}, m_R1.Get()); }, "true"},
        {"gone", [&] { return Call("hasCommandHandler", {Str("mycmd")}); }, "false"},
    });
    // "start x" from m_R1 is missing because resources were refused. The other entries come from
    // "run it", the replacement run from the host, and the host's "start y".
    EXPECT_EQ(ran, (std::vector<std::string>{"mine a b", "other", "start y"}));

    // The resource manager decides which resources are privileged.
    m_Commands.SetPrivilegeCheck([&](CBaseObject* caller) { return caller == m_R1.Get(); });
    // With the privilege check in place, m_R1 may now run the native command, while m_R2 is still
    // refused.
    EXPECT_EQ(Call("consoleCommand", {Str("/start z")}, m_R1.Get()).Describe(), "true");
    EXPECT_EQ(Call("consoleCommand", {Str("/start z")}, m_R2.Get()).Describe(), "false");
}

TEST_F(ScriptFunctionsTest, KeyBinds) {
    std::vector<std::string> ran;
    auto onDown = Recorder([&](const CArgumentArray&) { ran.push_back("down"); });
    // Reads every KeyEvent property through the getters, then prevents the default, so the order
    // of entries in `ran` is fixed.
    auto onBoth = Recorder([&](const CArgumentArray& values) {
        ran.push_back("both");
        CBaseObject* pEvent = values.Get(0)->ToObject();
        for (const char* property : {"keyCode", "scanCode", "mod", "repeat", "down"})
            ran.push_back(std::string(property) + "=" + Property(pEvent, "KeyEvent", property).Describe());
        Method(pEvent, "KeyEvent", "preventDefault");
        ran.push_back("prevented=" + Method(pEvent, "KeyEvent", "isDefaultPrevented").Describe());
    });
    // Both binds are on key 0x61: a down-only bind for m_R1 and a bind for both states with
    // repeats allowed for m_R2.
    RunTable({
        {"bind down", [&] { return Call("bindKey", {Int(0x61), Int(KEYSTATE_DOWN), Fn(onDown.Get())}, m_R1.Get()); }, "true"},
        {"bind both with repeats", [&] { return Call("bindKey", {Int(0x61), Int(KEYSTATE_BOTH), Fn(onBoth.Get()), Bool(true)}, m_R2.Get()); }, "true"},
        {"key not a number", [&] { return Call("bindKey", {Str("a"), Int(0), Fn(onDown.Get())}); }, "error: Expected integer for argument 1"},
        {"no function", [&] { return Call("bindKey", {Int(0x61), Int(0), Null()}); }, "error: Expected Function for argument 3"},
        {"repeat not a bool", [&] { return Call("bindKey", {Int(0x61), Int(0), Fn(onDown.Get()), Str("yes")}); }, "error: Expected boolean for argument 4"},
    });
    // Adopt takes over the reference returned by NewKeyEvent instead of adding another.
    auto pEvent = Strong<CKeyEvent>::Adopt(m_KeyBinds.NewKeyEvent());
    pEvent->m_KeyCode = 0x61;
    pEvent->m_ScanCode = 4;
    pEvent->m_ModState = 0x3;
    // With a repeat count of 2, only the bind made with the repeat flag shows up in `ran`.
    pEvent->m_RepeatCount = 2;
    pEvent->m_bDown = true;
    m_KeyBinds.HandleKeyEvent(pEvent.Get(), nullptr);
    // The values are printed through Describe's %g, so 0x61 reads 97 and modifier state 0x3 reads
    // 3.
    EXPECT_EQ(ran, (std::vector<std::string>{"both", "keyCode=97", "scanCode=4", "mod=3", "repeat=2", "down=true", "prevented=true"}));
    EXPECT_TRUE(pEvent->m_bDefaultPrevented);

    // m_A owns no bind, so its unbind fails. unbindAllKeys returns nothing, and afterwards neither
    // resource has a bind left.
    RunTable({
        {"unbind, other resource's key", [&] { return Call("unbindKey", {Int(0x61)}, m_A.Get()); }, "false"},
        {"unbind", [&] { return Call("unbindKey", {Int(0x61)}, m_R1.Get()); }, "true"},
        {"unbind all", [&] { return Call("unbindAllKeys", {}, m_R2.Get()); }, "none"},
        {"wrong this", [&] { return Property(m_A.Get(), "KeyEvent", "keyCode"); }, "error: KeyEvent expected for 'this'"},
    });
    EXPECT_EQ(m_KeyBinds.GetBindCount(), 0u);
}

TEST_F(ScriptFunctionsTest, Timers) {
    auto function = Recorder();
    // The delay is given in milliseconds and stored in seconds, so 1000 becomes an interval of
    // 1.0. "a" and 2 follow the delay and are the timer's own arguments.
    SResult timeout = Call("setTimeout", {Fn(function.Get()), Int(1000), Str("a"), Int(2)}, m_R1.Get());
    ASSERT_TRUE(timeout.Object());
    EXPECT_EQ(timeout.Object()->GetReflectedClass(), m_Host.m_Global.FindClass("Timer"));
    // The delay is accepted as a double, so 250.0 ms gives 0.25 s. With no caller, the interval
    // belongs to no resource.
    SResult interval = Call("setInterval", {Fn(function.Get()), new CArgumentDouble(250.0)});
    SResult immediate = Call("setImmediate", {Fn(function.Get()), Str("now")});
    ASSERT_TRUE(interval.Object() && immediate.Object());
    auto* pTimeout = static_cast<TimerHandlers::CScriptTimer*>(timeout.Object());
    EXPECT_DOUBLE_EQ(pTimeout->GetInterval(), 1.0);
    EXPECT_EQ(pTimeout->GetResource(), m_R1.Get());
    // The timeout runs once. The interval reports 0 remaining runs, meaning it repeats without a
    // count.
    EXPECT_EQ(pTimeout->GetRemainingRuns(), 1);
    EXPECT_EQ(static_cast<TimerHandlers::CScriptTimer*>(interval.Object())->GetRemainingRuns(), 0);
    EXPECT_DOUBLE_EQ(static_cast<TimerHandlers::CScriptTimer*>(immediate.Object())->GetInterval(), 0.0);

    // Four passes of 0.25 s give 1 s in total. The immediate runs once, the interval runs in every
    // pass, and the timeout runs in the fourth pass.
    for (int i = 0; i < 4; ++i) m_Timers.Process(0.25);
    // immediate once, the interval every 250 ms, the timeout once at one second.
    ASSERT_EQ(function->GetCallCount(), 1u + 4u + 1u);
    // Slot order within a pass: the timeout (slot 0), the interval, the immediate.
    EXPECT_STREQ(function->GetCall(1).Get(0)->ToString(), "now");
    // Call numbering: pass 1 gives the interval (0) and the immediate (1); passes 2 and 3 give the
    // interval (2, 3); pass 4 gives the timeout (4), then the interval (5). Call 4 is therefore
    // the timeout, with only "a" and 2, since the delay is not passed on.
    const CArgumentArray& last = function->GetCall(4);
    ASSERT_EQ(last.GetCount(), 2u);
    EXPECT_STREQ(last.Get(0)->ToString(), "a");

    // The clear functions accept any Timer, so clearImmediate stops the interval. A finished
    // timeout or a second clear returns false. A missing argument reports the same text as a wrong
    // one.
    RunTable({
        {"a finished timeout", [&] { return Call("clearTimeout", {Obj(timeout.Object())}); }, "false"},
        {"the interval, by clearImmediate", [&] { return Call("clearImmediate", {Obj(interval.Object())}); }, "true"},
        {"twice", [&] { return Call("clearInterval", {Obj(interval.Object())}); }, "false"},
        {"not a timer", [&] { return Call("clearTimeout", {Obj(m_A.Get())}); }, "error: Expected Timer for argument 1"},
        {"nothing", [&] { return Call("clearTimeout", {}); }, "error: Expected Timer for argument 1"},
        {"no delay", [&] { return Call("setTimeout", {Fn(function.Get())}); }, "error: Expected integer for argument 2"},
        {"no function", [&] { return Call("setImmediate", {Int(1)}); }, "error: Expected Function for argument 1"},
    });

    // Fills every slot still free with unowned native timers, counting from the current number of
    // timers in the table.
    for (size_t i = m_Timers.GetCount(); i < TimerHandlers::TIMER_CAPACITY; ++i) m_Timers.CreateTimer(function.Get(), 1.0, 0, nullptr);
    // A full table makes setTimeout return null, not an error.
    EXPECT_EQ(Call("setTimeout", {Fn(function.Get()), Int(1)}).Describe(), "null") << "every slot is taken";
}

TEST_F(ScriptFunctionsTest, Xml) {
    // `document` holds the only reference shown, which keeps pDocument valid for the rest of the
    // test.
    SResult document = Construct("XmlDocument");
    ASSERT_TRUE(document.Object());
    CBaseObject* pDocument = document.Object();
    // One root with attribute a and two children. The first child has flag="maybe", n="42x" and
    // the text "hi"; the second is empty.
    const char text[] = "<root a=\"1\"><child flag=\"maybe\" n=\"42x\">hi</child><child/></root>";
    auto pBytes = MakeStrong<CUnlimitedStream>();
    // sizeof counts the terminating zero, which is left out of the stream.
    pBytes->Write(text, sizeof(text) - 1);
    auto pStream = MakeStrong<CScriptStream>(m_Host.GetStreamClass(), pBytes.Get());
    // A second stream over the same bytes, closed so that load fails with "Stream closed". Loading
    // through pStream afterwards still succeeds.
    auto pClosed = MakeStrong<CScriptStream>(m_Host.GetStreamClass(), pBytes.Get());
    pClosed->Close();

    RunTable({
        {"no root yet", [&] { return Property(pDocument, "XmlDocument", "rootElement"); }, "null"},
        {"load, not a stream", [&] { return Method(pDocument, "XmlDocument", "load", {Obj(m_A.Get())}); }, "error: Expected Stream for argument 1"},
        {"load, closed stream", [&] { return Method(pDocument, "XmlDocument", "load", {Obj(pClosed.Get())}); }, "error: Stream closed"},
        {"load", [&] { return Method(pDocument, "XmlDocument", "load", {Obj(pStream.Get())}); }, "true"},
        {"load on an element", [&] { return Method(m_A.Get(), "XmlDocument", "load", {Obj(pStream.Get())}); }, "error: XmlDocument expected for 'this'"},
    });
    // rootElement is null before load and an object after it.
    CBaseObject* pRoot = Property(pDocument, "XmlDocument", "rootElement").Object();
    ASSERT_NE(pRoot, nullptr);
    SResult children = Property(pRoot, "XmlElement", "children");
    ASSERT_TRUE(children.m_pValue && children.m_pValue->IsArray());
    // The static_cast relies on the IsArray check above.
    auto* pChildren = static_cast<CArgumentArray*>(children.m_pValue.Get());
    ASSERT_EQ(pChildren->GetCount(), 2u);
    // pChild stays valid after clear(), because the children array held by `children` still
    // references it.
    CBaseObject* pChild = pChildren->Get(0)->ToObject();
    SResult attributes = Property(pChild, "XmlElement", "attributes");
    ASSERT_TRUE(attributes.m_pValue && attributes.m_pValue->IsMap());
    // The first child's two attributes are flag and n.
    EXPECT_EQ(static_cast<CArgumentMap*>(attributes.m_pValue.Get())->GetCount(), 2u);

    // "42x" reads as 42 both as an integer and as a float. A bool attribute whose text is "maybe"
    // fails with the same text as a missing attribute. After clear(), the kept child reports no
    // parent.
    RunTable({
        {"name", [&] { return Property(pRoot, "XmlElement", "name"); }, "\"root\""},
        {"count", [&] { return Property(pRoot, "XmlElement", "childrenCount"); }, "2"},
        {"text", [&] { return Property(pChild, "XmlElement", "text"); }, "\"hi\""},
        {"root has no parent", [&] { return Property(pRoot, "XmlElement", "parent"); }, "null"},
        {"integer", [&] { return Method(pChild, "XmlElement", "getIntegerAttribute", {Str("n")}); }, "42"},
        {"float", [&] { return Method(pChild, "XmlElement", "getFloatAttribute", {Str("n")}); }, "42"},
        {"string", [&] { return Method(pChild, "XmlElement", "getStringAttribute", {Str("flag")}); }, "\"maybe\""},
        {"bool, another word", [&] { return Method(pChild, "XmlElement", "getBoolAttribute", {Str("flag")}); }, "error: attribute flag doesn't exist"},
        {"missing", [&] { return Method(pChild, "XmlElement", "getStringAttribute", {Str("A")}); }, "error: attribute A doesn't exist"},
        {"name not a string", [&] { return Method(pChild, "XmlElement", "getStringAttribute", {Int(1)}); }, "error: Expected string for argument 1"},
        {"clear", [&] { return Method(pRoot, "XmlElement", "clear"); }, "none"},
        {"count after clear", [&] { return Property(pRoot, "XmlElement", "childrenCount"); }, "0"},
        {"the kept child has no parent now", [&] { return Property(pChild, "XmlElement", "parent"); }, "null"},
        {"a new element", [&] { return Property(Construct("XmlElement").Object(), "XmlElement", "childrenCount"); }, "0"},
    });
    // The second child is still reachable through the array taken before clear(), and still has
    // its name.
    EXPECT_EQ(Property(pChildren->Get(1)->ToObject(), "XmlElement", "name").Describe(), "\"child\"");
}
