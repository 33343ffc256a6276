#pragma once
// A configured game server over a recording transport whose script API is called the way a language
// binding calls it (through the shared native call path), with clients 0..2 in game, each playing a
// player at the origin, and a script environment whose owner stands for the calling resource.
#include "Game/GTAServer.h"
#include "Game/GTAServerManager.h"
#include "Game/GameLayer.h"
#include "GameTestSupport.h"
#include "Host/ServerConfiguration.h"

#include "../Engine/NativeCallHelpers.h"

#include "Elements/Player.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptingVM.h"
#include "Engine/TesseraHBF.h"

#include <sstream>
#include <string>
#include <functional>
#include <utility>
#include <vector>

// Stands for a running script of a resource: only its owner matters here.
class CTestEnvironment : public Tessera3D::CScriptEnvironment {
public:
    void Destroy() override {}
    bool DoFile(Tessera3D::Stream*, const char*) override { return true; }
    bool CheckSyntax(Tessera3D::Stream*, const char*) override { return true; }
};

class ScriptApiTest : public testing::Test {
protected:
    using tResult = NativeCall::tResult;

    void Start(const char* game = "gta:iii", const std::string& keys = "") {
        const std::string xml = std::string("<server><game>") + game + "</game>" + keys + "</server>";
        auto pText = Tessera3D::MakeStrong<Tessera3D::CMemoryStream>(xml.data(), xml.size());
        std::unique_ptr<Tessera3D::CElementChunk> pDocument(Tessera3D::CElementChunk::Load(pText.Get()));
        ASSERT_TRUE(pDocument);
        CServerConfiguration config(pDocument.get());
        ASSERT_TRUE(m_Server.ParseConfig(config));
        m_Server.CreateConsoleClient();
        m_Server.GetMachines().SetTransport(&m_Transport);
        for (int i = 0; i < 3; ++i) AddClient(i);
        m_Environment.SetOwner(m_pResource.Get());
        m_Server.GetScripting().EnterEnvironment(&m_Environment);
        m_bEntered = true;
        Stream();
    }
    ~ScriptApiTest() override {
        if (m_bEntered) m_Server.GetScripting().LeaveEnvironment();
    }
    // Runs a call as the host (no script caller) instead of the fixture's unprivileged resource.
    tResult AsHost(const std::function<tResult()>& run) {
        m_Server.GetScripting().LeaveEnvironment();
        tResult result = run();
        m_Server.GetScripting().EnterEnvironment(&m_Environment);
        return result;
    }

    CGTAClient* AddClient(int index, bool inGame = true) {
        auto pClient = Tessera3D::MakeStrong<CGTAClient>(&m_Server.GetMachines());
        pClient->m_pPeer = Peer(index);
        pClient->m_Name = "Client" + std::to_string(index);
        pClient->m_Game = static_cast<uint8_t>(m_Server.GetSettings().m_Game);
        pClient->m_bGameFilesVerified = true;
        pClient->m_bInGame = inGame;
        pClient->m_bElementStreaming = true;
        m_Server.GetMachines().Set(index, pClient.Get());
        if (inGame) Manager().SpawnPlayer(pClient.Get(), {0, 0, 0}, 0, 0, 0, 0);
        return pClient.Get();
    }

    CGTAServerManager& Manager() { return *m_Server.GetGameManager(); }
    CGTAClient* Client(int index) { return static_cast<CGTAClient*>(m_Server.GetMachines().Get(index)); }
    Tessera3D::NetPeer* Peer(int index) { return &m_Peers[static_cast<size_t>(index)]; }
    CWorld& World() { return m_Server.GetGameLayer()->GetWorld(); }

    // Creates what is in range on every client, then forgets the sends.
    void Stream() {
        Manager().ProcessStreaming();
        m_Transport.m_Sends.clear();
    }

