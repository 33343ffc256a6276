// The event registry: declaration by case-insensitive name, triggering with sources, cancellation and
// warnings, removal by resource and by source, and handlers that change the list while it runs.
#include "ScriptingTestUtil.h"

#include "Scripting/EventHandlers.h"
#include "Scripting/ServerEvents.h"

#include <gtest/gtest.h>

using namespace Tessera3D;
using namespace Tessera3D::EventHandlers;
using namespace ScriptingTest;

namespace {

// A bare object type, used only for identity: as the source values of triggers, as handler sources
// and as resources.
struct CThing : CBaseObject {};

// A registry with one bindable, cancellable type "OnThing" (source at 0, two values required).
class EventsTest : public ::testing::Test {
protected:
    // "OnThing" is declared with an argument count of 2 and as cancellable. Source index 0 means
    // the first trigger value is compared with each handler's bound source.
    EventsTest() {
        m_pType = m_Events.CreateEventType("OnThing", "Called for things", 2, true);
        m_pType->SetSourceIndex(0);
    }

    // The type takes ownership of the handler through the unique_ptr. With a null resource and a
    // null source, the handler belongs to no resource and runs for any source.
    void Add(CFunction* pFunction, CBaseObject* pResource = nullptr, CBaseObject* pSource = nullptr) {
        m_pType->AddHandler(std::make_unique<CScriptEventHandler>(&m_Events, pResource, pSource, pFunction));
    }

    // Builds exactly the two values "OnThing" requires: the source object at index 0 and a string
    // at index 1. It returns a strong reference so that a temporary array lives through the whole
    // Trigger call.
    static Strong<CArgumentArray> Values(CBaseObject* pSource, const char* text = "x") {
        auto pValues = MakeStrong<CArgumentArray>();
        pValues->AddObject(pSource);
        pValues->AddString(text);
        return pValues;
    }

    CEventHandlers m_Events;
    // Owned by m_Events, so it stays valid for the fixture's lifetime.
    CEventType* m_pType;
    Strong<CThing> m_A = MakeStrong<CThing>(), m_B = MakeStrong<CThing>();
    Strong<CThing> m_Resource1 = MakeStrong<CThing>(), m_Resource2 = MakeStrong<CThing>();
};

} // namespace

// Lookup folds letter case, so "onTHING" collides with "OnThing". The failed redeclaration returns
// nullptr and leaves the first name and description in place.
TEST_F(EventsTest, NamesAreCaseInsensitiveAndDeclaredOnce) {
    EXPECT_EQ(m_Events.FindEventType("onthing"), m_pType);
    EXPECT_EQ(m_Events.FindEventType("ONTHING"), m_pType);
    EXPECT_EQ(m_Events.CreateEventType("onTHING", "other", -1, false), nullptr) << "the key is taken";
    EXPECT_EQ(m_pType->GetName(), "OnThing") << "the name as first declared";
    EXPECT_EQ(m_pType->GetDescription(), "Called for things");
    EXPECT_EQ(m_Events.FindEventType("OnOther"), nullptr);
    EXPECT_EQ(m_Events.FindEventType(nullptr), nullptr);
    // A newly created type reports source index -1 until SetSourceIndex is called. Its description
    // may be null.
    EXPECT_EQ(m_Events.CreateEventType("OnOther", nullptr, -1, false)->GetSourceIndex(), -1);
    // GetEventTypes keeps declaration order, so the second type declared sits at index 1.
    ASSERT_EQ(m_Events.GetEventTypes().size(), 2u);
    EXPECT_EQ(m_Events.GetEventTypes()[1]->GetName(), "OnOther");
}

