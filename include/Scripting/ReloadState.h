#pragma once
// State a resource hands from one run to the next across a restart (setReloadState in its stop
// handler, getReloadState when it starts again). Only plain data crosses: the values of functions,
// objects and language references belong to environments that are gone by then.
#include <cstddef>

namespace Tessera3D {

class CArgument;
class CResourceMgr;
class ReflectedNamespace;

// What one resource may hand over, counted as its strings' bytes plus 16 per value.
constexpr size_t MAX_RELOAD_STATE_BYTES = 256 * 1024;

// True when the value is plain data (null, booleans, numbers, strings, bytes, vectors, matrices and
// arrays or maps of them, nested at most MAX_ARGUMENT_NESTING deep) within MAX_RELOAD_STATE_BYTES;
// why not otherwise.
bool IsHandableState(const CArgument* pValue, const char*& why);

// setReloadState(value) and getReloadState().
void RegisterReloadStateFunctions(CResourceMgr* pManager, ReflectedNamespace* pGlobal);

} // namespace Tessera3D
