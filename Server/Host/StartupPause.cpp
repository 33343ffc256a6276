/*
 * Prints a prompt and waits for one byte. On a terminal it switches off line buffering and echo,
 * so any single key ends the wait. Any other input gets at most kNonTerminalWaitMs.
 */
#include "StartupPause.h"

#include <cstdio>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int kNonTerminalWaitMs = 3000;
}

void PauseForKey() {
    printf("Press any key to continue ...");
    fflush(stdout);

    termios saved;
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (!terminal) perror("tcsetattr()");
    if (terminal) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) < 0) perror("tcsetattr ICANON");
    }

    pollfd input = {STDIN_FILENO, POLLIN, 0};
    // On a non-terminal the read happens only when poll reports input, so silent input returns
    // after three seconds.
    if (terminal || poll(&input, 1, kNonTerminalWaitMs) > 0) {
        char key;
        if (read(STDIN_FILENO, &key, 1) < 0) perror("read()");
    }

    // The saved terminal mode is put back only when it was read, after pending output is written.
    if (terminal && tcsetattr(STDIN_FILENO, TCSADRAIN, &saved) < 0) perror("tcsetattr ~ICANON");
    printf("\n");
    fflush(stdout);
}
