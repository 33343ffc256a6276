// Outgoing HTTP of scripts: httpGet called through the reflected namespace the way every language
// binding calls it, with native functions standing in for the script callbacks, against a real HTTP
// server on loopback, driven by Process() as the main loop drives it.
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/HTTPRequestScript.h"

#include "LocalHttpServer.h"
#include "NativeCallHelpers.h"

#include "Engine/Context.h"
#include "Engine/Function.h"
#include "Engine/ReflectedNamespace.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace Tessera3D;

namespace {

// A function value whose calls run a native lambda.
class CNativeFunction : public CFunction {
public:
    explicit CNativeFunction(std::function<bool(const CArgumentArray&, CReturnValue*)> body) : m_Body(std::move(body)) {}
    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override { return m_Body(arguments, pResult); }

private:
    std::function<bool(const CArgumentArray&, CReturnValue*)> m_Body;
};

// What one request saw.
struct CTransfer {
    std::vector<std::string> m_Pieces;
    int m_Completions = 0;
    int m_Result = -1;
    int m_ResponseCode = -1;
    std::string Body() const {
        std::string all;
        for (const std::string& piece : m_Pieces) all += piece;
        return all;
    }
};

class HTTPMgrTest : public ::testing::Test {
protected:
    HTTPMgrTest() { m_Manager.RegisterFunctions(&m_Host.m_Global); }

    // Calls httpGet(url, body, onData, onDone); answer(piece) gives what onData returns (null: nothing).
    NativeCall::tResult HttpGet(const std::string& url, const std::string& body, CTransfer& transfer,
                                std::function<CArgument*(const std::string&)> answer = nullptr) {
        auto pOnData = MakeStrong<CNativeFunction>([&transfer, answer](const CArgumentArray& arguments, CReturnValue* pResult) {
            CArgument* pPiece = arguments.Get(0);
            EXPECT_TRUE(pPiece && pPiece->IsBytes());
            size_t size = 0;
            std::string piece;
            if (pPiece && pPiece->IsBytes() && pPiece->GetSize(size)) {
                const uint8_t* pData = static_cast<const CArgumentBytes*>(pPiece)->GetData();
                size = static_cast<const CArgumentBytes*>(pPiece)->GetLength();
                piece.assign(reinterpret_cast<const char*>(pData), size);
            }
            transfer.m_Pieces.push_back(piece);
            if (answer && pResult)
                if (CArgument* pValue = answer(piece)) pResult->Append(pValue);
            return true;
        });
        auto pOnDone = MakeStrong<CNativeFunction>([&transfer](const CArgumentArray& arguments, CReturnValue*) {
            ++transfer.m_Completions;
            arguments.Get(0)->ToNumber(transfer.m_Result);
            arguments.Get(1)->ToNumber(transfer.m_ResponseCode);
            return true;
        });
        return NativeCall::Call(&m_Host, m_Host.m_Global.FindFunction("httpGet"),
                                {NativeCall::Str(url.c_str()), NativeCall::Str(body.c_str()), new CArgumentFunction(pOnData.Get()),
                                 new CArgumentFunction(pOnDone.Get())});
    }

    // Drives the transfers until none is left (or the generous limit passes, which fails the test).
    void RunUntilDone() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_Manager.GetCount() > 0 && std::chrono::steady_clock::now() < end) {
            m_Manager.Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(m_Manager.GetCount(), 0u) << "transfers still running";
        m_Manager.Process();
    }

    CScripting m_Host;
    CHTTPMgr m_Manager;
    CLocalHttpServer m_Server;
};

} // namespace

TEST_F(HTTPMgrTest, GetPostRedirectsAndStatusCodes) {
    struct Case {
        const char* path;
        const char* body;
        const char* expected;
        int responseCode;
    } cases[] = {
        {"/hello", "", "hello world", 200},
        {"/echo", "", "GET:", 200},            // an empty body is a GET
        {"/echo", "a=1&b=2", "POST:a=1&b=2", 200}, // any other body a POST carrying it
        {"/redirect", "", "hello world", 200},  // followed; only the final answer is seen
        {"/missing", "", "nope", 404},          // a transfer that worked, whatever the status
    };
    std::vector<CTransfer> transfers(sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < transfers.size(); ++i) {
        const auto result = HttpGet(m_Server.Url(cases[i].path), cases[i].body, transfers[i]);
        ASSERT_TRUE(result.m_bOk) << result.m_Error;
        EXPECT_TRUE(result.m_pValue && result.m_pValue->ToBoolean());
    }
    RunUntilDone();
    for (size_t i = 0; i < transfers.size(); ++i) {
        SCOPED_TRACE(cases[i].path + std::string(" ") + cases[i].body);
        EXPECT_EQ(transfers[i].Body(), cases[i].expected);
        EXPECT_EQ(transfers[i].m_Completions, 1);
        EXPECT_EQ(transfers[i].m_Result, 0);
        EXPECT_EQ(transfers[i].m_ResponseCode, cases[i].responseCode);
    }
    EXPECT_FALSE(m_Manager.HasMultiHandle()); // gone once nothing runs
}

