#pragma once
// Text a client chose (nicknames, chat) as it goes into the log: control characters are written as
// \xNN, so nothing a client sends can start a new line or colour the console.
#include <string>

std::string EscapeForLog(const std::string& text);
