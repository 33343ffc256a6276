// Feeds arbitrary bytes to the datagram decoder as a peer's compressed datagram: it must stay within
// the input and the output room, end, and whatever it decodes must code back to a stream that
// decodes to the same bytes.
#include "Network/RangeCoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Tessera3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size) {
    static std::unique_ptr<CRangeCoder> pCoder = std::make_unique<CRangeCoder>();
    // Exact copies, so a read past the input or a write past the room is caught.
    std::vector<uint8_t> input(pData, pData + size);
    std::vector<uint8_t> decoded(1500);
    const size_t length = pCoder->Decompress(input.data(), input.size(), decoded.data(), decoded.size());
    if (length > decoded.size()) abort();
    if (length == 0) return 0;
    decoded.resize(length);
    std::vector<uint8_t> coded(length * 2 + 64);
    const CRangeCoderInput piece{decoded.data(), decoded.size()};
    const size_t codedLength = pCoder->Compress(&piece, 1, decoded.size(), coded.data(), coded.size());
    if (codedLength == 0 || codedLength > coded.size()) abort();
    coded.resize(codedLength);
    std::vector<uint8_t> again(length);
    if (pCoder->Decompress(coded.data(), coded.size(), again.data(), again.size()) != length || again != decoded) abort();
    return 0;
}
