// Starting a resource with 50 small Lua scripts: the environment, every script run, the start event;
// then stopping it again. The meta.xml is read once beforehand (a start without the reload flag).
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "LuaScripting/LuaScripting.h"
#include "Scripting/ResourceMgr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace Tessera3D;
namespace fs = std::filesystem;

namespace {

constexpr int SCRIPT_COUNT = 50;

void WriteFile(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

void StartFiftyScripts(benchmark::State& state) {
    char pattern[] = "/tmp/bench-resource-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    std::string meta = "<meta>\n";
    for (int i = 0; i < SCRIPT_COUNT; ++i) {
        const std::string name = "script" + std::to_string(i) + ".lua";
        meta += "<script src=\"" + name + "\" type=\"server\" language=\"lua\"/>\n";
        WriteFile(root / "resources" / "many" / name,
                  "local total = 0\nfor i = 1, 20 do total = total + i end\n"
                  "addCommandHandler('cmd" + std::to_string(i) + "', function() return total end)\n"
                  "setTimeout(function() end, 60000)\n");
    }
    WriteFile(root / "resources" / "many" / "meta.xml", meta + "</meta>\n");

    Context context;
    GGlobal.m_pContext = &context;
    auto pFileSystem = std::make_unique<CFileSystem>();
    pFileSystem->Mount(new CMountedPath((root.string() + "/").c_str()));
    context.SetFileSystem(std::move(pFileSystem));
    // The lines each start and stop logs go to /dev/null: a terminal would dominate the measurement.
    fflush(stdout);
    const int savedOutput = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    {
        CResourceMgr manager;
        manager.GetScripting().AddVM(SCRIPTING_VM_LUA, new CLuaScripting(&manager.GetScripting()));
        manager.GetScripting().DefineClasses();
        manager.RefreshResources(false);
        CResource* pResource = manager.FindResourceByName("many");
        for (auto _ : state) {
            if (!pResource->Start()) state.SkipWithError("the resource did not start");
            state.PauseTiming();
            pResource->Stop(false);
            state.ResumeTiming();
        }
    }
    fflush(stdout);
    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
    close(null);
    GGlobal.m_pContext = nullptr;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
BENCHMARK(StartFiftyScripts)->Unit(benchmark::kMillisecond);

} // namespace
