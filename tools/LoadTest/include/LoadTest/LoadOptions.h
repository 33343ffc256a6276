#pragma once
// What a load run does: which server, how many clients for how long, and the world the bundled game
// mode builds when the tool starts the server itself.
#include <cstdint>
#include <string>

struct CLoadOptions {
    std::string m_Host = "127.0.0.1";
    uint16_t m_Port = 22000;
    // When set, the tool starts this server binary in a temporary server folder instead of joining
    // one at --host/--port.
    std::string m_ServerBinary;
    // The game mode resource the started server runs.
    std::string m_ResourceFolder;
    // The server's process id for the CPU and memory figures (known anyway when the tool starts it).
    int m_Pid = 0;

    int m_Clients = 255;
    int m_Elements = 16384;
    int m_WorldSize = 2000;
    bool m_bDistant = false; // the elements far away from every player
    int m_Seconds = 60;      // measured time after the clients have joined
    int m_JoinSeconds = 120; // how long the clients may take to join and spawn
    int m_WarmupSeconds = 5; // played but not measured after the join: the first streaming passes
    bool m_bKeepFolder = false;
    // The join password: the clients give it, and a server the tool starts requires it.
    std::string m_Password;
    // Connect requests with a password sent from another process over the first m_FloodSeconds of
    // the measured time; 0: none.
    int m_FloodRequests = 0;
    int m_FloodSeconds = 10;
};

// Parses the command line; false with the error text (empty for --help) when the run cannot go ahead.
bool ParseLoadOptions(int argc, char** argv, CLoadOptions& options, std::string& error);
const char* LoadUsage();
