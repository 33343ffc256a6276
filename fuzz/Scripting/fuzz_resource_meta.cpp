// A resource made from arbitrary bytes, in a real server folder: either a folder whose meta.xml and
// files come from the input, or a TAR archive that is the input. Discovery reads it, the description
// for clients is written, and it is started and stopped (without script languages: maps are read, the
// rest fails the start), publishing its client files on the way.
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/UnlimitedStream.h"
#include "Scripting/ResourceMgr.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace Tessera3D;
namespace fs = std::filesystem;

namespace {

fs::path g_Root;
std::unique_ptr<Context> g_pContext;
std::unique_ptr<CResourceMgr> g_pManager;

// Names from the input may ask for a file and a folder of the same name ("a" and "a/b"); such a
// layout cannot exist on disk, so the piece that does not fit is left out instead of thrown about.
void WriteFile(const fs::path& path, const std::string& contents) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error || fs::is_directory(path, error)) return;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// A file name for a folder resource: letters, digits, '.', '_', '-' and at most one '/' level, no "..";
// anything else is left out of the folder (the resource may still name it in its meta.xml).
bool UsableName(const std::string& name) {
    if (name.empty() || name.size() > 40 || name.find("..") != std::string::npos || name[0] == '/') return false;
    for (char c : name) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' && c != '/') return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every refusal is logged on standard output; keep it out of the way.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    char pattern[] = "/tmp/fuzz-resource-XXXXXX";
    g_Root = mkdtemp(pattern);
    g_pContext = std::make_unique<Context>();
    GGlobal.m_pContext = g_pContext.get();
    auto pFileSystem = std::make_unique<CFileSystem>();
    pFileSystem->Mount(new CMountedPath((g_Root.string() + "/").c_str()));
    g_pContext->SetFileSystem(std::move(pFileSystem));
    g_pManager = std::make_unique<CResourceMgr>();
    atexit([] {
        g_pManager.reset();
        std::error_code ignored;
        fs::remove_all(g_Root, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    if (size == 0) return 0;
    std::error_code ignored;
    fs::remove_all(g_Root / "resources", ignored);
    fs::remove_all(g_Root / "htdocs", ignored);

    const std::string input(reinterpret_cast<const char*>(pData) + 1, size - 1);
    if (pData[0] & 1) {
        WriteFile(g_Root / "resources" / "fuzz.tar", input);
    } else {
        // meta.xml, then "name\ncontent" pieces, separated by NUL bytes.
        size_t start = 0;
        for (int piece = 0; start <= input.size() && piece < 8; ++piece) {
            size_t end = input.find('\0', start);
            if (end == std::string::npos) end = input.size();
            const std::string text = input.substr(start, end - start);
            if (piece == 0) {
                WriteFile(g_Root / "resources" / "fuzz" / "meta.xml", text);
            } else {
                const size_t newline = text.find('\n');
                const std::string name = text.substr(0, newline);
                if (UsableName(name))
                    WriteFile(g_Root / "resources" / "fuzz" / name, newline == std::string::npos ? "" : text.substr(newline + 1));
            }
            start = end + 1;
        }
    }

    g_pManager->RefreshResources(true);
    if (CResource* pResource = g_pManager->FindResourceByName("fuzz")) {
        auto pDescription = MakeStrong<CUnlimitedStream>();
        pResource->WriteClientInfo(pDescription.Get());
        pResource->SetReloadMeta(true);
        if (pResource->Start()) pResource->Stop(false);
    }
    return 0;
}
