#pragma once
// Runs a server for a load test: a temporary server folder with a copy of the executable, a server.xml
// with room for every client, and the load game mode; the server's output goes to "server.log" there.
#include "LoadTest/LoadOptions.h"

#include <filesystem>
#include <string>

class CServerLauncher {
public:
    CServerLauncher() = default;
    // Stops the server and removes the folder (unless it is to be kept).
    ~CServerLauncher();
    CServerLauncher(const CServerLauncher&) = delete;
    CServerLauncher& operator=(const CServerLauncher&) = delete;

    // Prepares the folder, starts the server on a free port and waits until the game mode has built
    // its world; false with the reason otherwise.
    bool Start(const CLoadOptions& options, std::string& error);
    // Interrupts the server and waits for it to exit (killing it when it does not).
    void Stop();

    int GetPid() const { return m_Pid; }
    uint16_t GetPort() const { return m_Port; }
    const std::filesystem::path& GetFolder() const { return m_Folder; }
    // The server's output so far.
    std::string ReadLog() const;
    // Whether the server process is still running.
    bool IsRunning();

private:
    bool WaitForLog(const std::string& text, int timeoutMs);

    std::filesystem::path m_Folder;
    bool m_bKeepFolder = false;
    int m_Pid = -1;
    uint16_t m_Port = 0;
};