// Handlers run in the order they were added. Each one receives the event object first, followed by
// the trigger values.
TEST_F(EventsTest, HandlersRunInOrderWithTheEventAndClonesOfTheValues) {
    std::vector<int> order;
    auto first = Recorder([&](const CArgumentArray&) { order.push_back(1); });
    auto second = Recorder([&](const CArgumentArray&) { order.push_back(2); });
    Add(first.Get());
    Add(second.Get());
    Strong<CArgumentArray> pValues = Values(m_A.Get(), "text");
    CArgumentArray& values = *pValues;
    // A value beyond the required two is passed through, so each call holds 4 values: event,
    // source, "text" and 7.
    values.AddNumber(7);
    // Trigger returns true here because at least one handler ran; compare the handler-less type
    // below.
    EXPECT_TRUE(m_pType->Trigger(values));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    const CArgumentArray& call = first->GetCall(0);
    ASSERT_EQ(call.GetCount(), 4u);
    auto* pEvent = dynamic_cast<CEvent*>(call.Get(0)->ToObject());
    ASSERT_NE(pEvent, nullptr);
    EXPECT_EQ(dynamic_cast<CCancellableEvent*>(pEvent), nullptr) << "a plain trigger makes a plain event";
    EXPECT_EQ(pEvent->GetName(), "OnThing");
    EXPECT_EQ(pEvent->GetDescription(), "Called for things");
    EXPECT_EQ(call.Get(1)->ToObject(), m_A.Get());
    EXPECT_STREQ(call.Get(2)->ToString(), "text");
    // Comparing value pointers shows that the handler got a copy, not the caller's own value.
    EXPECT_NE(call.Get(2), values.Get(1)) << "handlers receive clones";
    EXPECT_EQ(second->GetCall(0).Get(0)->ToObject(), pEvent) << "one event object per trigger";

    CEventType* pEmpty = m_Events.CreateEventType("OnNobody", "", -1, false);
    // With no handlers, Trigger returns false. An empty value list on a type with argument count
    // -1 raises no complaint.
    EXPECT_FALSE(pEmpty->Trigger(CArgumentArray())) << "no handler ran";
}

TEST_F(EventsTest, SourcesDecideWhichBoundHandlersRun) {
    // Three handlers: one unbound, one bound to m_A and one bound to m_B.
    auto unbound = Recorder(), boundA = Recorder(), boundB = Recorder();
    Add(unbound.Get());
    Add(boundA.Get(), nullptr, m_A.Get());
    Add(boundB.Get(), nullptr, m_B.Get());

    Strong<CArgumentArray> pForA = Values(m_A.Get()), pForB = Values(m_B.Get()), pWithNull = Values(nullptr);
    CArgumentArray &forA = *pForA, &forB = *pForB, &withNull = *pWithNull;
    CArgumentArray textFirst;
    textFirst.AddString("not an object");
    textFirst.AddObject(m_A.Get());
    CArgumentArray none;
    const std::pair<const char*, CArgumentArray*> cases[] = {
        {"source A", &forA}, {"source B", &forB}, {"null source", &withNull}, {"no object at the index", &textFirst},
        {"no values", &none},
    };
    // Each row holds the cumulative call counts after its case. For example, after "source B" the
    // unbound handler has run twice, boundA once and boundB once. A null source, a non-object at
    // index 0 and an empty list all reach only the unbound handler.
    const size_t expected[][3] = {{1, 1, 0}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}};
    // The "no values" case falls short of the two required values. The capture holds the resulting
    // warning instead of letting it reach the log.
    CLogCapture log;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        m_pType->Trigger(*cases[i].second);
        EXPECT_EQ(unbound->GetCallCount(), expected[i][0]);
        EXPECT_EQ(boundA->GetCallCount(), expected[i][1]);
        EXPECT_EQ(boundB->GetCallCount(), expected[i][2]);
    }

    // A type without a source index runs only its unbound handlers.
    m_pType->SetSourceIndex(-1);
    // With the index at -1, the bound handler is skipped even though m_A is at index 0. The
    // unbound count goes from 5 to 6 while boundA stays at 1.
    m_pType->Trigger(forA);
    EXPECT_EQ(unbound->GetCallCount(), 6u);
    EXPECT_EQ(boundA->GetCallCount(), 1u);
}

