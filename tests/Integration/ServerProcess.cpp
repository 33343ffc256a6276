/*
 * Runs the server binary as a child process in its own temporary folder and gathers what it
 * prints. Start wires three pipes to the child's standard streams. Two reader threads append
 * stdout and stderr to shared strings under one mutex and wake waiters through a condition
 * variable. The waits and getters read those strings under the same lock. WaitForExit reaps the
 * child and joins the readers, and the destructor kills, closes and deletes whatever is still
 * left.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
namespace fs = std::filesystem;

CServerProcess::CServerProcess() : m_Binary(SERVER_BINARY) {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a string
    // literal.
    char pattern[] = "/tmp/server-test-XXXXXX";
    m_Folder = mkdtemp(pattern);
}

CServerProcess::~CServerProcess() {
    // A set exit status means the child was already reaped, and its pid must not be signalled
    // again.
    if (m_Pid > 0 && !m_ExitStatus) {
        kill(m_Pid, SIGKILL);
        WaitForExit(std::chrono::seconds(5));
    }
    CloseInput();
    if (m_OutReader.joinable()) m_OutReader.join();
    if (m_ErrReader.joinable()) m_ErrReader.join();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(m_Folder, ignored);
}

void CServerProcess::WriteFile(const std::string& relativePath, const std::string& contents) {
    const fs::path path = m_Folder / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

void CServerProcess::WriteConfig(const std::string& body) {
    WriteFile("server.xml", "<server>\n" + body + "\n</server>\n");
}

void CServerProcess::UsePrivateBinary() {
    // Must run before Start, which spawns whatever m_Binary names at that moment.
    const fs::path copy = m_Folder / "bin" / m_Binary.filename();
    fs::create_directories(copy.parent_path());
    std::error_code linkError;
    fs::create_hard_link(m_Binary, copy, linkError);
    if (linkError) fs::copy_file(m_Binary, copy, fs::copy_options::overwrite_existing);
    m_Binary = copy;
}

void CServerProcess::Start(const std::vector<std::string>& arguments) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // File actions run in order, so the dup2 copies onto 0, 1 and 2 are made before these closes,
    // and the child keeps only its standard streams.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    // The working directory is the test folder, which is where WriteConfig put server.xml.
    posix_spawn_file_actions_addchdir_np(&actions, m_Folder.c_str());

    std::vector<std::string> argv{m_Binary.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    if (posix_spawn(&m_Pid, m_Binary.c_str(), &actions, nullptr, pointers.data(), environ) != 0) abort();
    posix_spawn_file_actions_destroy(&actions);

    // The parent drops the child's pipe ends; otherwise the readers would never see end of file
    // when the server exits, and their joins would hang.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    m_InputFd = in[1];
    // Writing to the stdin pipe of a server that has exited then returns an error instead of
    // killing the test process.
    signal(SIGPIPE, SIG_IGN);
    m_OutReader = std::thread([this, fd = out[0]] { ReadLoop(fd, m_Output); });
    m_ErrReader = std::thread([this, fd = err[0]] { ReadLoop(fd, m_Error); });
}

void CServerProcess::ReadLoop(int fd, std::string& sink) {
    char buffer[4096];
    // Ends on end of file, which comes once the child and every copy of the write end are closed,
    // or on a read error.
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        sink.append(buffer, static_cast<size_t>(n));
        m_Changed.notify_all();
    }
    close(fd);
}

void CServerProcess::SendInput(const std::string& text) {
    if (m_InputFd >= 0 && write(m_InputFd, text.data(), text.size()) < 0) {
        // the server may already have gone; the test's assertions will tell
    }
}

void CServerProcess::CloseInput() {
    if (m_InputFd >= 0) close(m_InputFd);
    m_InputFd = -1;
}

void CServerProcess::Interrupt() { kill(m_Pid, SIGINT); }

std::optional<int> CServerProcess::WaitForExit(std::chrono::milliseconds timeout) {
    if (m_ExitStatus) return m_ExitStatus;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        const pid_t done = waitpid(m_Pid, &status, WNOHANG);
        if (done == m_Pid) {
            // A child ended by a signal is reported shell-style: SIGKILL (9) gives 137.
            m_ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (m_OutReader.joinable()) m_OutReader.join();
            if (m_ErrReader.joinable()) m_ErrReader.join();
            return m_ExitStatus;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On time-out the child is killed but not reaped, so a later call can still collect its
    // status.
    kill(m_Pid, SIGKILL);
    return std::nullopt;
}

bool CServerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    // A cursor of 0 searches the whole output, so text printed before the call also counts.
    size_t cursor = 0;
    return WaitForOutputAfter(cursor, text, timeout);
}

size_t CServerProcess::Mark() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Output.size();
}

bool CServerProcess::WaitForOutputAfter(size_t& cursor, const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    size_t found = std::string::npos;
    // The predicate is checked first and again after every append. With output "abcabc", text
    // "abc" and cursor 0, the match is at 0 and the cursor moves to 3; a second wait matches at 3
    // and the cursor moves to 6.
    const bool seen = m_Changed.wait_for(lock, timeout, [&] {
        found = m_Output.find(text, cursor);
        return found != std::string::npos;
    });
    if (seen) cursor = found + text.size();
    return seen;
}

std::string CServerProcess::GetOutput() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Output;
}

std::string CServerProcess::GetErrorOutput() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Error;
}

std::vector<std::string> CServerProcess::GetPlainLines() {
    std::vector<std::string> lines;
    std::istringstream stream(StripColours(GetOutput()));
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string StripColours(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape sequence is dropped up to its first 'm': "\033[32mok\033[0;0m" becomes "ok".
        // If no 'm' follows, the rest of the text is dropped.
        if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
            const size_t end = text.find('m', i);
            if (end == std::string::npos) break;
            i = end;
            continue;
        }
        plain.push_back(text[i]);
    }
    return plain;
}

namespace {

// True when the port can be bound on loopback with the socket type right now.
bool CanBind(int type, uint16_t port) {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bFree = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return bFree;
}

} // namespace

uint16_t CServerProcess::FreePort() {
    // Below the kernel's ephemeral range (32768 and up), so no outgoing connection of a test running
    // beside this one can take the port between this check and the server's bind; free for UDP (the
    // game port) and TCP (HTTP and the remote console) alike. Random, so parallel test processes do
    // not walk the same sequence.
    static thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    // Both bounds are inclusive.
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint16_t port = static_cast<uint16_t>(pick(random));
        if (CanBind(SOCK_DGRAM, port) && CanBind(SOCK_STREAM, port)) return port;
    }
    // 0 means no port in the range was free in 1000 tries.
    return 0;
}
