/*
 * Runs a server from its own private binary folder and drives it through its console. The
 * constructor switches the process to a private binary before the resource writer takes that
 * folder as its root, so resources are written where this server reads them. Start writes a config
 * with a fresh port and the list of resources, then waits for the start-up summary. Type, HasLine,
 * HasConsecutiveLines and LinesAfter all read the plain output lines gathered so far.
 */
#include "ResourceServer.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// It is called from the member initializer list; m_Server is declared before m_Resources, so it is
// already constructed when this switches it.
std::filesystem::path PrivateBinaryFolder(CServerProcess& server) {
    server.UsePrivateBinary();
    return server.GetBinaryFolder();
}

} // namespace

CResourceServer::CResourceServer() : m_Resources(PrivateBinaryFolder(m_Server)) {}

bool CResourceServer::Start(const std::vector<std::string>& start, const std::string& more) {
    // Each start takes a fresh free port.
    m_Port = CServerProcess::FreePort();
    std::string list;
    // Names are pasted in without escaping, which is what lets a name carry extra attributes.
    for (const std::string& name : start) list += "<resource src=\"" + name + "\"/>";
    m_Server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(m_Port) + "</port><resources>" + list +
                         "</resources>" + more);
    m_Server.Start();
    return m_Server.WaitForOutput("Resources loaded, ");
}

void CResourceServer::AddBundledResource(const std::string& name) const {
    std::filesystem::create_directories(m_Resources.PathOf("resources"));
    std::filesystem::copy(std::filesystem::path(RUNTIME_FOLDER) / "resources" / name, m_Resources.PathOf("resources/" + name),
                          std::filesystem::copy_options::recursive);
}

bool CResourceServer::Type(const std::vector<std::string>& lines) {
    // Every call uses a new number, so the reply to an earlier marker cannot satisfy this wait.
    const std::string marker = "marker" + std::to_string(++m_Markers);
    for (const std::string& line : lines) m_Server.SendInput(line + "\n");
    m_Server.SendInput(marker + "\n");
    // The server answers an unknown command by quoting it, and that answer comes only after the
    // lines typed before the marker.
    return m_Server.WaitForOutput("'" + marker + "' is not recognized");
}

bool CResourceServer::HasLine(const std::string& line) {
    const std::vector<std::string> lines = m_Server.GetPlainLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool CResourceServer::HasConsecutiveLines(const std::vector<std::string>& expected) {
    const std::vector<std::string> lines = m_Server.GetPlainLines();
    // std::search looks for the expected lines as one adjacent run; an empty list matches at once.
    return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end();
}

std::vector<std::string> CResourceServer::LinesAfter(const std::string& line) {
    std::vector<std::string> lines = m_Server.GetPlainLines();
    auto it = std::find(lines.begin(), lines.end(), line);
    // The found line itself is erased too, hence it + 1.
    if (it != lines.end()) lines.erase(lines.begin(), it + 1);
    return lines;
}

std::string CResourceServer::ReadServerFile(const std::string& relative) const {
    std::ifstream in(m_Resources.PathOf(relative), std::ios::binary);
    // Read in binary so bytes such as a byte-order mark come back unchanged; a missing file gives
    // an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ErrorLine(const std::string& text) { return "\033[31;1m" + text + "\033[0;0m\n"; }
std::string WarningLine(const std::string& text) { return "\033[33;1m" + text + "\033[0;0m\n"; }
