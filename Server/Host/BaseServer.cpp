/*
 * Runs the game host from construction to shutdown. The constructor wires up the transport,
 * resource manager, script VMs, element manager, command handlers, script functions and packet
 * handlers. ParseConfig and ApplyCommandLine fill m_Settings, and the Start methods bring up the
 * network, the HTTP and remote console servers, the listing and auto-reload. MainLoop does each
 * frame's work under m_ServerLock and runs the work and console lines that other threads queue on
 * m_pConsole. ProcessPacket admits only connect requests from unknown peers and dispatches the
 * rest through m_Messages, while query datagrams are answered from a rate-limited, periodically
 * rebuilt snapshot.
 */
#include "BaseServer.h"

#include "Game/ResourceAutoReload.h"

#include "CommandLine.h"
#include "Web/HttpServer.h"
#include "Web/RConServer.h"
#include "Web/ServerListing.h"
#include "ConsoleCommands.h"
#include "ServerConfiguration.h"

#include "Engine/ArgumentArray.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/TesseraHBF.h"
#include "Engine/TextReader.h"
#include "Engine/UnlimitedStream.h"
#include "JSScripting/JSScripting.h"
#include "LuaScripting/LuaScripting.h"
#include "SquirrelScripting/SquirrelScripting.h"
#include "Multiplayer/SessionMessages.h"
#include "Engine/BinaryWriter.h"
#include "Network/NetSocket.h"
#include "Sessions/QueryProtocol.h"
#include "Scripting/ResourceCommands.h"
#include "ServerFileSystem.h"
#include "Scripting/DumpDocumentation.h"
#include "Scripting/ServerEvents.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <thread>

using namespace Tessera3D;

namespace {

// Pairs a configuration keyword with its numeric setting value for LookUp.
struct NamedValue {
    const char* m_Name;
    int m_Value;
};

const NamedValue kSyncMethods[] = {{"none", SYNC_METHOD_NONE}, {"interval", SYNC_METHOD_INTERVAL}, {"replay", SYNC_METHOD_REPLAY}};
// Names for syncpacketpriority. ParseConfig falls back to 3, "low", on an unknown name.
const NamedValue kPriorities[] = {{"immediate", 0}, {"high", 1}, {"medium", 2}, {"low", 3}};

template <size_t N>
bool LookUp(const NamedValue (&table)[N], const char* text, int& value) {
    for (const NamedValue& entry : table) {
        if (strcasecmp(entry.m_Name, text) == 0) {
            value = entry.m_Value;
            return true;
        }
    }
    return false;
}

// Main-loop pauses with and without clients, in milliseconds; the idle one stays below the frame cap.
constexpr int ACTIVE_SLEEP_MS = 5, IDLE_SLEEP_MS = 50;
constexpr double DEFAULT_FRAME_CAP_MS = 62.5; // FrameTimeInfo::m_MaxFrameTime
// Checked at compile time, so raising the idle pause to the cap stops the build.
static_assert(IDLE_SLEEP_MS < DEFAULT_FRAME_CAP_MS, "an idle iteration must stay below the frame cap");

} // namespace

CBaseServer::CBaseServer()
    : m_pTransport(std::make_unique<CENetServer>(this)), m_pResourceMgr(std::make_unique<CServerResourceMgr>(this)) {
    // The language VMs, right after the scripting host exists; the host owns them from now on.
    GetScripting().AddVM(SCRIPTING_VM_LUA, new CLuaScripting(&GetScripting()));
    // Each VM is created with the scripting host it is added to.
    GetScripting().AddVM(SCRIPTING_VM_SPIDERMONKEY, new CJSScripting(&GetScripting()));
    GetScripting().AddVM(SCRIPTING_VM_SQUIRREL, new CSqScripting(&GetScripting()));
    m_pModules = std::make_unique<CModuleLoader>(&GetScripting());
    // The machine list sends through the transport created in the initialiser list.
    m_Machines.SetTransport(m_pTransport.get());
    m_pManager = std::make_unique<CNetObjectMgr>(&m_Machines);
    // Element operations ask the resource manager whether the caller is privileged. SetManager
    // installs the same check on a replacement manager.
    m_pManager->SetPrivilegeCheck([this](CBaseObject* pCaller) { return GetResourceMgr().IsPrivilegedCaller(pCaller); });
    m_pElementEvents = std::make_unique<CElementEvents>(GetEventHandlers());
    // Element events go through CElementEvents, which is built on the shared event handler
    // registry.
    m_pManager->SetEvents(m_pElementEvents.get());

    // The resource manager declared its events; the host's own follow.
    DeclareEvents(GetEventHandlers(), GetHostEventDeclarations());
    DeclareEvents(GetEventHandlers(), CElementEvents::GetDeclarations());
    CCommandHandlers& commands = GetCommandHandlers();
    // Command handlers and key binds are given the issuing client.
    commands.SetPassClient(true);
    GetKeyBinds().SetPassClient(true);
    commands.AddCommandHandler(std::make_unique<CSayCommandHandler>(this), "say");
    commands.AddCommandHandler(std::make_unique<CExitCommandHandler>(this), "quit");
    // "quit" and "exit" each get their own handler instance of the same class.
    commands.AddCommandHandler(std::make_unique<CExitCommandHandler>(this), "exit");
    AddResourceCommands(commands, m_pResourceMgr.get());
    // Commands that no handler claims go to CUnhandledCommandHandler2.
    commands.SetUnhandledHandler(std::make_unique<CUnhandledCommandHandler2>());
    commands.AddCommandHandler(std::make_unique<CDumpDocumentationCommandHandler>(&GetScripting(), &GetEventHandlers(), &commands),
                               "dumpdoc");
    RegisterScriptFunctions();

    // Session messages go into the same table that ProcessPacket looks up. The three replication
    // handlers below each capture their own id and read m_pManager only when a packet arrives.
    m_Sessions.RegisterMessages(m_Messages);
    // Replication messages go to whichever element manager is current.
    for (uint32_t id : {PACKET_ELEMENT_SYNC, PACKET_ELEMENT_DELETE, PACKET_REQUEST_SYNCER})
        m_Messages.Add(id, [this, id](CNetMachine* pClient, Stream* pStream) { m_pManager->ProcessPacket(pClient, id, pStream); });
    m_pMasterlist = std::make_unique<CMasterlistAnnouncer>(this);
}