TEST_F(EventsTest, CancellationAndWarnings) {
    // Calls PreventDefault only when the handler actually received a cancellable event.
    auto preventing = Recorder([](const CArgumentArray& values) {
        if (auto* pEvent = dynamic_cast<CCancellableEvent*>(values.Get(0)->ToObject())) pEvent->PreventDefault();
    });
    auto after = Recorder();
    Add(preventing.Get());
    Add(after.Get());

    CLogCapture log;
    bool prevented = false;
    // This overload reports prevention through the out flag. Its return value still means that a
    // handler ran.
    EXPECT_TRUE(m_pType->Trigger(*Values(m_A.Get()), prevented));
    EXPECT_TRUE(prevented);
    // Prevention does not stop dispatch: every later handler is still called.
    EXPECT_EQ(after->GetCallCount(), 1u) << "the handlers after the preventing one still run";
    EXPECT_TRUE(log.Warnings().empty());

    // Too few values: warned, still triggered.
    CArgumentArray one;
    one.AddObject(m_A.Get());
    // Only one of the two required values is given. A warning is logged (checked below), but the
    // handlers still run and Trigger returns true.
    EXPECT_TRUE(m_pType->Trigger(one));
    // A type not declared cancellable, triggered cancellable-style: warned, still triggered, and the
    // handlers get a cancellable event.
    CEventType* pPlain = m_Events.CreateEventType("OnPlain", "", -1, false);
    auto plainHandler = Recorder();
    pPlain->AddHandler(std::make_unique<CScriptEventHandler>(&m_Events, nullptr, nullptr, plainHandler.Get()));
    // Preset to true to show that Trigger overwrites the flag with false when nothing prevented
    // the default.
    prevented = true;
    EXPECT_TRUE(pPlain->Trigger(CArgumentArray(), prevented));
    EXPECT_FALSE(prevented);
    EXPECT_NE(dynamic_cast<CCancellableEvent*>(plainHandler->GetCall(0).Get(0)->ToObject()), nullptr);

    // Warnings appear in the order they were raised, each prefixed with the name of the function
    // that logged it.
    EXPECT_EQ(log.Warnings(), (std::vector<std::string>{
                                  "TriggerWithEvent: Event 'OnThing' triggered with 1 arguments but requires 2 arguments",
                                  "Trigger: Event 'OnPlain' used with 'preventDefault' but not registered that way",
                              }));
}

// Triggering by name returns whether the default was prevented, not whether a handler ran. The
// name lookup ignores letter case.
TEST_F(EventsTest, TriggerByNameSaysWhetherTheDefaultWasPrevented) {
    bool prevent = false;
    auto handler = Recorder([&](const CArgumentArray& values) {
        auto* pEvent = dynamic_cast<CCancellableEvent*>(values.Get(0)->ToObject());
        if (pEvent && prevent) pEvent->PreventDefault();
    });
    Add(handler.Get());
    CEventType* pPlain = m_Events.CreateEventType("OnPlain", "", -1, false);
    auto plainHandler = Recorder();
    pPlain->AddHandler(std::make_unique<CScriptEventHandler>(&m_Events, nullptr, nullptr, plainHandler.Get()));

    CLogCapture log;
    EXPECT_FALSE(m_Events.Trigger("onthing", *Values(m_A.Get()))) << "a cancellable event nobody prevented";
    prevent = true;
    EXPECT_TRUE(m_Events.Trigger("OnThing", *Values(m_A.Get())));
    EXPECT_EQ(handler->GetCallCount(), 2u);
    // A plain type is raised with a plain event, without the cancellable warning, and prevents nothing.
    EXPECT_FALSE(m_Events.Trigger("OnPlain", CArgumentArray()));
    ASSERT_EQ(plainHandler->GetCallCount(), 1u);
    EXPECT_EQ(dynamic_cast<CCancellableEvent*>(plainHandler->GetCall(0).Get(0)->ToObject()), nullptr);
    // An undeclared name yields false and, as the next check shows, no warning.
    EXPECT_FALSE(m_Events.Trigger("OnNobodyDeclared", CArgumentArray()));
    EXPECT_TRUE(log.Warnings().empty());
}

