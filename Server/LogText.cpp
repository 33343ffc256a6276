/*
 * Copies the text byte by byte, writing bytes below 0x20 and 0x7F as \xNN and all others
 * unchanged, so "a\nb" becomes "a\x0Ab"; the 5-byte buffer holds the four characters and the NUL.
 */
#include "LogText.h"

#include <cstdio>

std::string EscapeForLog(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
