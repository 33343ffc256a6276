#pragma once
// A server in its own folder (the binary linked in, so "/resources" and "/htdocs" are the test's),
// with a resource writer and the console helpers resource tests share.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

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

// A test with a resource server: m_Server is its process, m_Resources writes into its folder.
// The console-driving helpers of resource tests over any test base (plain, or once per language).
template <typename TBase>
class CResourceConsoleTest : public TBase {
protected:
    void StartServer(const std::vector<std::string>& start, const std::string& more = "") {
        ASSERT_TRUE(m_Server.Start(start, more)) << Output();
    }
    void Type(const std::vector<std::string>& lines) { ASSERT_TRUE(m_Server.Type(lines)) << Output(); }
    void ExpectConsecutiveLines(const std::vector<std::string>& expected) {
        EXPECT_TRUE(m_Server.HasConsecutiveLines(expected)) << "expected consecutive lines not found in:\n" << Output();
    }
    bool WaitForOutput(const std::string& text) { return m_Server.Process().WaitForOutput(text); }
    std::string Output() { return m_Server.Process().GetOutput(); }

    CResourceServer m_Server;
    const CResourceWriter& m_Resources = m_Server.Resources();
};

class CResourceServerTest : public ::testing::Test {
protected:
    void StartServer(const std::vector<std::string>& start, const std::string& more = "") {
        ASSERT_TRUE(m_ResourceServer.Start(start, more)) << m_Server.GetOutput();
    }
    bool HasLine(const std::string& line) { return m_ResourceServer.HasLine(line); }

    CResourceServer m_ResourceServer;
    CServerProcess& m_Server = m_ResourceServer.Process();
    const CResourceWriter& m_Resources = m_ResourceServer.Resources();
};

// Log lines as the console colours them.
std::string ErrorLine(const std::string& text);
std::string WarningLine(const std::string& text);