TEST_F(EventsTest, RemovalByResourceAndBySource) {
    // Two handlers of Resource1 (one unbound, one bound to A), one of Resource2 bound to A, and a
    // host handler of no resource bound to B.
    auto r1Unbound = Recorder(), r1BoundA = Recorder(), r2BoundA = Recorder(), hostBoundB = Recorder();
    Add(r1Unbound.Get(), m_Resource1.Get());
    Add(r1BoundA.Get(), m_Resource1.Get(), m_A.Get());
    Add(r2BoundA.Get(), m_Resource2.Get(), m_A.Get());
    Add(hostBoundB.Get(), nullptr, m_B.Get());

    EXPECT_EQ(m_pType->RemoveHandlersWithSource(nullptr, nullptr), 0u) << "a null source removes nothing";
    // Both the source and the resource must match, so only r2BoundA goes: 4 handlers become 3.
    EXPECT_EQ(m_pType->RemoveHandlersWithSource(m_A.Get(), m_Resource2.Get()), 1u);
    EXPECT_EQ(m_pType->GetHandlerCount(), 3u);
    EXPECT_EQ(m_pType->RemoveHandlers(m_Resource2.Get()), 0u);
    // Resource2 has nothing left, so it removes 0. Resource1 loses both of its handlers, including
    // the unbound one, leaving only hostBoundB.
    EXPECT_EQ(m_pType->RemoveHandlers(m_Resource1.Get()), 2u);
    EXPECT_EQ(m_pType->GetHandlerCount(), 1u);
    m_pType->Trigger(*Values(m_B.Get()));
    EXPECT_EQ(hostBoundB->GetCallCount(), 1u);
    EXPECT_EQ(r1Unbound->GetCallCount(), 0u);

    // Over every type: an object that goes takes its bound handlers along; a null resource means all.
    CEventType* pOther = m_Events.CreateEventType("OnOther", "", -1, false);
    pOther->SetSourceIndex(0);
    // The Recorder temporary dies at the end of the statement, so the handler's own reference
    // keeps the function alive.
    pOther->AddHandler(std::make_unique<CScriptEventHandler>(&m_Events, nullptr, m_B.Get(), Recorder().Get()));
    pOther->AddHandler(std::make_unique<CScriptEventHandler>(&m_Events, nullptr, nullptr, Recorder().Get()));
    // Registry-wide removal by source takes hostBoundB from "OnThing" and the B-bound handler from
    // "OnOther", 2 in all.
    EXPECT_EQ(m_Events.RemoveHandlersWithSource(m_B.Get()), 2u);
    // A null resource matches handlers of every resource. Only the unbound handler on "OnOther"
    // was left, so 1 is removed.
    EXPECT_EQ(m_Events.RemoveHandlers(nullptr), 1u);
    EXPECT_EQ(pOther->GetHandlerCount(), 0u);
}

TEST_F(EventsTest, HandlerWhoseSourceVanishedIsRemovedNotWidened) {
    auto bound = Recorder();
    {
        auto pGone = MakeStrong<CThing>();
        // Leaving the block drops the test's only reference to pGone, so the handler's source no
        // longer exists at the first trigger.
        Add(bound.Get(), nullptr, pGone.Get());
    }
    m_pType->Trigger(*Values(nullptr));
    m_pType->Trigger(*Values(m_A.Get()));
    // The orphaned handler is treated neither as unbound nor as bound to a null source. It never
    // runs, and triggering drops it from the list.
    EXPECT_EQ(bound->GetCallCount(), 0u);
    EXPECT_EQ(m_pType->GetHandlerCount(), 0u);
}

