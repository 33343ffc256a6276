#pragma once
// The console commands that drive resources: "start", "stop", "restart", "stopall", "refresh" and
// "newresource" (a resource made from a template).
// Their answers go through the command layer's logger, so a remote console sees them too.
namespace Tessera3D {

class CCommandHandlers;
class CResourceMgr;

void AddResourceCommands(CCommandHandlers& commands, CResourceMgr* pManager);
void AddResourceTemplateCommand(CCommandHandlers& commands, CResourceMgr* pManager);

} // namespace Tessera3D
