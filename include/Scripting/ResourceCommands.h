#pragma once
// The console commands that drive resources: "start", "stop", "restart", "stopall" and "refresh".
// Their answers go through the command layer's logger, so a remote console sees them too.
namespace Tessera3D {

class CCommandHandlers;
class CResourceMgr;

void AddResourceCommands(CCommandHandlers& commands, CResourceMgr* pManager);

} // namespace Tessera3D