// Handlers that change the list during a trigger: additions wait for the next trigger; removals act at
// once, and the removed handler is freed only after the trigger (ASan would see a use after free).
TEST_F(EventsTest, HandlersChangingTheListWhileItRuns) {
    std::vector<std::string> ran;
    Strong<CRecordingFunction> late = Recorder([&](const CArgumentArray&) { ran.push_back("late"); });
    Strong<CRecordingFunction> victim = Recorder([&](const CArgumentArray&) { ran.push_back("victim"); });
    int nested = 0;
    auto first = Recorder([&](const CArgumentArray&) {
        ran.push_back("first");
        // Only the first call acts. The nested trigger no longer reaches this handler, because it
        // was removed before that trigger started.
        if (ran.size() == 1) {
            Add(late.Get(), m_Resource2.Get());   // added now: not part of this trigger
            // The running handler's own entry is removed here. Its function must survive until the
            // outer trigger finishes.
            m_pType->RemoveHandlers(m_Resource1.Get()); // removes the victim and this handler itself
            if (nested++ == 0) m_pType->Trigger(*Values(m_A.Get())); // nested trigger of the same type
        }
    });
    Add(first.Get(), m_Resource1.Get());
    Add(victim.Get(), m_Resource1.Get());
    // After Detach and Release, the handler's reference is the only one. Freeing a removed handler
    // at once would destroy the lambda that is still executing.
    first.Detach()->Release(); // the handler holds the only reference now
    victim.Detach()->Release();

    // The outer trigger skips the removed victim and does not pick up "late", which was added
    // during the run.
    EXPECT_TRUE(m_pType->Trigger(*Values(m_A.Get())));
    // The nested trigger started after the addition, so it ran "late"; the victim never ran.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "late"}));
    // Only "late" remains, and it runs on the next trigger.
    EXPECT_EQ(m_pType->GetHandlerCount(), 1u);
    m_pType->Trigger(*Values(m_A.Get()));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "late", "late"}));
}

TEST(ServerEvents, DeclarationsInTheirGroups) {
    CEventHandlers events;
    // The resource group declares 2 types and the host group 8. Repeating a group declares 0,
    // because every one of its names is taken.
    EXPECT_EQ(DeclareEvents(events, GetResourceEventDeclarations()), 2u);
    EXPECT_EQ(DeclareEvents(events, GetHostEventDeclarations()), 8u);
    EXPECT_EQ(DeclareEvents(events, GetHostEventDeclarations()), 0u) << "declared once";

    struct Case {
        const char* name;
        int32_t arguments;
        bool cancellable;
        int32_t source;
    } cases[] = {
        {"OnResourceStart", 1, true, 0},   {"OnResourceStop", 2, true, 0},    {"OnPlayerConnect", 1, true, -1},
        {"OnPlayerQuit", 2, false, -1},     {"OnPlayerCommand", 3, true, -1},  {"OnProcess", 1, false, -1},
        {"OnServerStart", 0, false, -1},
    };
    // Checks a sample of the declared types for argument count, cancellability and source index.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEventType* pType = events.FindEventType(c.name);
        ASSERT_NE(pType, nullptr);
        EXPECT_EQ(pType->GetArgumentCount(), c.arguments);
        EXPECT_EQ(pType->IsCancellable(), c.cancellable);
        EXPECT_EQ(pType->GetSourceIndex(), c.source);
    }
    // Declaration order is kept across groups: the resource group's first type comes first and the
    // host group's last type comes last.
    EXPECT_EQ(events.GetEventTypes().front()->GetName(), "OnResourceStart");
    EXPECT_EQ(events.GetEventTypes().back()->GetName(), "OnServerStart");
}
