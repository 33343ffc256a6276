/*
 * Runs the embedded HTTP file server on a thread of its own. StartServer binds the listener and
 * then starts the thread. Run services the library until StopServer sets the stop flag and wakes
 * it. EventHandler passes HTTP requests to the file server under the document root and every other
 * event to the base class.
 */
#include "HttpServer.h"

#include "Network/HttpFileServer.h"

using namespace Tessera3D;

CHttpServer::~CHttpServer() { StopServer(); }

bool CHttpServer::StartServer(const std::string& address, uint16_t port, const std::string& documentRoot) {
    if (m_bStarted) return false;
    m_DocumentRoot = documentRoot;
    if (!Listen(address, port)) return false;
    // Cleared before the thread starts, because a flag left set by an earlier StopServer would end
    // the new loop at once.
    m_bStopRequested = false;
    m_pThread = std::make_unique<CThreadCB>("HttpMgr", [](void* pServer) { static_cast<CHttpServer*>(pServer)->Run(); }, this);
    // When the thread cannot start, the listener bound above is closed again, so a failed start
    // leaves nothing bound.
    if (!m_pThread->Start()) {
        m_pThread.reset();
        WebConnection::StopServer();
        return false;
    }
    m_bStarted = true;
    return true;
}

void CHttpServer::Run() {
    // The library sleeps until a socket or a timer needs it; a stop request wakes it.
    while (!m_bStopRequested.load(std::memory_order_acquire)) Service();
}

void CHttpServer::StopServer() {
    if (m_pThread) {
        m_bStopRequested = true;
        Wake();
        m_pThread->Join();
        m_pThread.reset();
    }
    WebConnection::StopServer();
    m_bStarted = false;
}

int CHttpServer::EventHandler(lws* pConnection, int event, const void* pData) {
    if (event == WEB_EVENT_HTTP_REQUEST) return ServeHttpRequest(pConnection, static_cast<const char*>(pData), m_DocumentRoot);
    return WebConnection::EventHandler(pConnection, event, pData);
}
