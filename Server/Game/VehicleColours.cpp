/*
 * Loads the per-model colour table of the configured game. LoadForGame maps the game number to a
 * virtual path, opens it through the run context's file system and hands the stream to Load. Load
 * reads it line by line and appends one definition per valid line to its model's list.
 */
#include "VehicleColours.h"

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/Log.h"
#include "Engine/TextReader.h"

#include <cctype>
#include <climits>
#include <cstdlib>

using namespace Tessera3D;

namespace {

// Reads up to count decimal integers separated by white space, as "%d %d ..." would; returns how
// many were read. Numbers out of the int range saturate instead of overflowing.
int ScanIntegers(const char* pText, int32_t* pValues, int count) {
    int found = 0;
    const char* p = pText;
    while (found < count) {
        while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
        char* pEnd = nullptr;
        const long value = strtol(p, &pEnd, 10);
        // A position without digits ends the scan, so "12 x 3" yields only 12.
        if (pEnd == p) break;
        long clamped = value;
        // This matters where long is 64 bits: 3000000000 is stored as 2147483647.
        if (clamped > INT32_MAX) clamped = INT32_MAX;
        if (clamped < INT32_MIN) clamped = INT32_MIN;
        pValues[found++] = static_cast<int32_t>(clamped);
        p = pEnd;
    }
    return found;
}

} // namespace

const char* CVehicleColours::GetPath(int32_t game) {
    switch (game) {
    case 1: return "/vehiclecolours.conf";
    case 2: return "/vehiclecolours_vc.conf";
    case 3: return "/vehiclecolours_sa.conf";
    case 5: return "/vehiclecolours_iv.conf";
    default: return nullptr;
    }
}

bool CVehicleColours::LoadForGame(int32_t game) {
    const char* path = GetPath(game);
    Context* pContext = GGlobal.m_pContext;
    if (!path || !pContext || !pContext->GetFileSystem()) return false;
    Strong<Stream> pFile = pContext->GetFileSystem()->Open(path, false);
    if (!pFile) return false;
    Load(pFile.Get());
    return true;
}

void CVehicleColours::Load(Stream* pStream) {
    CTextReader reader(pStream);
    char line[LINE_BUFFER_SIZE];
    for (int number = 1; reader.ReadLine(line, sizeof(line)); ++number) {
        // Empty lines and lines starting with # are skipped without a warning.
        if (line[0] == '\0' || line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
        int32_t values[5] = {0, 0, 0, 0, 0};
        // Fewer than three numbers is bad syntax. With exactly three, the last two colours stay 0,
        // so "400 1 2" gives 1, 2, 0, 0. A sixth number is never read.
        if (ScanIntegers(line, values, 5) < 3) {
            LogWarn("vehiclecolours.conf[%d] - bad syntax '%s'", number, line);
            continue;
        }
        CVehicleColourDefinition definition;
        // Only the low byte is kept, so 257 becomes 1 and -1 becomes 255.
        for (int i = 0; i < 4; ++i) definition.m_Colours[i] = values[i + 1] & 0xFF;
        // The first number is the model key, and FindDefinitions creates that model's list on
        // first use.
        FindDefinitions(static_cast<uint32_t>(values[0])).push_back(definition);
    }
}
