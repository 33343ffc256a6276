#include "LoadTest/ServerLauncher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A UDP port nobody is bound to right now (the game port; the HTTP server stays off).
uint16_t FindFreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::string XmlText(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

std::string ServerXml(const CLoadOptions& options, uint16_t port) {
    std::ostringstream xml;
    // The load world is one resource holding nearly every element: no per-resource share.
    xml << "<server>\n"
        << "    <servername>Load test</servername>\n"
        << "    <port>" << port << "</port>\n"
        << "    <httpserver>false</httpserver>\n"
        << "    <rcon>false</rcon>\n"
        << "    <serverbrowser>false</serverbrowser>\n"
        << "    <password>" << XmlText(options.m_Password) << "</password>\n"
        << "    <resourceelements>0</resourceelements>\n"
        << "    <resources><resource src=\"load\"/></resources>\n"
        << "    <cvar name=\"loadelements\" value=\"" << options.m_Elements << "\"/>\n"
        << "    <cvar name=\"loadworldsize\" value=\"" << options.m_WorldSize << "\"/>\n"
        << "    <cvar name=\"loaddistant\" value=\"" << (options.m_bDistant ? 1 : 0) << "\"/>\n"
        << "</server>\n";
    return xml.str();
}

} // namespace

CServerLauncher::~CServerLauncher() {
    Stop();
    if (!m_Folder.empty() && !m_bKeepFolder) {
        std::error_code ignored;
        fs::remove_all(m_Folder, ignored);
    }
}

bool CServerLauncher::Start(const CLoadOptions& options, std::string& error) {
    m_bKeepFolder = options.m_bKeepFolder;
    std::error_code failure;
    const fs::path binary = fs::absolute(options.m_ServerBinary, failure);
    if (failure || !fs::is_regular_file(binary)) {
        error = "no server binary at " + options.m_ServerBinary;
        return false;
    }
    const fs::path resource = options.m_ResourceFolder;
    if (!fs::is_regular_file(resource / "meta.xml")) {
        error = "no game mode resource (meta.xml) in " + options.m_ResourceFolder;
        return false;
    }

    std::string pattern = (fs::temp_directory_path() / "loadtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error = "cannot create a temporary folder";
        return false;
    }
    m_Folder = pattern;
    // The server folder is the executable's folder: a copy of it makes the temporary folder the server's.
    const fs::path serverBinary = m_Folder / binary.filename();
    fs::copy_file(binary, serverBinary, failure);
    if (!failure) fs::create_directories(m_Folder / "resources", failure);
    if (!failure) fs::copy(resource, m_Folder / "resources" / "load", fs::copy_options::recursive, failure);
    if (failure) {
        error = "cannot prepare the server folder " + m_Folder.string() + ": " + failure.message();
        return false;
    }
    m_Port = FindFreeUdpPort();
    if (!m_Port) {
        error = "no free UDP port";
        return false;
    }
    std::ofstream(m_Folder / "server.xml") << ServerXml(options, m_Port);

    const std::string logPath = (m_Folder / "server.log").string();
    const std::string maxPlayers = std::to_string(options.m_Clients);
    const pid_t pid = fork();
    if (pid < 0) {
        error = "cannot start the server";
        return false;
    }
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(m_Folder.c_str()) != 0) _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        // The configuration file accepts at most 127 players; the command line takes more.
        execl(serverBinary.c_str(), serverBinary.c_str(), "-noinput", "-maxplayers", maxPlayers.c_str(), nullptr);
        _exit(127);
    }
    m_Pid = pid;
    // Building the world takes a while with a full element table.
    if (!WaitForLog("Load world ready", 120000)) {
        error = "the server did not report its world ready; its output:\n" + ReadLog();
        return false;
    }
    return true;
}

bool CServerLauncher::IsRunning() {
    if (m_Pid <= 0) return false;
    int status = 0;
    if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
        m_Pid = -1;
        return false;
    }
    return true;
}

bool CServerLauncher::WaitForLog(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadLog().find(text) != std::string::npos) return true;
        if (!IsRunning()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string CServerLauncher::ReadLog() const {
    std::ifstream in(m_Folder / "server.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void CServerLauncher::Stop() {
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGINT);
    for (int waited = 0; waited < 200; ++waited) {
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_Pid, SIGKILL);
    waitpid(m_Pid, nullptr, 0);
    m_Pid = -1;
}
