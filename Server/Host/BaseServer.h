#pragma once
// The game-independent server host: configuration, main loop, console input and shutdown.
#include "Sessions/BanList.h"
#include "CVarSystem.h"
#include "ConsoleInput.h"
#include "Game/ElementEvents.h"
#include "Sessions/QuerySnapshot.h"
#include "Rules.h"
#include "Game/ServerResourceMgr.h"
#include "Sessions/SessionHandler.h"
#include "Sessions/TokenBucket.h"
#include "ServerSettings.h"

#include "Engine/Clock.h"
#include "Engine/RoundSchedule.h"
#include "Engine/Password.h"
#include "Engine/Scripting.h"
#include "Engine/Threads.h"
#include "Multiplayer/MessageTable.h"
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/ENetServer.h"
#include "Network/NetServerCompatibilityShim.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/ModuleLoader.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/XmlInterface.h"

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

class CServerConfiguration;
class CHttpServer;
class CRConServer;
class CMasterlistAnnouncer;
class CResourceAutoReload;
struct CCommandLineOptions;
namespace Tessera3D { class CArgumentArray; }

class CBaseServer : public Tessera3D::CNetServerCompatibilityShim {
public:
    CBaseServer();
    ~CBaseServer() override;
    CBaseServer(const CBaseServer&) = delete;
    CBaseServer& operator=(const CBaseServer&) = delete;

    // Reads the host's keys in their fixed order; false (after logging why) stops the start.
    virtual bool ParseConfig(CServerConfiguration& config);
    void ApplyCommandLine(const CCommandLineOptions& options);

    // Names of the resources the configuration asks to start, in document order.
    std::vector<std::string>& GetResourcesToStart() { return m_ResourcesToStart; }

    void InitialiseFrameClock();
    // Opens the game port; false when it cannot be bound.
    bool StartNetwork();
    // The console pseudo-client in slot 255.
    void CreateConsoleClient();
    // The HTTP server on bindip:httpport serving the server folder's "htdocs"; false when it cannot start.
    bool StartHttpServer();
    // The remote console on rconport, polled by the main loop; false when it cannot listen.
    bool StartRConServer();
    // Begins a connection attempt to the server listing; false when it cannot even begin.
    bool StartMasterlist();
    // Reload on save: watches the resources folder; false after logging why.
    bool StartAutoReload();
    CMasterlistAnnouncer* GetMasterlist() const { return m_pMasterlist.get(); }
    // Outgoing HTTP of scripts (httpGet), driven by the main loop.
    Tessera3D::CHTTPMgr& GetHTTPMgr() { return *m_pHTTPMgr; }
    // Runs until "quit"/"exit", a script's shutdown or SIGINT.
    void MainLoop();

    void RequestQuit();
    // Hands work to the main thread from any thread: it runs under the server lock within the current or
    // the next main-loop iteration, in the order posted, and the loop's sleep ends when it arrives. Work
    // still queued when the loop ends is dropped unrun at destruction.
    void Post(std::function<void()> work);
    // Runs the work posted so far on the calling thread, as each main-loop iteration does (for a host
    // driven without its loop); how many pieces ran.
    size_t RunPostedWork();
    // Held by the main loop for each iteration's work; another thread takes it to touch the server's
    // state (clients, elements, scripts) between iterations.
    Tessera3D::CLockable& GetServerLock() { return m_ServerLock; }
    // The interrupt hook's action: only sets the quit event's flag (no locks inside a signal handler).
    void SignalQuitFromInterrupt() { m_pConsole->m_QuitEvent.SignalFromInterrupt(); }
    bool IsQuitting() const { return m_bQuit || m_pConsole->m_QuitEvent.IsSignalled(); }

    bool StartInputThread();
    void DetachInputThread();
    void DiscardConsoleInput() { m_pConsole->m_Lines.Clear(); }
    // Queues a line as if typed on standard input.
    void QueueConsoleLine(const std::string& line);

    // A line typed on the console: at most 255 characters (line feed included), not empty; the text up
    // to the first blank names the command, the rest are its arguments.
    void RunConsoleLine(const std::string& line);
    // A line of "/commandline.txt" (or the -dumpdoc request): "/name args" runs a command without a
    // calling client; any other text is offered to "say", which needs a client and so does nothing.
    void RunConsoleCommandEntry(const std::string& line);
    // Runs every line of the virtual file "/commandline.txt", when it exists.
    void ReplayCommandLineFile();
    // Raises "OnServerStart" once the start sequence has finished.
    void TriggerServerStart();

