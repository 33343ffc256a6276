// Compressing and decompressing the recorded server datagrams (the long sync datagrams dominate
// the bytes, as in a full server), with our coder and with ENet's: bytes per second of datagrams.
#include "Network/RangeCoder.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Tessera3D;

namespace {

using Bytes = std::vector<uint8_t>;

const std::vector<Bytes>& Datagrams() {
    static const std::vector<Bytes> datagrams = [] {
        std::ifstream in(std::string(NETWORK_TEST_DATA) + "/server-datagrams.bin", std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<Bytes> result;
        for (size_t at = 0; at + 2 <= file.size();) {
            const size_t size = file[at] | static_cast<size_t>(file[at + 1]) << 8;
            if (at + 2 + size > file.size()) break;
            result.emplace_back(file.begin() + static_cast<long>(at + 2), file.begin() + static_cast<long>(at + 2 + size));
            at += 2 + size;
        }
        return result;
    }();
    return datagrams;
}

size_t TotalBytes() {
    size_t total = 0;
    for (const Bytes& datagram : Datagrams()) total += datagram.size();
    return total;
}

void BM_CompressOurs(benchmark::State& state) {
    auto pCoder = std::make_unique<CRangeCoder>();
    Bytes out(4096);
    for (auto _ : state)
        for (const Bytes& datagram : Datagrams()) {
            const CRangeCoderInput piece{datagram.data(), datagram.size()};
            benchmark::DoNotOptimize(pCoder->Compress(&piece, 1, datagram.size(), out.data(), out.size()));
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

void BM_CompressLibrary(benchmark::State& state) {
    void* pContext = enet_range_coder_create();
    Bytes out(4096);
    for (auto _ : state)
        for (const Bytes& datagram : Datagrams()) {
            ENetBuffer buffer{const_cast<uint8_t*>(datagram.data()), datagram.size()};
            benchmark::DoNotOptimize(enet_range_coder_compress(pContext, &buffer, 1, datagram.size(), out.data(), out.size()));
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
    enet_range_coder_destroy(pContext);
}

// The coded datagrams, as peers receive them.
std::vector<Bytes> Coded() {
    void* pContext = enet_range_coder_create();
    std::vector<Bytes> coded;
    for (const Bytes& datagram : Datagrams()) {
        ENetBuffer buffer{const_cast<uint8_t*>(datagram.data()), datagram.size()};
        Bytes out(4096);
        out.resize(enet_range_coder_compress(pContext, &buffer, 1, datagram.size(), out.data(), out.size()));
        coded.push_back(out);
    }
    enet_range_coder_destroy(pContext);
    return coded;
}

void BM_DecompressOurs(benchmark::State& state) {
    auto pCoder = std::make_unique<CRangeCoder>();
    const std::vector<Bytes> coded = Coded();
    Bytes out(4096);
    for (auto _ : state)
        for (const Bytes& stream : coded) benchmark::DoNotOptimize(pCoder->Decompress(stream.data(), stream.size(), out.data(), out.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
}

void BM_DecompressLibrary(benchmark::State& state) {
    void* pContext = enet_range_coder_create();
    const std::vector<Bytes> coded = Coded();
    Bytes out(4096);
    for (auto _ : state)
        for (const Bytes& stream : coded)
            benchmark::DoNotOptimize(enet_range_coder_decompress(pContext, stream.data(), stream.size(), out.data(), out.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes()));
    enet_range_coder_destroy(pContext);
}

} // namespace

BENCHMARK(BM_CompressOurs);
BENCHMARK(BM_CompressLibrary);
BENCHMARK(BM_DecompressOurs);
BENCHMARK(BM_DecompressLibrary);
