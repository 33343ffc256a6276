// Network events between clients and server scripts: handlers bound by name (any letter case), the
// sending client first, dispatch while handlers come and go, the warnings, refused messages, and the
// script functions that send events.
#include "ScriptApiFixture.h"

#include "../Scripting/ScriptingTestUtil.h"

#include "Multiplayer/NetworkEventMessage.h"

using namespace Tessera3D;
using namespace NativeCall;
using ScriptingTest::CLogCapture;
using ScriptingTest::CRecordingFunction;
using ScriptingTest::Recorder;

namespace {

class NetworkEventsTest : public ScriptApiTest {
protected:
    // Starts the scripted server before each test.
    void SetUp() override { Start(); }

    // PACKET_NETWORK_EVENT from the client, through the server's message dispatch.
    void Receive(int client, const ::Bytes& payload) {
        // Goes through the server's full packet dispatch as if the client had sent it, so parsing
        // and warnings are those of real traffic.
        auto pStream = ReadStream(payload);
        m_Server.ProcessPacket(Peer(client), PACKET_NETWORK_EVENT, pStream.Get());
    }
    tResult Bind(const char* name, CRecordingFunction* pFunction) {
        // Binds through the script function, so the handler belongs to the resource whose
        // environment is current; the call's value says whether binding worked.
        return Call("addNetworkHandler", {Str(name), new CArgumentFunction(pFunction)});
    }
    CNetworkHandlers& Handlers() { return m_Server.GetResourceMgr().GetNetworkHandlers(); }

    // A call's values as text: clients as "c<index>", elements as "e<id>".
    static std::string Describe(const CArgumentArray& call) {
        std::string text;
        for (const Strong<CArgument>& pValue : call) {
            if (!text.empty()) text += ",";
            if (pValue->IsNull()) text += "null";
            else if (pValue->IsNetObject()) text += "e" + std::to_string(static_cast<CArgumentNetObject*>(pValue.Get())->GetNetworkId());
            else if (auto* pClient = dynamic_cast<CNetMachine*>(pValue->ToObject())) text += "c" + std::to_string(pClient->m_Index);
            else if (pValue->IsString()) text += std::string("'") + pValue->ToString() + "'";
            else if (pValue->GetType() == ARGUMENT_INTEGER) {
                int32_t number = 0;
                pValue->ToNumber(number);
                text += std::to_string(number);
            }
            else text += pValue->GetTypeName();
        }
        return text;
    }
};

} // namespace

TEST_F(NetworkEventsTest, AClientsEventReachesEveryHandlerOfItsNameWithTheClientFirst) {
    CLogCapture log;
    Strong<CRecordingFunction> pFirst = Recorder(), pSecond = Recorder(), pOther = Recorder();
    // These two spellings bind to one name, and the message's third spelling reaches both
    // handlers.
    EXPECT_TRUE(Bind("scoreChanged", pFirst.Get()).m_pValue->ToBoolean());
    EXPECT_TRUE(Bind("SCORECHANGED", pSecond.Get()).m_pValue->ToBoolean());
    EXPECT_TRUE(Bind("other", pOther.Get()).m_pValue->ToBoolean());
    const int32_t player = Client(0)->GetPlayer()->GetNetworkId();

    // The message is the name, a one-byte value count of 3, then a kind byte before each value;
    // client 1 sends client 0's player.
    Receive(1, CBytes().str("ScoreChanged").u8(3).u8(ARGUMENT_INTEGER).i32(42).u8(ARGUMENT_STRING).str("hi").u8(ARGUMENT_NETOBJECT).i32(player));
    ASSERT_EQ(pFirst->GetCallCount(), 1u);
    ASSERT_EQ(pSecond->GetCallCount(), 1u);
    EXPECT_EQ(Describe(pFirst->GetCall(0)), "c1,42,'hi',e" + std::to_string(player));
    // The element id arrived as a number and was turned back into the element.
    EXPECT_EQ(pFirst->GetCall(0).Get(3)->ToObject(), Client(0)->GetPlayer()); // the id resolved to the element
    EXPECT_EQ(Describe(pSecond->GetCall(0)), Describe(pFirst->GetCall(0)));
    EXPECT_EQ(pOther->GetCallCount(), 0u);
    EXPECT_TRUE(log.Warnings().empty());

    // No values at all; an unknown element id is kept as an empty element.
    Receive(2, CBytes().str("other").u8(1).u8(ARGUMENT_NETOBJECT).i32(31000));
    ASSERT_EQ(pOther->GetCallCount(), 1u);
    EXPECT_EQ(pOther->GetCall(0).Get(1)->ToObject(), nullptr);
    Receive(2, CBytes().str("other").u8(0));
    // With zero values, the sending client is alone in the call.
    EXPECT_EQ(Describe(pOther->GetCall(1)), "c2");
}