    // Transport callbacks: connects, messages, disconnects and query datagrams.
    bool OnPlayerConnect(Tessera3D::NetPeer* pPeer) override;
    void OnPlayerDisconnect(Tessera3D::NetPeer* pPeer, uint32_t reason) override;
    bool ProcessPacket(Tessera3D::NetPeer* pPeer, uint32_t id, Tessera3D::Stream* pStream) override;
    bool ReceiveDatagram(Tessera3D::INetSocket* pSocket) override;

    // Chat typed by a player or the console: "name: text" to everyone as chat type 1, unless a
    // handler of "OnPlayerChat" cancels it.
    void UserChat(CNetMachine* pClient, const std::string& text);
    void SendChat(CNetMachine* pClient, const std::string& text, uint32_t chatType);
    void SendChatExcept(CNetMachine* pExcluded, const std::string& text, uint32_t chatType);
    void SendGameMode(CNetMachine* pClient);
    // Keep at most 63 characters and tell every client.
    void SetServerName(const std::string& name);
    void SetGameMode(const std::string& mode);
    void SendCVars(CNetMachine* pClient);

    CNetMachines& GetMachines() { return m_Machines; }
    // The element manager (the game layer's kind once the game server is set up).
    CNetObjectMgr* GetManager() const { return m_pManager.get(); }
    CNetMachine* GetConsoleClient() const { return m_Machines.Get(CNetMachines::CONSOLE_INDEX); }
    Tessera3D::CENetServer* GetTransport() const { return m_pTransport.get(); }
    CBanList& GetBanList() { return m_BanList; }
    uint32_t GetConnectedClientCount() const { return m_Sessions.GetConnectedClientCount(); }
    // The handlers of the messages admitted clients send, by id; the game adds its own at construction.
    CMessageTable& GetMessageTable() { return m_Messages; }
    // The address of a peer as text, without the port; false when it cannot be rendered.
    bool GetAddressText(Tessera3D::NetPeer* pPeer, std::string& text);
    // A copy of what the query protocol answers with (taken under the snapshot lock).
    CQuerySnapshot GetQuerySnapshot();

    CServerSettings& GetSettings() { return m_Settings; }
    const CServerSettings& GetSettings() const { return m_Settings; }
    CVarSystem& GetCVars() { return m_CVars; }
    CRules& GetRules() { return m_Rules; }
    const Tessera3D::CStoredPassword& GetPassword() const { return m_Password; }
    Tessera3D::CStoredPassword& GetPassword() { return m_Password; }
    // The server password, replaced off the main thread (see CSessionHandler::ReplacePassword).
    void SetPassword(const std::string& password) { m_Sessions.ReplacePassword(password); }
    const Tessera3D::CStoredPassword& GetRconPassword() const { return m_RconPassword; }
    double GetFrameTime() const { return m_FrameTime.m_FrameTime; }

    // The resource manager, which owns the scripting host and the registries below.
    CServerResourceMgr& GetResourceMgr() { return *m_pResourceMgr; }
    // The scripting host with the reflected API every language sees.
    Tessera3D::CScripting& GetScripting() { return m_pResourceMgr->GetScripting(); }
    // The script registries: events, commands, key binds, timers and the XML interface.
    Tessera3D::EventHandlers::CEventHandlers& GetEventHandlers() { return m_pResourceMgr->GetEventHandlers(); }
    Tessera3D::CCommandHandlers& GetCommandHandlers() { return m_pResourceMgr->GetCommandHandlers(); }
    Tessera3D::CKeyBinds& GetKeyBinds() { return m_pResourceMgr->GetKeyBinds(); }
    Tessera3D::TimerHandlers::CTimerHandlers& GetTimerHandlers() { return m_pResourceMgr->GetTimerHandlers(); }
    Tessera3D::CXmlInterface& GetXmlInterface() { return m_pResourceMgr->GetXmlInterface(); }

protected:
    // The session handler admits clients and raises their events through the game's hooks below.
    friend class CSessionHandler;

    // Whether a message from an admitted client goes to its handler; the game holds clients back
    // until they have passed its own admission steps.
    virtual bool AcceptsMessage(const CNetMachine& client, uint32_t id) const { return true; }
    // Creates a client record; the game layer makes its own kind.
    virtual CNetMachine* NewMachine() { return new CNetMachine(&m_Machines); }
    // Called during admission, and when the client has finished loading.
    virtual void OnPlayerJoin(CNetMachine* pClient) {}
    virtual void OnPlayerJoined(CNetMachine* pClient) {}
    // Raises a script event; false when a handler cancelled it (only cancellable events can be).
    virtual bool TriggerEvent(const char* name, Tessera3D::CArgumentArray& arguments);
    // The game name a game id was registered under.
    virtual std::string GetGameName(int game) const { return std::string(); }
    // Takes a token of the client's bucket for the kind of message; false when it is to be dropped.
    bool WithinLimit(CNetMachine* pClient, CSessionHandler::eLimit limit) { return m_Sessions.WithinLimit(pClient, limit); }
    // Sends a message to the client, or to every client that was admitted when pClient is null.
    void SendTo(CNetMachine* pClient, const Tessera3D::Packet* pPacket);