CBaseServer::~CBaseServer() {
    // The watcher's thread posts: it ends before the queue is cleared.
    m_pAutoReload.reset();
    // No worker may post once the queue below is cleared.
    m_Sessions.StopWorkers();
    // Console input not yet taken is discarded before the queue is cleared.
    DiscardConsoleInput();
    // The queue is shared with the input thread and may outlive the server; posted work may hold its objects.
    m_pConsole->m_Work.Clear();
    // The input thread is detached only after the queue it shares has been emptied.
    DetachInputThread();
    m_pMasterlist.reset();
    m_pRConServer.reset();
    // The listing, remote console and HTTP server stop before any transfers or resources go.
    m_pHttpServer.reset();
    // Transfers hold script functions: they go (without their completions) before the scripts do; the
    // manager itself stays, as the resources' stop below still asks it for their transfers.
    m_pHTTPMgr->Clear();
    // Resources stop, and what scripts installed goes, before the clients it may refer to.
    m_pResourceMgr->ClearAllResources();
    // Modules unload only after every resource has stopped.
    m_pModules->Unload();
    GetTimerHandlers().RemoveTimers();
    GetKeyBinds().UnbindAllKeys(nullptr);
    GetEventHandlers().RemoveHandlers(nullptr);
    // Clients are released after scripts, timers, binds and handlers are gone, and before the
    // transport that carries them is reset.
    m_Machines.ReleaseAll();
    // Elements still held are destroyed with the manager, after the event registry is gone.
    m_pManager->SetEvents(nullptr);
    // The transport goes last, after every machine using it was released.
    m_pTransport.reset();
}

