#pragma once
// State a resource hands from one run to the next across a restart (setReloadState in its stop
// handler, getReloadState when it starts again). Only plain data crosses, copied: functions, objects
// and elements belong to a run that is gone by then, and a language's own tables become maps.
#include <cstddef>

namespace Tessera3D {

class CResourceMgr;
class ReflectedNamespace;

// What one resource may hand over, counted as CArgument::CopyAsData counts.
constexpr size_t MAX_RELOAD_STATE_BYTES = 256 * 1024;

// setReloadState(value) and getReloadState().
void RegisterReloadStateFunctions(CResourceMgr* pManager, ReflectedNamespace* pGlobal);

} // namespace Tessera3D
