#pragma once
// Text that someone outside the server chose (nicknames, chat, network event names, what the listing
// sends back) as it goes into the log: control characters, C0 and DEL as well as the C1 controls in
// their UTF-8 form, are written as \xNN, so nothing a peer sends can start a new line, forge a line
// of its own or drive the operator's terminal.
#include <string>

namespace Tessera3D {

std::string EscapeForLog(const std::string& text);

} // namespace Tessera3D
