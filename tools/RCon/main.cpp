// rcon: a remote console for a running server.
//   rcon --host 127.0.0.1 --port 23000 --password secret            interactive: type commands
//   rcon --host 127.0.0.1 --port 23000 --password secret -c "say hi"  run one command and print its output
#include "RCon/RConClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

const char* TypeName(uint8_t type) {
    static const char* names[] = {"", "VERBOSE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL"};
    return type < 7 ? names[type] : "?";
}

void Print(const CRConReceived& message) {
    if (message.m_Id != 1) return;
    if (message.m_Type >= 4) printf("[%s] %s\n", TypeName(message.m_Type), message.m_Text.c_str());
    else printf("%s\n", message.m_Text.c_str());
    fflush(stdout);
}

int Usage() {
    fprintf(stderr, "usage: rcon --host <address> --port <rconport> --password <password> [-c \"command\"]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", password, command;
    int port = 23000;
    bool oneShot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage();
        if (option == "--host") host = argv[++i];
        else if (option == "--port") port = atoi(argv[++i]);
        else if (option == "--password") password = argv[++i];
        else if (option == "-c") {
            command = argv[++i];
            oneShot = true;
        } else return Usage();
    }
    if (port <= 0 || port > 65535) return Usage();

    CRConClient client;
    if (!client.Open(host, static_cast<uint16_t>(port))) {
        fprintf(stderr, "Could not connect to %s:%d\n", host.c_str(), port);
        return 1;
    }
    client.SendLogin(password);
    CRConReceived message;
    for (;;) {
        // A slowed-down login may take a while to be answered.
        if (!client.Receive(message, 60000)) {
            fprintf(stderr, "No answer to the login\n");
            return 1;
        }
        if (message.m_Id == 2) break;
        Print(message);
    }
    if (message.m_Type != 1) {
        fprintf(stderr, "Login refused\n");
        return 1;
    }

    if (oneShot) {
        client.SendCommand(command);
        // Output comes as it is written; once it has stopped for a moment, the command is done.
        while (client.Receive(message, 1000)) Print(message);
        return 0;
    }

    printf("Logged in. Type commands; Ctrl+D ends.\n");
    fflush(stdout);
    std::string line;
    for (;;) {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 20) > 0) {
            if (!std::getline(std::cin, line)) break;
            if (!line.empty()) client.SendCommand(line);
        }
        client.Pump(1);
        while (client.Receive(message, 0)) Print(message);
        if (!client.IsOpen()) {
            fprintf(stderr, "Connection closed\n");
            return 1;
        }
    }
    return 0;
}