    // The game layer's share of each iteration.
    virtual void ProcessFrame(double frameTime) {}
    // Replaces the element manager (before any element exists); it raises its events here.
    void SetManager(std::unique_ptr<CNetObjectMgr> pManager);
    // Looks a game name up in the games list; -1 when unknown.
    virtual int FindGame(const char* name) const { return -1; }
    // Runs a command through the command layer for the caller (null: no calling client) with the
    // right to use restricted commands or not; a command nobody handles goes to the unhandled handler.
    virtual void ExecuteCommand(const std::string& name, const std::string& arguments, CNetMachine* pClient,
                                bool privileged);

    CServerSettings m_Settings;

private:
    void ParseScriptLimits(CServerConfiguration& config);
    void ParseResourceBudgets(CServerConfiguration& config);
    void ParseConsoleVariables(CServerConfiguration& config);
    void ParseRules(CServerConfiguration& config);
    void ParseResources(CServerConfiguration& config);
    void SplitAndExecute(const std::string& text, bool fromConsole);
    // Rebuilds what queries are answered with, at most every SNAPSHOT_INTERVAL_MS.
    void RefreshQuerySnapshot();
    static constexpr uint32_t SNAPSHOT_INTERVAL_MS = 250;
    // While clients are connected: the streaming tick every streaminterval, the sync round every
    // syncinterval with the interval method.
    void ProcessReplication();
    // How long a loop iteration with clients may sleep: at most until the next round is due.
    int GetActiveSleep() const;
    // The script API of the registries and the host's own functions, in registration order.
    void RegisterScriptFunctions();
    void SendServerName(CNetMachine* pClient);

    // Declared first so it is destroyed last, after every client record that refers to it.
    std::unique_ptr<Tessera3D::CENetServer> m_pTransport;
    CNetMachines m_Machines;
    CMessageTable m_Messages;
    CSessionHandler m_Sessions{*this};
    // The element manager's events become the host's script events (made once the registries exist).
    std::unique_ptr<CElementEvents> m_pElementEvents;
    // Destroyed after the scripts and registries below, which may hold elements.
    std::unique_ptr<CNetObjectMgr> m_pManager;
    Tessera3D::CRoundSchedule m_StreamSchedule;
    Tessera3D::CRoundSchedule m_SyncSchedule;
    CBanList m_BanList;
    Tessera3D::CLockable m_SnapshotLock;
    CQuerySnapshot m_QuerySnapshot;
    uint64_t m_NextSnapshotTime = 0;
    // Under the snapshot lock (queries may arrive on the network thread): answers per sender address.
    CAddressBuckets<uint32_t> m_QueryBuckets;
    // Destroyed before the clients and the transport: timers and handlers may hold client objects.
    std::unique_ptr<CServerResourceMgr> m_pResourceMgr;
    // Native modules register into the host's tree; unloaded after the resources stop and before the
    // host that holds their entries goes.
    std::unique_ptr<Tessera3D::CModuleLoader> m_pModules;

    CVarSystem m_CVars;
    CRules m_Rules;
    Tessera3D::CStoredPassword m_Password;
    Tessera3D::CStoredPassword m_RconPassword;
    std::vector<std::string> m_ResourcesToStart;

    // Web services: stopped in the destructor in their shutdown order.
    std::unique_ptr<CHttpServer> m_pHttpServer;
    std::unique_ptr<CRConServer> m_pRConServer;
    std::unique_ptr<CMasterlistAnnouncer> m_pMasterlist;
    std::unique_ptr<CResourceAutoReload> m_pAutoReload;
    std::unique_ptr<Tessera3D::CHTTPMgr> m_pHTTPMgr = std::make_unique<Tessera3D::CHTTPMgr>();

    Tessera3D::CLockable m_ServerLock;
    std::atomic<bool> m_bQuit{false};
    std::shared_ptr<CConsoleInputShared> m_pConsole = std::make_shared<CConsoleInputShared>();
    std::unique_ptr<CConsoleInputThread> m_pInputThread;
    Tessera3D::FrameTimeInfo m_FrameTime;
};