    // "a.b.name": the namespace path, then the entry.
    Tessera3D::ReflectedNamespace* Namespace(const std::string& path, std::string& last) {
        Tessera3D::ReflectedNamespace* pNamespace = &m_Server.GetScripting().m_Global;
        std::string rest = path;
        for (size_t dot; (dot = rest.find('.')) != std::string::npos; rest = rest.substr(dot + 1)) {
            pNamespace = pNamespace ? pNamespace->FindNamespace(rest.substr(0, dot).c_str()) : nullptr;
        }
        last = rest;
        return pNamespace;
    }
    tResult Call(const std::string& path, std::initializer_list<Tessera3D::CArgument*> args) {
        std::string name;
        Tessera3D::ReflectedNamespace* pNamespace = Namespace(path, name);
        const Tessera3D::ReflectedFunction* pFunction = pNamespace ? pNamespace->FindFunction(name.c_str()) : nullptr;
        EXPECT_NE(pFunction, nullptr) << path;
        if (!pFunction) return {};
        return NativeCall::Call(&m_Server.GetScripting(), pFunction, args);
    }
    tResult Get(const std::string& path) {
        std::string name;
        Tessera3D::ReflectedNamespace* pNamespace = Namespace(path, name);
        const Tessera3D::ReflectedProperty* pProperty = pNamespace ? pNamespace->FindProperty(name.c_str()) : nullptr;
        EXPECT_NE(pProperty, nullptr) << path;
        return pProperty ? NativeCall::Get(&m_Server.GetScripting(), pProperty) : tResult{};
    }
    tResult Set(const std::string& path, Tessera3D::CArgument* pValue) {
        std::string name;
        Tessera3D::ReflectedNamespace* pNamespace = Namespace(path, name);
        const Tessera3D::ReflectedProperty* pProperty = pNamespace ? pNamespace->FindProperty(name.c_str()) : nullptr;
        EXPECT_NE(pProperty, nullptr) << path;
        return pProperty ? NativeCall::Set(&m_Server.GetScripting(), pProperty, pValue) : tResult{};
    }
    // Members of an object's class (or its bases).
    tResult Method(Tessera3D::CBaseObject* pThis, const char* name, std::initializer_list<Tessera3D::CArgument*> args) {
        const Tessera3D::ReflectedFunction* pFunction = pThis->GetReflectedClass()->FindFunction(name);
        EXPECT_NE(pFunction, nullptr) << name;
        return pFunction ? NativeCall::Call(&m_Server.GetScripting(), pFunction, args, pThis) : tResult{};
    }
    tResult Get(Tessera3D::CBaseObject* pThis, const char* name) {
        const Tessera3D::ReflectedProperty* pProperty = pThis->GetReflectedClass()->FindProperty(name);
        EXPECT_NE(pProperty, nullptr) << name;
        return pProperty ? NativeCall::Get(&m_Server.GetScripting(), pProperty, pThis) : tResult{};
    }
    tResult Set(Tessera3D::CBaseObject* pThis, const char* name, Tessera3D::CArgument* pValue) {
        const Tessera3D::ReflectedProperty* pProperty = pThis->GetReflectedClass()->FindProperty(name);
        EXPECT_NE(pProperty, nullptr) << name;
        return pProperty ? NativeCall::Set(&m_Server.GetScripting(), pProperty, pValue, pThis) : tResult{};
    }

    // The element a call returned.
    template <typename T = CNetObject>
    static T* ElementOf(const tResult& result) {
        return dynamic_cast<T*>(result.Object());
    }
    static std::vector<CNetObject*> Elements(const tResult& result) {
        std::vector<CNetObject*> out;
        auto* pArray = result.m_pValue && result.m_pValue->GetType() == Tessera3D::ARGUMENT_ARRAY
                           ? static_cast<Tessera3D::CArgumentArray*>(result.m_pValue.Get())
                           : nullptr;
        for (size_t i = 0; pArray && i < pArray->GetCount(); ++i) out.push_back(dynamic_cast<CNetObject*>(pArray->Get(i)->ToObject()));
        return out;
    }

    // What went out of one message id, as "to:payload" lines (to: a client index or "all").
    std::vector<std::string> Sent(uint32_t id) {
        std::vector<std::string> out;
        for (const auto& send : m_Transport.m_Sends) {
            if (send.m_Id != id) continue;
            std::string to = "all";
            for (int i = 0; i < 256 && send.m_pPeer; ++i)
                if (send.m_pPeer == Peer(i)) to = std::to_string(i);
            out.push_back(to + ":" + Hex(send.m_Payload));
        }
        return out;
    }
    size_t SendCount() const { return m_Transport.m_Sends.size(); }

    CArchiveContext m_Archive;
    // The server's clients refer to the transport and the peers until it is gone.
    CRecordingTransport m_Transport;
    std::vector<Tessera3D::NetPeer> m_Peers = std::vector<Tessera3D::NetPeer>(256);
    CGTAServer m_Server;
    Tessera3D::Strong<Tessera3D::CBaseObject> m_pResource = Tessera3D::MakeStrong<Tessera3D::CBaseObject>();
    CTestEnvironment m_Environment;
    bool m_bEntered = false;
};

inline std::string To(int client, const Bytes& payload) { return std::to_string(client) + ":" + Hex(payload); }
// One send to each admitted client of the fixture (0..2), in slot order: what goes to every client.
inline std::vector<std::string> ToEachClient(const Bytes& payload) { return {To(0, payload), To(1, payload), To(2, payload)}; }
