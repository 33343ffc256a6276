/*
 * Parses the load tool's command line into a CLoadOptions and supplies its usage text. Each
 * argument is matched exactly: the two flags take no value, every other option consumes the next
 * argument, and numeric values go through a range-checked decimal parse. Parsing stops at the
 * first problem and returns false with a message in the error string, or with an empty error for
 * --help, so the caller can tell a help request from a mistake.
 */
#include "LoadTest/LoadOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts only a whole decimal string within [minimum, maximum] and leaves value untouched on any
// failure. For example "80x" stops at 'x', so *end is nonzero and it is refused, and an empty
// string leaves end equal to text.
bool ParseInt(const char* text, int minimum, int maximum, int& value) {
    char* end = nullptr;
    // strtol reports overflow only through errno, so it is cleared first; a stale nonzero errno
    // left by earlier code would otherwise refuse a good number.
    errno = 0;
    const long parsed = strtol(text, &end, 10);
    if (errno || end == text || *end || parsed < minimum || parsed > maximum) return false;
    value = static_cast<int>(parsed);
    return true;
}

} // namespace

const char* LoadUsage() {
    return "loadtest [--server <server binary> | --host <address> --port <port> [--pid <server pid>]]\n"
           "         [--clients N] [--elements E] [--world metres] [--distant] [--seconds S]\n"
           "         [--join-seconds S] [--warmup S] [--resource <folder>] [--keep]\n"
           "         [--password <text>] [--flood N [--flood-seconds S]]\n"
           "\n"
           "Joins N protocol clients (default 255) and moves each player along a circle, syncing it every\n"
           "sync interval, then prints the figures of S measured seconds (default 60). With --server the\n"
           "server runs in a temporary server folder with the load game mode: E vehicles (default 16384,\n"
           "as many as the element table holds beside the players) over a square world (default 2000 m),\n"
           "or, with --distant, far away from every player. --keep leaves that folder in place. The first\n"
           "--warmup seconds after the join (default 5), while the clients receive their first elements,\n"
           "are played but not measured.\n"
           "\n"
           "--password: the clients join with it; a server started with --server requires it. --flood: when\n"
           "the measured time starts, another process sends N connect requests carrying a wrong password,\n"
           "spread over --flood-seconds (default 10) and over loopback addresses apart from the clients',\n"
           "and counts how many the server answered (accepted or refused with a code) within 10 s each.\n";
}

// Options are written in order into the caller's struct, so a repeated option overwrites the
// earlier value and fields not named keep whatever the struct already held.
bool ParseLoadOptions(int argc, char** argv, CLoadOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        auto is = [&](const char* name) { return strcmp(arg, name) == 0; };
        // Help returns false with an empty error, whereas every real failure below sets a message.
        if (is("--help") || is("-h")) {
            error.clear();
            return false;
        }
        if (is("--distant")) {
            options.m_bDistant = true;
            continue;
        }
        if (is("--keep")) {
            options.m_bKeepFolder = true;
            continue;
        }
        // Every option past this point needs a value, and names are only matched after this check,
        // so an unknown option given last is reported as missing its value rather than as unknown.
        if (i + 1 >= argc) {
            error = std::string("missing value after ") + arg;
            return false;
        }
        const char* value = argv[++i];
        int number = 0;
        bool ok = true;
        if (is("--host")) options.m_Host = value;
        else if (is("--server")) options.m_ServerBinary = value;
        else if (is("--resource")) options.m_ResourceFolder = value;
        else if (is("--port")) ok = ParseInt(value, 1, 65535, number) && (options.m_Port = static_cast<uint16_t>(number), true);
        else if (is("--pid")) ok = ParseInt(value, 1, 1 << 30, options.m_Pid);
        else if (is("--clients")) ok = ParseInt(value, 1, 255, options.m_Clients);
        else if (is("--elements")) ok = ParseInt(value, 0, 1 << 20, options.m_Elements);
        else if (is("--world")) ok = ParseInt(value, 1, 1000000, options.m_WorldSize);
        else if (is("--seconds")) ok = ParseInt(value, 1, 86400, options.m_Seconds);
        else if (is("--join-seconds")) ok = ParseInt(value, 1, 86400, options.m_JoinSeconds);
        else if (is("--warmup")) ok = ParseInt(value, 0, 3600, options.m_WarmupSeconds);
        else if (is("--password")) options.m_Password = value;
        else if (is("--flood")) ok = ParseInt(value, 0, 100000, options.m_FloodRequests);
        else if (is("--flood-seconds")) ok = ParseInt(value, 1, 3600, options.m_FloodSeconds);
        else {
            error = std::string("unknown option ") + arg;
            return false;
        }
        if (!ok) {
            error = std::string("bad value for ") + arg + ": " + value;
            return false;
        }
    }
    return true;
}