TEST_F(NetworkEventsTest, AnEventNobodyHandlesIsWarnedAboutOncePerMessage) {
    CLogCapture log;
    Strong<CRecordingFunction> pHandler = Recorder();
    Bind("bound", pHandler.Get());
    Receive(0, CBytes().str("unbound").u8(0));
    Receive(0, CBytes().str("unbound").u8(0));
    Receive(0, CBytes().str("bound").u8(0));
    // Each unbound message warns once; the bound one adds no warning.
    EXPECT_EQ(log.Warnings(), (std::vector<std::string>{"Network event unbound not bound serverside",
                                                         "Network event unbound not bound serverside"}));
    // Once removed, the name is unbound again.
    EXPECT_TRUE(Call("removeNetworkHandler", {Str("BOUND")}).m_pValue->ToBoolean());
    Receive(0, CBytes().str("bound").u8(0));
    EXPECT_EQ(log.Warnings().back(), "Network event bound not bound serverside");
    EXPECT_EQ(pHandler->GetCallCount(), 1u);
}

// Values that do not read refuse the whole message: no handler runs, one warning names the event; a
// message whose name does not read is dropped without a word. The server serves on.
TEST_F(NetworkEventsTest, UnreadableMessagesAreRefusedWhole) {
    Strong<CRecordingFunction> pHandler = Recorder();
    Bind("ev", pHandler.Get());
    ::Bytes deep = CBytes().str("ev").u8(1);
    // Wraps the message in 70 one-element arrays, the innermost holding a nil, nesting deeper than
    // the reader accepts.
    for (int i = 0; i < 70; ++i) deep = CBytes().bytes(deep).u8(ARGUMENT_ARRAY).u8(1);
    deep = CBytes().bytes(deep).u8(ARGUMENT_NIL);
    // Each of these fails while reading values after the name has been read, so the warning can
    // name ev.
    const std::pair<const char*, ::Bytes> refused[] = {
        {"fewer values than counted", CBytes().str("ev").u8(2).u8(ARGUMENT_INTEGER).i32(1)},
        {"a value cut short", CBytes().str("ev").u8(1).u8(ARGUMENT_INTEGER).u16(1)},
        {"an unknown kind", CBytes().str("ev").u8(1).u8(99)},
        {"a kind that never travels", CBytes().str("ev").u8(1).u8(ARGUMENT_OBJECT)},
        {"a string longer than the message", CBytes().str("ev").u8(1).u8(ARGUMENT_STRING).u8(0x7F).u8('a').u8('b')},
        {"no value count", CBytes().str("ev")},
        {"values nested too deeply", deep},
    };
    for (const auto& [what, payload] : refused) {
        SCOPED_TRACE(what);
        CLogCapture log;
        Receive(0, payload);
        ASSERT_FALSE(log.Warnings().empty());
        EXPECT_EQ(log.Warnings().back(), "Failed to read network arguments for network event ev.");
    }
    // These fail at the name, so there is no event to warn about: an empty message, a length of 40
    // with only two bytes behind it, and a length running over six bytes with the high bit set on
    // the first five.
    const std::pair<const char*, ::Bytes> dropped[] = {
        {"empty", {}},
        {"a name longer than the message", CBytes().u8(40).u8('e').u8('v')},
        {"a name length of six groups", CBytes().u8(0x80).u8(0x80).u8(0x80).u8(0x80).u8(0x80).u8(0x01)},
    };
    for (const auto& [what, payload] : dropped) {
        SCOPED_TRACE(what);
        CLogCapture log;
        Receive(0, payload);
        EXPECT_TRUE(log.Warnings().empty());
    }
    // No refused or dropped message reached the handler.
    EXPECT_EQ(pHandler->GetCallCount(), 0u);
    // A good message after all of them still arrives.
    Receive(0, CBytes().str("ev").u8(0));
    EXPECT_EQ(pHandler->GetCallCount(), 1u);
}

TEST_F(NetworkEventsTest, HandlersRemovedDuringADispatchNeverRunAgain) {
    Strong<CRecordingFunction> pLater = Recorder();
    // The first handler removes every handler of the calling resource under the name, itself included.
    Strong<CRecordingFunction> pFirst = Recorder([&](const CArgumentArray&) {
        EXPECT_TRUE(Call("removeNetworkHandler", {Str("ev")}).m_pValue->ToBoolean());
        // A handler added now waits for the next message.
        Bind("ev", pLater.Get());
    });
    Strong<CRecordingFunction> pSecond = Recorder();
    Bind("ev", pFirst.Get());
    Bind("ev", pSecond.Get());
    // pSecond was bound when this dispatch began but is skipped once removed. pLater, bound
    // mid-dispatch, first runs on the second message.
    Receive(0, CBytes().str("ev").u8(0));
    Receive(0, CBytes().str("ev").u8(0));
    EXPECT_EQ(pFirst->GetCallCount(), 1u);
    EXPECT_EQ(pSecond->GetCallCount(), 0u);
    EXPECT_EQ(pLater->GetCallCount(), 1u);
    // Only pLater is left under the name.
    EXPECT_EQ(Handlers().GetHandlerCount("ev"), 1u);
}

