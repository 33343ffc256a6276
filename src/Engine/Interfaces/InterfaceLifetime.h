#pragma once
// Called by the destructors of namespaces, classes, the host and the define-handler table: an
// interface a module still holds for the object is cut loose from it (its methods then find nothing).

namespace Tessera3D {

void ForgetModuleInterfaces(const void* pEngineObject);

} // namespace Tessera3D