// Returns false at the first fatal setting. Settings read before that point stay applied.
bool CBaseServer::ParseConfig(CServerConfiguration& config) {
    CServerSettings& s = m_Settings;

    // The log file comes first, so every later message of the parse reaches it.
    s.m_LogPath = config.GetShortText("logpath", "");
    s.m_LogTimeStamp = TruncateShortText(config.GetElementTextOr("logtimestamp", CFileLog::DEFAULT_TIME_FORMAT));
    Context* pContext = GGlobal.m_pContext;
    if (pContext) {
        pContext->GetFileLog().SetTimeFormat(s.m_LogTimeStamp.c_str());
        // A log file opens only for a non-empty logpath. Without a run context, neither the time
        // format nor the file is set.
        if (!s.m_LogPath.empty()) pContext->OpenLogFile(s.m_LogPath.c_str());
    }

    s.m_BindIP = config.GetShortText("bindip", "");
    s.m_ServerName = config.GetShortText("servername", "");
    s.m_GameMode = config.GetShortText("gamemode", "");
    s.m_ServerListingURL = config.GetShortText("serverlistingurl", DEFAULT_SERVER_LISTING_HOST);
    s.m_bServerBrowser = config.GetBoolValue("serverbrowser", false);

    // The accepted range is 1 to 127. A value of 0 fails with the first message, and 128 or -1
    // with the second.
    s.m_MaxPlayers = config.GetIntValue("maxplayers", 32);
    if (s.m_MaxPlayers == 0) {
        LogError("The max players should at least be 1!");
        return false;
    }
    if (s.m_MaxPlayers > 127 || s.m_MaxPlayers < 0) {
        LogError("The max players should not be set to anything more than 127!");
        return false;
    }
    s.m_bServerQuery = config.GetBoolValue("serverquery", true);

    s.m_Port = config.GetUInt16Value("port", 22000);
    s.m_HttpPort = config.GetUInt16Value("httpport", 22000);
    s.m_HttpURL = config.GetTextValue("httpurl", "");
    s.m_RconPort = config.GetUInt16Value("rconport", 23000);
    s.m_bHttpServer = config.GetBoolValue("httpserver", true);
    s.m_bAutoReload = config.GetBoolValue("autoreload", false);
    s.m_bRcon = config.GetBoolValue("rcon", false);
    // The port clash check and the rcon password apply only when rcon is on. With rcon off, both
    // ports may be equal.
    if (s.m_bRcon) {
        if (s.m_RconPort == s.m_HttpPort) {
            LogError("The rconport and httpport cannot match!");
            return false;
        }
        m_RconPassword.Set(config.GetTextValue("rconpassword", "").c_str());
    }

    s.m_SyncInterval = config.GetUInt16Value("syncinterval", 30);
    s.m_WaitEventTimeout = config.GetIntValue("waiteventtimeout", 5);
    // An absent syncmethod keeps the current value, and an unknown one is logged and replaced by
    // interval.
    if (const char* method = config.GetText("syncmethod")) {
        if (!LookUp(kSyncMethods, method, s.m_SyncMethod)) {
            LogError("Invalid syncmethod specified, using interval!");
            s.m_SyncMethod = SYNC_METHOD_INTERVAL;
        }
    }
    // An absent syncpacketpriority likewise keeps the current value, and an unknown name falls
    // back to 3.
    if (const char* priority = config.GetText("syncpacketpriority")) {
        if (!LookUp(kPriorities, priority, s.m_SyncPacketPriority)) {
            LogError("Invalid syncpriority specified, using low!");
            s.m_SyncPacketPriority = 3;
        }
    }
    // The flags are rebuilt from zero, so no flag survives from an earlier parse.
    s.m_SyncPacketFlags = 0;
    if (config.GetBoolValue("syncpacketreliable", false)) s.m_SyncPacketFlags |= PACKET_FLAGS_RELIABLE;
    if (config.GetBoolValue("syncpacketunsequenced", false)) s.m_SyncPacketFlags |= PACKET_FLAGS_UNSEQUENCED;
    s.m_bDuplicateNames = config.GetBoolValue("duplicatenames", false);
    s.m_bMultithreaded = config.GetBoolValue("multithreaded", true);
    if (const char* version = config.GetText("minclientversion")) {
        // Parts that do not parse keep their defaults.
        sscanf(version, "%d.%d.%d.%d", &s.m_MinClientVersion[0], &s.m_MinClientVersion[1], &s.m_MinClientVersion[2],
               &s.m_MinClientVersion[3]);
    }

    // Read unconditionally, with an empty text when the key is missing.
    m_Password.Set(config.GetTextValue("password", "").c_str());
    s.m_Limits.Parse(config);
    ParseScriptLimits(config);
    ParseResourceBudgets(config);
    // Modules register before any language defines its classes, so they are part of the API scripts see.
    m_pModules->Load(config.FindElement("modules"));

    // Classes are defined after the modules load and before any resource is looked at. A failure
    // here fails the parse.
    if (!GetScripting().DefineClasses()) {
        LogError("Unable to define all classes");
        return false;
    }
    // Resources are refreshed before ParseResources so that FindResourceByName finds them when the
    // privileged attribute is applied.
    m_pResourceMgr->RefreshResources(false);
    ParseResources(config);
    ParseConsoleVariables(config);
    ParseRules(config);

    s.m_GameName = config.GetTextValue("game", "gta:iii");
    s.m_Game = FindGame(s.m_GameName.c_str());
    // The configured game is the only accepted one.
    s.m_AcceptedGames.assign(1, s.m_Game);

    s.m_StreamInDistance = config.GetFloatValue("streamindistance", 100.0f);
    s.m_StreamOutDistance = config.GetFloatValue("streamoutdistance", 200.0f);
    s.m_StreamInterval = config.GetUInt16Value("streaminterval", 1000);
    // 500 and 5000 pass, while 499 or 5001 fail the parse.
    if (s.m_StreamInterval < 500 || s.m_StreamInterval > 5000) {
        LogError("The streaminterval must be greater than or equal to 500 and less than or equal to 5000!");
        return false;
    }
    return true;
}

void CBaseServer::ParseResources(CServerConfiguration& config) {
    CElementChunk* pResources = config.FindElement("resources");
    if (!pResources) return;
    // From the first <resource>, every following element counts, whatever its name.
    for (CElementChunk* pResource = pResources->FindElement("resource"); pResource;
         pResource = pResource->GetNextElement()) {
        const char* name = pResource->Attribute("src");
        if (!name) continue;
        CResource* pKnown = m_pResourceMgr->FindResourceByName(name);
        // The privileged attribute is applied only to resources the manager already knows, but the
        // name is queued for start either way.
        if (const char* privileged = pKnown ? pResource->Attribute("privileged") : nullptr)
            pKnown->SetPrivileged(CServerConfiguration::ParseBool(privileged, false));
        // Names are queued in file order, duplicates included.
        m_ResourcesToStart.emplace_back(name);
    }
}

