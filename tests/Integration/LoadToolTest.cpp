// The load-test tool against the real server binary: a short run with a few clients, once with the
// server the tool starts in its own temporary folder and once against a server already running
// (process id given), must join and spawn every client, see elements, measure relayed syncs and print
// its whole table; with a join password and a connect flood from another process, every flood request
// must be answered while the clients play; bad command lines are refused.
#include "ResourceWriter.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

struct CToolRun {
    int m_Status = -1;
    std::string m_Output;
};

// Runs the tool with the arguments (standard error joined to the output).
CToolRun RunTool(const std::string& arguments) {
    CToolRun run;
    const std::string command = std::string(LOADTEST_BINARY) + " " + arguments + " 2>&1";
    FILE* pPipe = popen(command.c_str(), "r");
    if (!pPipe) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pPipe)) > 0;) run.m_Output.append(buffer, n);
    const int status = pclose(pPipe);
    run.m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The table's rows: label -> the text after it.
std::map<std::string, std::string> TableRows(const std::string& output) {
    static const char* const kLabels[] = {"clients joined", "clients spawned", "elements seen per client",
                                          "messages per second per client", "bytes per second per client",
                                          "sync relay latency", "late sync rounds (seen by clients)",
                                          "server main thread CPU", "server peak memory (VmHWM)",
                                          "datagram bytes per second per client", "server process CPU",
                                          "server thread NetworkThread",
                                          "flood requests sent", "flood requests answered", "flood refused by code",
                                          "flood requests unanswered"};
    std::map<std::string, std::string> rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        for (const char* label : kLabels)
            if (line.rfind(std::string("  ") + label + " ", 0) == 0) {
                const size_t value = line.find_first_not_of(' ', strlen(label) + 2);
                rows[label] = value == std::string::npos ? "" : line.substr(value);
            }
    return rows;
}

// What every successful run of n clients in a small shared world must show.
void ExpectAPlayedRun(const CToolRun& run, int clients, bool flood = false) {
    ASSERT_EQ(run.m_Status, 0) << run.m_Output;
    auto rows = TableRows(run.m_Output);
    ASSERT_EQ(rows.size(), flood ? 16u : 12u) << run.m_Output;
    EXPECT_EQ(rows["clients joined"], std::to_string(clients) + " / " + std::to_string(clients)) << run.m_Output;
    EXPECT_EQ(rows["clients spawned"], std::to_string(clients)) << run.m_Output;
    // Every client has at least its own player and, in a world this small, the others and vehicles.
    double mean = 0;
    unsigned minimum = 0;
    ASSERT_EQ(sscanf(rows["elements seen per client"].c_str(), "mean %lf min %u", &mean, &minimum), 2) << run.m_Output;
    EXPECT_GT(minimum, static_cast<unsigned>(clients)) << run.m_Output;
    // Syncs went out and came back relayed to the others.
    double in = 0, out = 0;
    ASSERT_EQ(sscanf(rows["messages per second per client"].c_str(), "in %lf out %lf", &in, &out), 2);
    EXPECT_GT(in, 0);
    EXPECT_GT(out, 0);
    double p50 = 0, p99 = 0, max = 0;
    unsigned samples = 0;
    ASSERT_EQ(sscanf(rows["sync relay latency"].c_str(), "p50 %lf ms p99 %lf ms max %lf ms (%u samples)", &p50, &p99, &max, &samples), 4)
        << run.m_Output;
    EXPECT_GT(samples, 0u) << run.m_Output;
    EXPECT_LE(p50, p99);
    EXPECT_LE(p99, max);
    unsigned late = 0, rounds = 0;
    ASSERT_EQ(sscanf(rows["late sync rounds (seen by clients)"].c_str(), "%u of %u", &late, &rounds), 2);
    EXPECT_GT(rounds, 0u);
    EXPECT_LE(late, rounds);
    // The server's process id is known in both ways of running: its figures are there.
    EXPECT_NE(rows["server main thread CPU"].find("% of one core"), std::string::npos) << run.m_Output;
    // The whole process's share holds every thread's: at least the main and the network thread's.
    double mainShare = 0, processShare = 0, networkShare = 0;
    ASSERT_EQ(sscanf(rows["server main thread CPU"].c_str(), "%lf", &mainShare), 1) << run.m_Output;
    ASSERT_EQ(sscanf(rows["server process CPU"].c_str(), "%lf %% of one core (all threads)", &processShare), 1) << run.m_Output;
    ASSERT_EQ(sscanf(rows["server thread NetworkThread"].c_str(), "%lf %% of one core (thread", &networkShare), 1) << run.m_Output;
    // Clock ticks are rounded per thread and for the process apart: allow a tick or two.
    EXPECT_GE(processShare + 1.0, mainShare + networkShare) << run.m_Output;
    // What travels is not less than nothing, and the clients received some of it.
    double datagramsIn = 0, datagramsOut = 0;
    ASSERT_EQ(sscanf(rows["datagram bytes per second per client"].c_str(), "in %lf out %lf", &datagramsIn, &datagramsOut), 2);
    EXPECT_GT(datagramsIn, 0);
    EXPECT_GT(datagramsOut, 0);
    unsigned long long kilobytes = 0;
    EXPECT_EQ(sscanf(rows["server peak memory (VmHWM)"].c_str(), "%llu kB", &kilobytes), 1) << run.m_Output;
    EXPECT_GT(kilobytes, 0u);
}

} // namespace

