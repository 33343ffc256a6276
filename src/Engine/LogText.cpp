/*
 * Makes text safe to log: C0 control bytes, DEL and the two-byte UTF-8 forms of U+0080..U+009F
 * become \xHH escapes, and every other byte is copied unchanged.
 */
#include "Engine/LogText.h"

#include <cstdio>

namespace Tessera3D {

namespace {

void AppendEscaped(std::string& out, unsigned char c) {
    char escaped[5];
    // Four characters plus the terminator fill the buffer exactly; for example, byte 0x1B becomes
    // \x1B.
    snprintf(escaped, sizeof(escaped), "\\x%02X", c);
    out += escaped;
}

} // namespace

std::string EscapeForLog(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F: terminals read U+009B as the start of a control sequence.
            AppendEscaped(out, c);
            // The pre-increment consumes the continuation byte, so C2 9B comes out as \xC2\x9B and
            // the loop resumes after it.
            AppendEscaped(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace Tessera3D