void CBaseServer::ParseScriptLimits(CServerConfiguration& config) {
    // Milliseconds one script call may run; 0 switches the limit off.
    const int limit = config.GetIntValue("scripttimelimit", CScripting::DEFAULT_SCRIPT_TIME_LIMIT);
    // A negative value falls back to the default instead of being cast to an unsigned limit.
    GetScripting().SetScriptTimeLimit(limit < 0 ? CScripting::DEFAULT_SCRIPT_TIME_LIMIT : static_cast<uint32_t>(limit));
    // Megabytes of script memory one resource may hold in each language; 0 switches the budget off.
    const int memory = config.GetIntValue("scriptmemorylimit", static_cast<int>(CScripting::DEFAULT_SCRIPT_MEMORY_LIMIT_MB));
    const size_t megabytes = memory < 0 ? CScripting::DEFAULT_SCRIPT_MEMORY_LIMIT_MB : static_cast<size_t>(memory);
    // Megabytes are turned into bytes, so 64 becomes 67108864.
    GetScripting().SetScriptMemoryLimit(megabytes * 1024 * 1024);
}

void CBaseServer::ParseResourceBudgets(CServerConfiguration& config) {
    // What one resource may take from the tables every resource shares; a negative value keeps the
    // default, 0 switches a budget off.
    auto count = [&config](const char* key, size_t fallback) {
        const int value = config.GetIntValue(key, static_cast<int>(fallback));
        // For example, -1 yields the fallback, 0 yields 0 and 10 yields 10.
        return value < 0 ? fallback : static_cast<size_t>(value);
    };
    GetResourceMgr().GetTimerHandlers().GetResourceShare().SetLimit(
        count("resourcetimers", TimerHandlers::DEFAULT_RESOURCE_TIMERS));
    m_pHTTPMgr->GetResourceShare().SetLimit(count("resourcehttprequests", CHTTPMgr::DEFAULT_RESOURCE_REQUESTS));
    m_pHTTPMgr->SetTimeout(static_cast<uint32_t>(count("httptimeout", CHTTPMgr::DEFAULT_TIMEOUT_SECONDS)));
    // One "resourcehandlers" value limits event, command, key-bind and network handlers alike.
    const size_t handlers = count("resourcehandlers", DEFAULT_RESOURCE_HANDLERS);
    GetResourceMgr().GetEventHandlers().GetResourceShare().SetLimit(handlers);
    GetResourceMgr().GetEventHandlers().GetTypeShare().SetLimit(count("resourceeventtypes", DEFAULT_RESOURCE_EVENT_TYPES));
    GetResourceMgr().GetCommandHandlers().GetResourceShare().SetLimit(handlers);
    GetResourceMgr().GetKeyBinds().GetResourceShare().SetLimit(handlers);
    GetResourceMgr().GetNetworkHandlers().GetResourceShare().SetLimit(handlers);
    // Skipped when there is no element manager.
    if (m_pManager)
        m_pManager->GetResourceShare().SetLimit(count("resourceelements", CNetObjectMgr::DEFAULT_RESOURCE_ELEMENTS));
    const size_t diskMegabytes = count("resourcedisklimit", CResourceMgr::DEFAULT_DISK_LIMIT_MB);
    // Widened to 64 bits before multiplying, so 8192 MB gives 8589934592 bytes.
    GetResourceMgr().SetDiskLimit(static_cast<uint64_t>(diskMegabytes) * 1024 * 1024);
}

void CBaseServer::ParseConsoleVariables(CServerConfiguration& config) {
    // GetNextSameNameElement walks only <cvar> elements, unlike the resource loop, which takes
    // every following element.
    for (CElementChunk* pVar = config.FindElement("cvar"); pVar; pVar = pVar->GetNextSameNameElement()) {
        const char* name = pVar->Attribute("name");
        if (!name) {
            LogError("CVar in config without name attribute!");
            continue;
        }
        const char* value = pVar->Attribute("value");
        if (!value) {
            LogError("CVar %s in config without value attribute!", name);
            continue;
        }
        // CVars from the configuration are read-only, and setCVar refuses to overwrite them.
        m_CVars.Set(name, value).m_bReadOnly = true;
    }
}

void CBaseServer::ParseRules(CServerConfiguration& config) {
    // A missing name or value logs an error and skips only that rule.
    for (CElementChunk* pRule = config.FindElement("rule"); pRule; pRule = pRule->GetNextSameNameElement()) {
        const char* name = pRule->Attribute("name");
        if (!name) {
            LogError("Rule in config without name attribute!");
            continue;
        }
        const char* value = pRule->Attribute("value");
        if (!value) {
            LogError("Rule %s in config without value attribute!", name);
            continue;
        }
        m_Rules.SetRule(name, value);
    }
}

