// The snippet every environment runs before its scripts: 'thread', coroutines that wait on timers.
#include "LuaInternal.h"

namespace Tessera3D {

const char* const g_szLuaBootstrap =
    "thread = {}\r\n"
    "local function Resume(co, level)\r\n"
    "\tlocal ok, value = coroutine.resume(co)\r\n"
    "\tif not ok then\r\n"
    "\t\terror(value, level and level + 1 or 2)\r\n"
    "\tend\r\n"
    "\tif coroutine.status(co) == \"suspended\" then\r\n"
    "\t\tsetTimeout(Resume, value, co)\r\n"
    "\tend\r\n"
    "end\r\n"
    "function thread.create(fn)\r\n"
    "\tResume(coroutine.create(fn), 2)\r\n"
    "end\r\n"
    "thread.wait = coroutine.yield\r\n";

} // namespace Tessera3D
