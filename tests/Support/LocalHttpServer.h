#pragma once
// A small HTTP/1.1 server on loopback for tests of outgoing requests: one thread, one connection at a
// time, "Connection: close" on every answer. Paths: /hello, /echo (answers "METHOD:body"), /redirect
// (to /hello), /missing (404), /big (1 MiB), /slow (answers "late" once Release() is called).
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class CLocalHttpServer {
public:
    CLocalHttpServer() {
        m_Listener = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(m_Listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_Listener, 64);
        socklen_t length = sizeof(address);
        getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~CLocalHttpServer() {
        m_bStop = true;
        m_Thread.join();
        close(m_Listener);
    }
    uint16_t GetPort() const { return m_Port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }
    void Release() { m_bReleased = true; }
    int GetRequestCount() const { return m_Requests; }
    std::string GetLastUserAgent() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_UserAgent;
    }

private:
    void Run() {
        while (!m_bStop) {
            pollfd listener = {m_Listener, POLLIN, 0};
            if (poll(&listener, 1, 20) <= 0) continue;
            const int fd = accept(m_Listener, nullptr, nullptr);
            if (fd >= 0) Serve(fd);
        }
    }
    static std::string Header(const std::string& head, const std::string& name) {
        const size_t at = head.find("\r\n" + name + ":");
        if (at == std::string::npos) return std::string();
        size_t start = at + name.size() + 3;
        while (start < head.size() && head[start] == ' ') ++start;
        return head.substr(start, head.find("\r\n", start) - start);
    }
    void Serve(int fd) {
        std::string request;
        char buffer[65536];
        size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos && !m_bStop) {
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0) break;
            request.append(buffer, static_cast<size_t>(got));
            headEnd = request.find("\r\n\r\n");
        }
        if (headEnd == std::string::npos) {
            close(fd);
            return;
        }
        const std::string head = request.substr(0, headEnd + 2);
        const size_t bodyLength = static_cast<size_t>(atol(Header(head, "Content-Length").c_str()));
        std::string body = request.substr(headEnd + 4);
        while (body.size() < bodyLength) {
            const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
            if (got <= 0) break;
            body.append(buffer, static_cast<size_t>(got));
        }
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_UserAgent = Header(head, "User-Agent");
        }
        ++m_Requests;
        const std::string method = head.substr(0, head.find(' '));
        const size_t pathStart = head.find(' ') + 1;
        const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
        std::string status = "200 OK", extra, answer;
        if (path == "/hello") answer = "hello world";
        else if (path == "/echo") answer = method + ":" + body;
        else if (path == "/redirect") {
            status = "302 Found";
            extra = "Location: /hello\r\n";
            answer = "moved";
        } else if (path == "/big") answer = std::string(1 << 20, 'b');
        else if (path == "/slow") {
            while (!m_bReleased && !m_bStop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            answer = "late";
        } else {
            status = "404 Not Found";
            answer = "nope";
        }
        const std::string response = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(answer.size()) +
                                     "\r\nConnection: close\r\n" + extra + "\r\n" + answer;
        size_t sent = 0;
        while (sent < response.size()) {
            const ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        shutdown(fd, SHUT_WR);
        close(fd);
    }

    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bReleased{false};
    std::atomic<int> m_Requests{0};
    mutable std::mutex m_Mutex;
    std::string m_UserAgent;
};