void CBaseServer::ApplyCommandLine(const CCommandLineOptions& options) {
    // Only options flagged as given override. The others keep their configured values.
    if (options.m_bPortGiven) m_Settings.m_Port = static_cast<uint16_t>(options.m_Port);
    if (options.m_bHttpPortGiven) m_Settings.m_HttpPort = static_cast<uint16_t>(options.m_HttpPort);
    if (options.m_bRconPortGiven) m_Settings.m_RconPort = static_cast<uint16_t>(options.m_RconPort);
    if (options.m_bMaxPlayersGiven) m_Settings.m_MaxPlayers = options.m_MaxPlayers;
    if (options.m_bBindIPGiven) m_Settings.m_BindIP = TruncateShortText(options.m_BindIP);
    if (options.m_bMultithreadedGiven) m_Settings.m_bMultithreaded = options.m_bMultithreaded;
}

void CBaseServer::InitialiseFrameClock() {
    m_FrameTime = FrameTimeInfo();
    // The clock restarts from the current performance counter, so the first frame counts no
    // earlier time.
    m_FrameTime.Start(OS::GetPerformanceCounter());
}

bool CBaseServer::StartNetwork() {
    // The per-address connection limit is set before Initialise opens the port.
    m_pTransport->SetMaxPeersPerAddress(m_Settings.m_Limits.m_MaxConnectionsPerAddress);
    return m_pTransport->Initialise(m_Settings.m_Port, m_Settings.m_BindIP.c_str(), m_Settings.m_bMultithreaded);
}

void CBaseServer::CreateConsoleClient() {
    // The console is a machine record in the console slot, marked as administrator and console,
    // and it becomes the local index.
    Strong<CNetMachine> pConsole = Strong<CNetMachine>::Adopt(NewMachine());
    pConsole->m_GameName = GetGameName(m_Settings.m_Game);
    pConsole->m_Game = static_cast<uint8_t>(m_Settings.m_Game);
    pConsole->m_bAdministrator = true;
    pConsole->m_bConsole = true;
    pConsole->m_Name = "Console";
    m_Machines.Set(CNetMachines::CONSOLE_INDEX, pConsole.Get());
    m_Machines.SetLocalIndex(CNetMachines::CONSOLE_INDEX);
}

bool CBaseServer::StartHttpServer() {
    // An existing HTTP server object is reused, and only its start is repeated.
    if (!m_pHttpServer) m_pHttpServer = std::make_unique<CHttpServer>();
    return m_pHttpServer->StartServer(m_Settings.m_BindIP, m_Settings.m_HttpPort, FindServerFolderPath("htdocs"));
}

bool CBaseServer::StartRConServer() {
    // Login answers come back from the password worker through the main loop's queue.
    m_pRConServer = std::make_unique<CRConServer>(
        GetCommandHandlers(), [this] { return static_cast<CBaseObject*>(GetConsoleClient()); }, m_RconPassword,
        [this](std::function<void()> work) { Post(std::move(work)); });
    // On failure the object is destroyed, so a null m_pRConServer means no remote console and
    // MainLoop skips it.
    if (m_pRConServer->StartServer(m_Settings.m_RconPort, FindServerFolderPath("htdocs"))) return true;
    m_pRConServer.reset();
    return false;
}

bool CBaseServer::StartMasterlist() { return m_pMasterlist->Start(); }

bool CBaseServer::StartAutoReload() {
    m_pAutoReload = std::make_unique<CResourceAutoReload>(*m_pResourceMgr, [this](std::function<void()> work) { Post(std::move(work)); });
    // A failed start likewise leaves no watcher behind for the destructor to stop.
    if (m_pAutoReload->Start(FindServerFolderPath("resources"))) return true;
    m_pAutoReload.reset();
    return false;
}

void CBaseServer::RequestQuit() {
    m_bQuit = true;
    // The quit event is signalled as well as the flag being raised.
    m_pConsole->m_QuitEvent.Signal();
}

void CBaseServer::Post(std::function<void()> work) {
    // Empty functions are dropped here, so the pump never calls an empty std::function.
    if (work) m_pConsole->m_Work.Push(std::move(work));
}

size_t CBaseServer::RunPostedWork() {
    return m_pConsole->m_Work.Pump([](std::function<void()>& work) { work(); });
}

