#pragma once
// Freezing the main realm every environment shares, and refusing code generation inside it.
#include "JSEngine.h"

#include <vector>

namespace Tessera3D {

class CJSRuntime;

// Freezes everything reachable from the main global (intrinsics made on first use included), installs
// the refusal of eval and Function in the main realm, and hands out the function that hardens more
// objects later. False with an exception pending.
bool LockDownMainRealm(CJSRuntime* pRuntime, JS::MutableHandleObject harden);
// Locks the class prototypes (main realm: their properties permanent and read-only, their prototype
// fixed) and freezes everything reachable from them that is not frozen yet (constructors, methods).
bool HardenPrototypes(CJSRuntime* pRuntime, JS::HandleObject harden, const std::vector<JSObject*>& prototypes);

} // namespace Tessera3D
