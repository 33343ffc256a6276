#pragma once
// A server in its own folder (the binary linked in, so "/resources" and "/htdocs" are the test's),
// with a resource writer and the console helpers resource tests share.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include <string>
#include <vector>

class CResourceServer {
public:
    CResourceServer();

    CServerProcess& Process() { return m_Server; }
    const CResourceWriter& Resources() const { return m_Resources; }
    uint16_t GetPort() const { return m_Port; }

    // Starts with the resources to start (names, in order; a name may carry further attributes, as in
    // `boss" privileged="true`) and further configuration; false when the start-up summary does not
    // appear.
    bool Start(const std::vector<std::string>& start, const std::string& more = "");
    // Copies a resource bundled in the runtime folder into the server folder's "resources".
    void AddBundledResource(const std::string& name) const;
    // Types the lines, then waits for an unknown word typed after them, so everything they logged is
    // there; false when it does not come.
    bool Type(const std::vector<std::string>& lines);
    // Whether the output holds the line (without its colours) so far.
    bool HasLine(const std::string& line);
    // Whether the output holds the lines consecutively, in this order.
    bool HasConsecutiveLines(const std::vector<std::string>& expected);
    // The plain lines after the first occurrence of the line (all lines when it never came).
    std::vector<std::string> LinesAfter(const std::string& line);
    std::string ReadServerFile(const std::string& relative) const;

private:
    CServerProcess m_Server;
    CResourceWriter m_Resources;
    uint16_t m_Port = 0;
    int m_Markers = 0;
};

// Log lines as the console colours them.
std::string ErrorLine(const std::string& text);
std::string WarningLine(const std::string& text);