void CBaseServer::MainLoop() {
    const uint64_t frequency = OS::GetPerformanceFrequency();
    CSyncDelivery delivery;
    // Sync method, priority and flags are read once when the loop starts. Later changes to the
    // settings do not reach the manager.
    delivery.m_Method = static_cast<eNetSyncMethod>(m_Settings.m_SyncMethod);
    delivery.m_Priority = static_cast<ePacketPriority>(m_Settings.m_SyncPacketPriority);
    delivery.m_Flags = m_Settings.m_SyncPacketFlags;
    m_pManager->SetSyncDelivery(delivery);
    for (;;) {
        // Everything up to the unlock runs under the server lock.
        m_ServerLock.Lock();
        const double frameTime = m_FrameTime.Update(OS::GetPerformanceCounter(), frequency);
        GetTimerHandlers().Process(frameTime);
        m_pHTTPMgr->Process();
        // Work posted by other threads; what it posts in turn runs in the next iteration.
        RunPostedWork();
        if (m_pRConServer) m_pRConServer->Process();

        // The quit check follows timers, transfers and posted work, so a quit they request ends
        // the loop in the same iteration. The lock is released before breaking.
        if (IsQuitting()) {
            m_ServerLock.Unlock();
            break;
        }

        m_pTransport->Update();
        if (m_Settings.m_bServerBrowser) m_pMasterlist->Process(frameTime);
        // Silent peers are dropped and held requests released on every iteration, with or without
        // clients.
        m_Sessions.DropSilentPeers();
        m_Sessions.ReleaseHeldRequests();
        // Streaming and interval sync run only while a client is connected.
        if (GetConnectedClientCount() > 0) ProcessReplication();

        ProcessFrame(frameTime);
        // The snapshot is rebuilt under the server lock, with the snapshot lock taken inside it.
        RefreshQuerySnapshot();
        m_ServerLock.Unlock();

        // Each line changes server state like any other work, so it runs under the server lock too (taken
        // only after the queue has handed the lines over, never the other way round).
        m_pConsole->m_Lines.Pump([this](const std::string& line) {
            CScopedLock lock(m_ServerLock);
            RunConsoleLine(line);
        });

        // Lines typed on the console and posted work wake the loop early; otherwise it paces itself. An idle server
        // sleeps less than the longest frame the clock counts, so script timers (and the listing's
        // retry delay) keep real time while nobody is connected; the cap still keeps a real stall from
        // turning into a burst of catch-up.
        // With clients the loop wakes for the next replication round rather than after it.
        const int sleepMs = GetConnectedClientCount() > 0 ? GetActiveSleep() : IDLE_SLEEP_MS;
        // A wake before the timeout resets the event so the next wait blocks again. A timeout
        // needs no reset.
        if (m_pConsole->m_WakeEvent.Wait(sleepMs)) m_pConsole->m_WakeEvent.Reset();
    }
}

void CBaseServer::ProcessReplication() {
    const uint64_t now = OS::GetMillisecondsSinceStart();
    // m_StreamInterval is in milliseconds, and ParseConfig holds it within 500 to 5000.
    if (m_StreamSchedule.Due(now, m_Settings.m_StreamInterval)) m_pManager->ProcessStreaming();
    // Interval sync runs only with the interval method; any other method sends nothing here.
    if (m_Settings.m_SyncMethod == SYNC_METHOD_INTERVAL && m_SyncSchedule.Due(now, m_Settings.m_SyncInterval))
        m_pManager->ProcessSyncInterval();
}

int CBaseServer::GetActiveSleep() const {
    const uint64_t now = OS::GetMillisecondsSinceStart();
    // Never more than ACTIVE_SLEEP_MS. With a stream wait of 2 ms and a sync wait of 10 ms, the
    // loop sleeps 2 ms.
    uint64_t wait = std::min<uint64_t>(ACTIVE_SLEEP_MS, m_StreamSchedule.GetWait(now));
    if (m_Settings.m_SyncMethod == SYNC_METHOD_INTERVAL) wait = std::min(wait, m_SyncSchedule.GetWait(now));
    return static_cast<int>(wait);
}

void CBaseServer::SetManager(std::unique_ptr<CNetObjectMgr> pManager) {
    // A null manager is ignored and the current one stays.
    if (!pManager) return;
    pManager->SetEvents(m_pElementEvents.get());
    pManager->SetPrivilegeCheck([this](CBaseObject* pCaller) { return GetResourceMgr().IsPrivilegedCaller(pCaller); });
    m_pManager = std::move(pManager);
    // Events and the privilege check are installed before the swap, and then the machine list
    // points at the new manager.
    m_Machines.SetRegistry(m_pManager.get());
}

bool CBaseServer::StartInputThread() {
    // A second start while a thread exists returns false without starting another.
    if (m_pInputThread) return false;
    // The thread shares m_pConsole, the object whose queues the main loop pumps.
    m_pInputThread = std::make_unique<CConsoleInputThread>(m_pConsole);
    if (m_pInputThread->Start()) return true;
    m_pInputThread.reset();
    return false;
}

void CBaseServer::DetachInputThread() { m_pInputThread.reset(); }

void CBaseServer::QueueConsoleLine(const std::string& line) { m_pConsole->m_Lines.Push(line); }

void CBaseServer::RunConsoleLine(const std::string& line) {
    // Empty lines and lines longer than MAX_COMMAND_LINE_LENGTH are ignored without a message.
    if (line.empty() || line.size() > MAX_COMMAND_LINE_LENGTH) return;
    SplitAndExecute(line, true);
}

