/*
 * Runs the server's start-up in a fixed order and returns false at the first failure that stops
 * it: configuration, command-line overrides, the game network, then RCon and HTTP when they are
 * enabled. Resources start only after the network listens and the console client exists.
 * TriggerServerStart, the command-line file and the input thread follow the resources.
 */
#include "ServerStartup.h"

#include "CommandLine.h"
#include "Game/GTAServer.h"
#include "ServerConfiguration.h"

#include "Engine/Context.h"

#include <string>
#include <vector>

using namespace Tessera3D;

bool StartServer(CGTAServer& server, CServerConfiguration& config, const CCommandLineOptions& options) {
    if (!server.ParseConfig(config)) return false;
    // Command-line options are applied after the configuration, so they override its values.
    server.ApplyCommandLine(options);

    Log("Server is starting...");
    Log(server.GetSettings().m_bMultithreaded ? "Multithreading: enabled" : "Multithreading: disabled");
    server.InitialiseFrameClock();

    if (!server.StartNetwork()) {
        LogError("Failed to start the server!");
        return false;
    }
    Log("Server is now listening on port %hu max players %d...", server.GetSettings().m_Port,
        server.GetSettings().m_MaxPlayers);

    if (server.GetSettings().m_bRcon && !server.StartRConServer()) {
        LogError("Failed to start the RCon server!");
        return false;
    }
    if (server.GetSettings().m_bHttpServer && !server.StartHttpServer()) {
        LogError("Failed to start the HTTP server!");
        return false;
    }

    server.CreateConsoleClient();

    // Watching first: a file saved while the resources start is seen. What it reports runs on the main loop.
    // Without the watcher the server runs on; saves then need a restart by hand.
    if (server.GetSettings().m_bAutoReload && server.StartAutoReload()) Log("Reloading resources when their files are saved");

    Log("Starting resources...");
    std::vector<std::string>& resources = server.GetResourcesToStart();
    int started = 0, failed = 0;
    // Each name counts once. A resource already running counts as started without a second Start,
    // and a missing or failing one counts as failed: three names with one missing log "2/3
    // Resources loaded, 1 failed" as a warning.
    for (const std::string& name : resources) {
        CResource* pResource = server.GetResourceMgr().FindResourceByName(name.c_str());
        if (!pResource) {
            LogError("Error loading resource %s: resource not found!", name.c_str());
            ++failed;
        } else if (!pResource->IsStarted() && !pResource->Start()) {
            LogError("Error loading resource %s!", name.c_str());
            ++failed;
        } else {
            ++started;
        }
    }
    LogMessage(failed ? LOGTYPE_WARN : LOGTYPE_INFO, "%i/%i Resources loaded, %i failed", started,
               static_cast<int>(resources.size()), failed);
    // The list is emptied once it has been used.
    resources.clear();

    server.TriggerServerStart();
    server.ReplayCommandLineFile();
    if (options.m_bDumpDoc) server.RunConsoleCommandEntry("/dumpdoc");
    if (!options.m_bNoInput) server.StartInputThread();
    return true;
}
