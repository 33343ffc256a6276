#pragma once
// The embedded HTTP server: files below the server folder's "htdocs" (published client files
// included) and the signature path, served by a thread of its own, "HttpMgr". It touches no game or
// script state. It takes no websocket upgrades: every connection is an HTTP one, closed when its
// request does not arrive in time or when it idles between requests, while an answer that is still
// being sent (a download, a long-lived stream) keeps its connection.
#include "Network/WebConnection.h"

#include "Engine/Threads.h"

#include <atomic>
#include <memory>
#include <string>

class CHttpServer : public Tessera3D::WebConnection {
public:
    CHttpServer() = default;
    ~CHttpServer() override;

    // Binds address:port (an empty address: every local address) and starts the thread; false when it
    // already runs, the port cannot be bound or the thread cannot start.
    bool StartServer(const std::string& address, uint16_t port, const std::string& documentRoot);
    // Ends the thread and closes every connection.
    void StopServer();
    bool IsStarted() const { return m_bStarted; }
    const std::string& GetDocumentRoot() const { return m_DocumentRoot; }

    int EventHandler(lws* pConnection, int event, const void* pData) override;

private:
    void Run();

    std::string m_DocumentRoot;
    bool m_bStarted = false;
    std::atomic<bool> m_bStopRequested{false};
    std::unique_ptr<Tessera3D::CThreadCB> m_pThread;
};