TEST(LoadToolTest, StartsAServerInATemporaryFolderJoinsSpawnsAndMeasuresTheRelay) {
    const CToolRun run = RunTool(std::string("--server ") + SERVER_BINARY +
                                 " --clients 4 --elements 100 --world 100 --seconds 3 --warmup 1 --join-seconds 60");
    ExpectAPlayedRun(run, 4);
    EXPECT_NE(run.m_Output.find("Load world ready: 100 of 100 elements over a 100 m square"), std::string::npos) << run.m_Output;
}

TEST(LoadToolTest, ClientsJoinWithThePasswordAndEveryRequestOfAConnectFloodIsAnswered) {
    const CToolRun run = RunTool(std::string("--server ") + SERVER_BINARY +
                                 " --clients 3 --elements 50 --world 80 --seconds 3 --warmup 1 --join-seconds 60"
                                 " --password 'load pw' --flood 20 --flood-seconds 2");
    ExpectAPlayedRun(run, 3, true);
    auto rows = TableRows(run.m_Output);
    EXPECT_EQ(rows["flood requests sent"].rfind("20 over 2 s from ", 0), 0u) << run.m_Output;
    // The flood's password is wrong: nobody is let in, everybody gets a refusal.
    EXPECT_EQ(rows["flood requests answered"], "20 (admitted 0, refused 20)") << run.m_Output;
    EXPECT_EQ(rows["flood requests unanswered"].rfind("0 ", 0), 0u) << run.m_Output;
    // The server the tool started requires the password: the honest clients above gave it.
    EXPECT_NE(rows["flood refused by code"].find("4 (wrong password): "), std::string::npos) << run.m_Output;
}

TEST(LoadToolTest, PlaysOnARunningServerWithTheBundledGameMode) {
    CServerProcess server;
    server.UsePrivateBinary();
    CResourceWriter resources(server.GetBinaryFolder());
    std::filesystem::create_directories(resources.PathOf("resources"));
    std::filesystem::copy(LOADTEST_RESOURCE_FOLDER, resources.PathOf("resources/load"), std::filesystem::copy_options::recursive);
    const uint16_t port = CServerProcess::FreePort();
    server.WriteConfig("<httpserver>false</httpserver><port>" + std::to_string(port) +
                       "</port><resources><resource src=\"load\"/></resources>"
                       "<cvar name=\"loadelements\" value=\"50\"/><cvar name=\"loadworldsize\" value=\"80\"/>");
    server.Start({"-noinput"});
    ASSERT_TRUE(server.WaitForOutput("Load world ready: 50 of 50 elements over a 80 m square")) << server.GetOutput();

    const CToolRun run = RunTool("--host 127.0.0.1 --port " + std::to_string(port) + " --pid " +
                                 std::to_string(server.GetPid()) + " --clients 3 --seconds 2 --warmup 1 --join-seconds 60");
    ExpectAPlayedRun(run, 3);
    server.Interrupt();
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST(LoadToolTest, RefusesCommandLinesItCannotRun) {
    const struct {
        const char* m_Arguments;
        int m_Status;
        const char* m_Message;
    } kCases[] = {
        {"--clients 256", 2, "bad value for --clients: 256"},
        {"--clients", 2, "missing value after --clients"},
        {"--speed 3", 2, "unknown option --speed"},
        {"--flood -1", 2, "bad value for --flood: -1"},
        {"--host 192.0.2.1 --flood 5 --clients 1", 1, "--flood sends from loopback addresses"},
        {"--server /nonexistent/Server --clients 1", 1, "no server binary at /nonexistent/Server"},
        {"--help", 0, "loadtest [--server"},
    };
    for (const auto& c : kCases) {
        const CToolRun run = RunTool(c.m_Arguments);
        EXPECT_EQ(run.m_Status, c.m_Status) << c.m_Arguments << "\n" << run.m_Output;
        EXPECT_NE(run.m_Output.find(c.m_Message), std::string::npos) << c.m_Arguments << "\n" << run.m_Output;
    }
}
