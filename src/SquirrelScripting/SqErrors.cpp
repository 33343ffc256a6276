/*
 * Writes Squirrel compile and runtime errors to the engine log. ErrorHandler is the VM's error
 * handler: it turns the thrown value into text and passes it to RuntimeError. RuntimeError logs
 * the message, then walks the call stack from a given level until stackInfos fails, logging one
 * line per level.
 */
#include "SqErrors.h"

#include "Engine/Log.h"

namespace Tessera3D {
namespace SqErrors {

using namespace Squirrel;

void CompileError(HVM, const char* message, const char* source, Integer line, Integer column) {
    LogMessage(LOGTYPE_ERROR, "sqvm: '%s' (Ln:%d Col:%d) : %s.", source ? source : "", static_cast<int>(line),
               static_cast<int>(column), message ? message : "");
}

void RuntimeError(HVM vm, const char* message, Integer firstLevel) {
    if (message) LogMessage(LOGTYPE_ERROR, "sqvm: %s.", message);
    LogMessage(LOGTYPE_ERROR, "Stack Dump:");
    StackInfo info;
    // The loop stops at the first level the VM has no frame for, so a firstLevel past the deepest
    // frame logs only the "Stack Dump:" header.
    for (Integer level = firstLevel; succeeded(stackInfos(vm, level, &info)); ++level) {
        LogMessage(LOGTYPE_ERROR, "[%d]: function [%s()] %s line [%d]", static_cast<int>(level),
                   info.function ? info.function : "unknown_function",
                   info.source ? info.source : "unknown_source_file", static_cast<int>(info.line));
    }
}

// The thrown value is parameter 2, after 'this'. When toString fails, message stays null and only
// the stack dump is logged.
Integer ErrorHandler(HVM vm) {
    const char* message = nullptr;
    // A thrown value that is not a string is shown as the script would print it.
    if (getType(vm, 2) == ObjectType::String) getString(vm, 2, &message);
    else if (succeeded(toString(vm, 2))) getString(vm, -1, &message);
    // Level 0 is this handler.
    RuntimeError(vm, message, 1);
    // Returning 0 pushes nothing back to the VM.
    return 0;
}

} // namespace SqErrors
} // namespace Tessera3D