TEST_F(HTTPMgrTest, LargeBodiesArriveInPiecesAndTheDataCallbackDecides) {
    CTransfer whole, aborted, counted, other;
    HttpGet(m_Server.Url("/big"), "", whole);
    // Returning 0 for a piece aborts with a write error; returning its size, or something that is no
    // number, takes it.
    HttpGet(m_Server.Url("/big"), "", aborted, [](const std::string&) { return NativeCall::Int(0); });
    HttpGet(m_Server.Url("/big"), "", counted,
            [](const std::string& piece) { return NativeCall::Long(static_cast<int64_t>(piece.size())); });
    HttpGet(m_Server.Url("/hello"), "", other, [](const std::string&) { return NativeCall::Str("fine"); });
    RunUntilDone();
    EXPECT_GT(whole.m_Pieces.size(), 1u);
    EXPECT_EQ(whole.Body(), std::string(1 << 20, 'b'));
    EXPECT_EQ(aborted.m_Pieces.size(), 1u);
    EXPECT_EQ(aborted.m_Result, CURLE_WRITE_ERROR);
    EXPECT_EQ(aborted.m_Completions, 1);
    EXPECT_EQ(counted.Body(), whole.Body());
    EXPECT_EQ(counted.m_Result, 0);
    EXPECT_EQ(other.Body(), "hello world");
    EXPECT_EQ(other.m_Result, 0);
}

TEST_F(HTTPMgrTest, FailuresCompleteWithTheirCodes) {
    CTransfer refused, fileUrl;
    HttpGet("http://127.0.0.1:1/", "", refused);
    // Only http and https are fetched: a script cannot read the server's own files this way.
    HttpGet("file:///etc/hostname", "", fileUrl);
    RunUntilDone();
    EXPECT_EQ(refused.m_Result, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(refused.m_ResponseCode, 0);
    EXPECT_EQ(refused.m_Completions, 1);
    EXPECT_EQ(fileUrl.m_Result, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(fileUrl.m_Pieces.empty());
}

TEST_F(HTTPMgrTest, ArgumentsAreCheckedLikeEveryNativeCall) {
    const auto result = NativeCall::Call(&m_Host, m_Host.m_Global.FindFunction("httpGet"),
                                         {NativeCall::Str("http://x/"), NativeCall::Str(""), NativeCall::Int(1), NativeCall::Int(2)});
    EXPECT_FALSE(result.m_bOk);
    EXPECT_FALSE(result.m_Error.empty());
    EXPECT_EQ(m_Manager.GetCount(), 0u);
}

TEST_F(HTTPMgrTest, ProcessNeverWaitsForASlowPeer) {
    CTransfer slow;
    HttpGet(m_Server.Url("/slow"), "", slow);
    // The peer answers nothing yet: processing returns each time without a completion.
    for (int i = 0; i < 200; ++i) {
        m_Manager.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(slow.m_Completions, 0);
    m_Server.Release();
    RunUntilDone();
    EXPECT_EQ(slow.Body(), "late");
}

TEST_F(HTTPMgrTest, At1024TransfersTheNextIsRefusedAndShutdownCallsNothing) {
    int calls = 0;
    {
        CHTTPMgr manager;
        CScripting host;
        manager.RegisterFunctions(&host.m_Global);
        auto pCount = MakeStrong<CNativeFunction>([&calls](const CArgumentArray&, CReturnValue*) {
            ++calls;
            return true;
        });
        auto start = [&] {
            return NativeCall::Call(&host, host.m_Global.FindFunction("httpGet"),
                                    {NativeCall::Str(m_Server.Url("/slow").c_str()), NativeCall::Str(""),
                                     new CArgumentFunction(pCount.Get()), new CArgumentFunction(pCount.Get())});
        };
        for (size_t i = 0; i < CHTTPMgr::MAX_REQUESTS; ++i) ASSERT_TRUE(start().m_pValue->ToBoolean()) << i;
        const auto refused = start();
        ASSERT_TRUE(refused.m_bOk);
        EXPECT_FALSE(refused.m_pValue->ToBoolean());
        EXPECT_EQ(manager.GetCount(), CHTTPMgr::MAX_REQUESTS);
        manager.Process();
    }
    EXPECT_EQ(calls, 0); // neither the refused one nor those ended by the shutdown
}

TEST_F(HTTPMgrTest, RequestsOfAStoppedResourceGoWithoutCompletion) {
    auto pResource = MakeStrong<CNativeFunction>([](const CArgumentArray&, CReturnValue*) { return true; });
    CTransfer kept, removed;
    HttpGet(m_Server.Url("/hello"), "", kept);
    // Removing a resource's requests from inside its own data callback (the resource stopped there).
    auto pOnData = MakeStrong<CNativeFunction>([&](const CArgumentArray&, CReturnValue*) {
        removed.m_Pieces.push_back("piece");
        m_Manager.RemoveRequests(pResource.Get());
        return true;
    });
    auto pOnDone = MakeStrong<CNativeFunction>([&](const CArgumentArray&, CReturnValue*) {
        ++removed.m_Completions;
        return true;
    });
    // The owner is the calling resource when a script starts it; set here directly.
    auto pRequest = std::make_unique<CHTTPRequestScript>(pOnData.Get(), pOnDone.Get());
    pRequest->SetOwner(pResource.Get());
    ASSERT_TRUE(m_Manager.Start(std::move(pRequest), m_Server.Url("/big"), ""));
    RunUntilDone();
    EXPECT_EQ(kept.Body(), "hello world");
    EXPECT_EQ(removed.m_Pieces.size(), 1u);
    EXPECT_EQ(removed.m_Completions, 0);
}