TEST_F(NetworkEventsTest, EachResourceRemovesOnlyItsOwnHandlers) {
    Strong<CRecordingFunction> pMine = Recorder(), pTheirs = Recorder();
    Bind("ev", pMine.Get());
    auto pOther = MakeStrong<CBaseObject>();
    CTestEnvironment other;
    other.SetOwner(pOther.Get());
    // Binding while another environment is entered makes this handler belong to the other owner.
    m_Server.GetScripting().EnterEnvironment(&other);
    Bind("ev", pTheirs.Get());
    // Removing a name for which the current resource has no handlers answers false.
    EXPECT_FALSE(Call("removeNetworkHandler", {Str("never")}).m_pValue->ToBoolean());
    m_Server.GetScripting().LeaveEnvironment();

    // Removing a resource's handlers reports how many went: here, the one bound under the other
    // owner.
    EXPECT_EQ(Handlers().RemoveHandlersOfResource(pOther.Get()), 1u);
    Receive(0, CBytes().str("ev").u8(0));
    EXPECT_EQ(pMine->GetCallCount(), 1u);
    EXPECT_EQ(pTheirs->GetCallCount(), 0u);
    // A handler that is not a function is refused with an error naming the argument.
    EXPECT_EQ(Call("addNetworkHandler", {Str("ev"), Int(1)}).m_Error, "Expected Function for argument 2");
}

TEST_F(NetworkEventsTest, ScriptsSendEventsToOneClientOrToEveryone) {
    CNetObject* pVehicle = ElementOf(Call("gta.createVehicle", {Int(90)}));
    const int32_t id = pVehicle->GetNetworkId();
    // A client as the second argument sends to that client only; values are written with the same
    // kind bytes a client sends.
    ASSERT_TRUE(Call("triggerNetworkEvent", {Str("hello"), Obj(Client(2)), Int(5), Str("x"), Obj(pVehicle)}).m_bOk);
    // Null as the target sends a copy to each client in turn.
    ASSERT_TRUE(Call("triggerNetworkEvent", {Str("all"), Null()}).m_bOk);
    ASSERT_TRUE(Call("triggerNetworkEventUnreliable", {Str("fast"), Obj(Client(0)), Bool(true)}).m_bOk);
    EXPECT_EQ(Sent(PACKET_NETWORK_EVENT),
              (std::vector<std::string>{
                  To(2, CBytes().str("hello").u8(3).u8(ARGUMENT_INTEGER).i32(5).u8(ARGUMENT_STRING).str("x").u8(ARGUMENT_NETOBJECT).i32(id)),
                  // To everyone: each admitted client, not the transport's broadcast to every peer.
                  To(0, CBytes().str("all").u8(0)), To(1, CBytes().str("all").u8(0)), To(2, CBytes().str("all").u8(0)),
                  To(0, CBytes().str("fast").u8(1).u8(ARGUMENT_BOOLEAN).u8(1))}));
    ASSERT_EQ(m_Transport.m_Sends.size(), 5u);
    // The first four sends are reliable; the last, from the unreliable variant, carries no flags.
    // All go at low priority.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(m_Transport.m_Sends[i].m_Flags, PACKET_FLAGS_RELIABLE) << i;
    EXPECT_EQ(m_Transport.m_Sends[4].m_Flags, PACKET_FLAGS_NONE);
    for (const auto& send : m_Transport.m_Sends) EXPECT_EQ(send.m_Priority, PACKET_PRIORITY_LOW);

    // The round trip: what the server sends reads back as the same values.
    CNetworkEventMessage echo;
    echo.m_pArguments = MakeStrong<CArgumentArray>();
    // The lookup context lets the element id read back resolve to the vehicle itself.
    echo.m_pArguments->SetLookupContext(&Manager());
    ASSERT_TRUE(ReadMessage(ReadStream(m_Transport.m_Sends[0].m_Payload).Get(), echo));
    EXPECT_EQ(echo.m_Name, "hello");
    EXPECT_EQ(echo.m_pArguments->Get(2)->ToObject(), pVehicle);

    m_Transport.m_Sends.clear();
    EXPECT_EQ(Call("triggerNetworkEvent", {Str("x"), Int(3)}).m_Error, "Expected Client for argument 2");
    CArgumentArray arguments;
    arguments.AddString("many");
    arguments.AddNull();
    // The name, the null target and 256 numbers: more values than the one-byte count can hold, so
    // writing fails.
    for (int i = 0; i < 256; ++i) arguments.AddNumber(i);
    Reflection::tInvokeResult result;
    // Invoked through reflection with the prepared array rather than through Call.
    const ReflectedFunction* pTrigger = m_Server.GetScripting().m_Global.FindFunction("triggerNetworkEvent");
    EXPECT_FALSE(Reflection::Invoke(&m_Server.GetScripting(), *pTrigger, &arguments, nullptr, result));
    EXPECT_EQ(result.m_Error, "Failed to write network arguments for network event many.");
    // A failed write sends nothing at all.
    EXPECT_EQ(SendCount(), 0u);
}
