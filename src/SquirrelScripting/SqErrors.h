#pragma once
// The log formats of Squirrel errors.
#include "Squirrel/Squirrel.h"

namespace Tessera3D {
namespace SqErrors {

// "sqvm: '%s' (Ln:%d Col:%d) : %s."
void CompileError(Squirrel::HVM vm, const char* message, const char* source, Squirrel::Integer line,
                  Squirrel::Integer column);
// "sqvm: %s." followed by "Stack Dump:" and one line per stack level from firstLevel.
void RuntimeError(Squirrel::HVM vm, const char* message, Squirrel::Integer firstLevel);
// The VM's error handler (a native closure): the error is its parameter.
Squirrel::Integer ErrorHandler(Squirrel::HVM vm);

} // namespace SqErrors
} // namespace Tessera3D