void CBaseServer::RunConsoleCommandEntry(const std::string& line) {
    if (line.empty() || line.size() > MAX_COMMAND_LINE_LENGTH) return;
    // Entries replayed from the command-line file go to ConsoleCommand with no client, not through
    // SplitAndExecute.
    GetCommandHandlers().ConsoleCommand(line.c_str(), nullptr, true);
}

void CBaseServer::SplitAndExecute(const std::string& text, bool fromConsole) {
    // "say hello there\r\n" splits into the name "say" and the arguments "hello there". "stop\r\n"
    // has no blank, so the name is cut at the \r and the arguments stay empty.
    const size_t blank = text.find(' ');
    std::string name = text.substr(0, blank);
    name = name.substr(0, name.find_first_of("\r\n"));
    std::string arguments = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    while (!arguments.empty() && (arguments.back() == '\n' || arguments.back() == '\r')) arguments.pop_back();
    // Arguments of 256 or more characters are dropped whole, and the command still runs with none.
    if (arguments.size() >= 256) arguments.clear();
    if (name.empty()) return;
    // Console lines run as the console client and other text with no client; both are privileged.
    ExecuteCommand(name, arguments, fromConsole ? GetConsoleClient() : nullptr, true);
}

void CBaseServer::ExecuteCommand(const std::string& name, const std::string& arguments, CNetMachine* pClient,
                                 bool privileged) {
    // The argument text is passed twice, as the arguments and as the last parameter.
    GetCommandHandlers().Execute(name.c_str(), arguments.c_str(), pClient, privileged, arguments.c_str());
}

bool CBaseServer::TriggerEvent(const char* name, CArgumentArray& arguments) {
    // Returns the negation of Trigger's result.
    return !GetEventHandlers().Trigger(name, arguments);
}

void CBaseServer::TriggerServerStart() {
    CArgumentArray arguments;
    // OnServerStart is raised with no arguments, and its result is not used.
    TriggerEvent("OnServerStart", arguments);
}

void CBaseServer::ReplayCommandLineFile() {
    Context* pContext = GGlobal.m_pContext;
    if (!pContext || !pContext->GetFileSystem()) return;
    Strong<Stream> pFile = pContext->GetFileSystem()->Open("/commandline.txt", false);
    if (!pFile) return;
    CTextReader reader(pFile.Get());
    // Each line of /commandline.txt runs through RunConsoleCommandEntry, so the same empty and
    // length limits apply.
    ReadCommandLines(reader, [this](const std::string& line) { RunConsoleCommandEntry(line); });
}

// ---------------------------------------------------------------------------------------------
// Player sessions

bool CBaseServer::GetAddressText(NetPeer* pPeer, std::string& text) {
    CIPAddress address;
    char buffer[64];
    // False when the transport has no address for the peer or the text does not fit in 64 bytes.
    if (!m_pTransport->GetIPAddress(pPeer, address) || !address.ToString(buffer, sizeof(buffer))) return false;
    text = buffer;
    return true;
}

bool CBaseServer::OnPlayerConnect(NetPeer* pPeer) { return m_Sessions.OnPeerConnect(pPeer); }

void CBaseServer::OnPlayerDisconnect(NetPeer* pPeer, uint32_t reason) { m_Sessions.OnPeerDisconnect(pPeer, reason); }

bool CBaseServer::ProcessPacket(NetPeer* pPeer, uint32_t id, Stream* pStream) {
    CNetMachine* pClient = m_Machines.GetMachineFromPeer(pPeer);
    if (!pClient) {
        // A peer without a client record may only send a connect request; anything else is
        // reported as unhandled.
        if (id != PACKET_CONNECT_REQUEST) return false;
        m_Sessions.HandleConnectRequest(pPeer, pStream);
        return true;
    }
    if (!AcceptsMessage(*pClient, id)) return true; // dropped, as the game's admission steps want
    const CMessageTable::Handler* pHandler = m_Messages.Find(id);
    // An admitted message id without a handler is reported as unhandled.
    if (!pHandler) return false;
    Strong<CNetMachine> pKeep = pClient; // a handler may let the client go
    (*pHandler)(pClient, pStream);
    return true;
}

void CBaseServer::UserChat(CNetMachine* pClient, const std::string& text) { m_Sessions.UserChat(pClient, text); }

void CBaseServer::SendTo(CNetMachine* pClient, const Packet* pPacket) {
    // A null packet from a failed BuildMessage is ignored, so callers pass BuildMessage's result
    // directly.
    if (!pPacket) return;
    if (pClient) pClient->SendPacket(pPacket);
    else m_Machines.SendToAll(pPacket); // only peers with a client record: others have not been admitted
}

void CBaseServer::SendChat(CNetMachine* pClient, const std::string& text, uint32_t chatType) {
    CChatToClient chat;
    // Script messages pass their colour as this chat type.
    chat.m_ChatType = chatType;
    chat.m_Text = text;
    SendTo(pClient, BuildMessage(chat).Get());
}

