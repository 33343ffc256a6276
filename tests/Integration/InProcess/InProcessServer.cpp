/*
 * Runs a CGTAServer inside the test process: the constructor installs its own context as the
 * global one, Start configures a free port from XML text with the HTTP server off and runs the
 * main loop on a thread, and Stop asks that loop to quit and joins it.
 */
#include "InProcessServer.h"

#include "Host/CommandLine.h"
#include "Host/ServerConfiguration.h"
#include "Host/ServerFileSystem.h"
#include "ServerProcess.h"
#include "Host/ServerStartup.h"

#include "Engine/MemoryStream.h"
#include "Engine/TesseraHBF.h"

using namespace Tessera3D;

CInProcessServer::CInProcessServer() : m_pPreviousContext(GGlobal.m_pContext) {
    m_Context.SetFileSystem(MakeServerFileSystem(std::string()));
    GGlobal.m_pContext = &m_Context;
    m_pServer = std::make_unique<CGTAServer>();
}

// Stops the loop before destroying the server, and restores the previous global context only after
// the server is gone.
CInProcessServer::~CInProcessServer() {
    Stop();
    m_pServer.reset();
    GGlobal.m_pContext = m_pPreviousContext;
}

bool CInProcessServer::Start(const std::string& keys) {
    m_Port = CServerProcess::FreePort();
    const std::string xml = "<server><port>" + std::to_string(m_Port) + "</port><httpserver>false</httpserver>" + keys + "</server>";
    auto pText = MakeStrong<CMemoryStream>(xml.data(), xml.size());
    std::unique_ptr<CElementChunk> pDocument(CElementChunk::Load(pText.Get()));
    if (!pDocument) return false;
    CServerConfiguration config(pDocument.get());
    CCommandLineOptions options;
    options.m_bNoInput = true;
    if (!StartServer(*m_pServer, config, options)) return false;
    m_MainLoop = std::thread([this] { m_pServer->MainLoop(); });
    return true;
}

// Returns at once when no loop thread was started or it was already joined, so the destructor may
// call it after a failed Start.
void CInProcessServer::Stop() {
    if (!m_MainLoop.joinable()) return;
    m_pServer->RequestQuit();
    m_MainLoop.join();
}