void CBaseServer::SendChatExcept(CNetMachine* pExcluded, const std::string& text, uint32_t chatType) {
    CChatToClient chat;
    chat.m_ChatType = chatType;
    chat.m_Text = text;
    // Nothing is sent when the message cannot be built.
    if (auto pPacket = BuildMessage(chat)) m_Machines.SendToAllExcept(pExcluded, pPacket.Get());
}

void CBaseServer::SendGameMode(CNetMachine* pClient) {
    CGameModeMessage mode;
    mode.m_Text = m_Settings.m_GameMode;
    SendTo(pClient, BuildMessage(mode).Get());
}

void CBaseServer::SendServerName(CNetMachine* pClient) {
    CServerNameMessage name;
    name.m_Text = m_Settings.m_ServerName;
    SendTo(pClient, BuildMessage(name).Get());
}

void CBaseServer::SendCVars(CNetMachine* pClient) {
    CCVarsMessage message;
    // Every cvar is sent, read-only or not, in one message.
    for (const auto& entry : m_CVars.GetAll()) message.m_Vars.emplace_back(entry.second.m_Name, entry.second.m_Value);
    SendTo(pClient, BuildMessage(message).Get());
}

// ---------------------------------------------------------------------------------------------
// Query protocol

void CBaseServer::RefreshQuerySnapshot() {
    // Browsers poll every few seconds: four rebuilds a second keep answers current without rebuilding
    // the lists on every loop iteration.
    const uint64_t now = OS::GetMillisecondsSinceStart();
    // Rebuilt at most once per SNAPSHOT_INTERVAL_MS, and calls in between return at once.
    if (now < m_NextSnapshotTime) return;
    m_NextSnapshotTime = now + SNAPSHOT_INTERVAL_MS;
    // At most 255 characters survive, so a 300-character name keeps its first 255.
    auto cut = [](const std::string& text) { return text.substr(0, 255); };
    CScopedLock lock(m_SnapshotLock);
    CQuerySnapshot& s = m_QuerySnapshot;
    s.m_Game = static_cast<uint8_t>(m_Settings.m_Game);
    s.m_bPassword = m_Password.IsSet();
    s.m_ServerName = cut(m_Settings.m_ServerName);
    s.m_GameMode = cut(m_Settings.m_GameMode);
    // The player count and the maximum are stored as single bytes.
    s.m_Players = static_cast<uint8_t>(GetConnectedClientCount());
    s.m_MaxPlayers = static_cast<uint8_t>(m_Settings.m_MaxPlayers);
    s.m_PlayerEntries.clear();
    m_Machines.ForEach([&](const CNetMachine& machine) {
        // The console machine is left out of the player list.
        if (!machine.m_bConsole) s.m_PlayerEntries.emplace_back(static_cast<uint8_t>(machine.m_Index), cut(machine.m_Name));
    });
    s.m_Rules.clear();
    for (const auto& rule : m_Rules.GetRules()) s.m_Rules.emplace_back(cut(rule.first), cut(rule.second));
}

CQuerySnapshot CBaseServer::GetQuerySnapshot() {
    CScopedLock lock(m_SnapshotLock);
    // A copy is returned, so callers read it without holding the snapshot lock.
    return m_QuerySnapshot;
}

bool CBaseServer::ReceiveDatagram(INetSocket* pSocket) {
    size_t size = 0;
    const uint8_t* pData = pSocket->GetData(size);
    // Anything that is not a query datagram is left for other handling by returning false.
    if (!pData || !IsQueryDatagram(pData, size)) return false;
    CUnlimitedStream answer;
    bool answered;
    {
        CScopedLock lock(m_SnapshotLock);
        // An answer is larger than its request: past the sender's bucket nothing is answered, so the
        // server cannot be used to flood an address that a forged request names.
        const uint64_t now = OS::GetMillisecondsSinceStart();
        const uint32_t rate = m_Settings.m_Limits.m_QueriesPerSecond;
        // Buckets are kept per sender address, and the allowed rate is m_QueriesPerSecond from the
        // limits.
        CTokenBucket& bucket = m_QueryBuckets.Get(pSocket->GetSenderAddress(), now);
        if (!bucket.Take(rate, now)) {
            // ShouldLog keeps a sustained flood from logging every dropped request.
            if (bucket.ShouldLog(now)) {
                CIPAddress address;
                address.m_Family = CIPAddress::FAMILY_IPV4;
                address.m_IPv4 = pSocket->GetSenderAddress();
                char text[64] = "";
                address.ToString(text, sizeof(text));
                LogWarn("FLOOD: %s exceeded the query limit of %u per second; not answering the excess", text, rate);
            }
            return true; // ours, and dropped
        }
        // The answer is written under the snapshot lock but sent after the lock is released.
        answered = WriteQueryAnswer(pData, size, m_QuerySnapshot, answer);
    }
    if (answered) pSocket->Send(&answer);
    return true;
}
