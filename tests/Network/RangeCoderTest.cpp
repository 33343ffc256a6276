// Our range coder against the library's own: the same bytes out of the same datagrams (random,
// repetitive, long enough to run out of model nodes, split into pieces), each decoding the other's
// output, and refusals of output that does not fit or input that is not a stream.
#include "Network/RangeCoder.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Tessera3D;

namespace {

using Bytes = std::vector<uint8_t>;

// The library's coder, one context for the whole test.
class CLibraryCoder {
public:
    CLibraryCoder() : m_pContext(enet_range_coder_create()) {}
    ~CLibraryCoder() { enet_range_coder_destroy(m_pContext); }

    Bytes Compress(const std::vector<Bytes>& pieces, size_t outLimit) {
        std::vector<ENetBuffer> buffers;
        size_t size = 0;
        for (const Bytes& piece : pieces) {
            buffers.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
            size += piece.size();
        }
        Bytes out(outLimit);
        out.resize(enet_range_coder_compress(m_pContext, buffers.data(), buffers.size(), size, out.data(), out.size()));
        return out;
    }
    Bytes Decompress(const Bytes& in, size_t outLimit) {
        Bytes out(outLimit);
        out.resize(enet_range_coder_decompress(m_pContext, in.data(), in.size(), out.data(), out.size()));
        return out;
    }

private:
    void* m_pContext;
};

class RangeCoderTest : public testing::Test {
protected:
    Bytes Compress(const std::vector<Bytes>& pieces, size_t outLimit) {
        std::vector<CRangeCoderInput> inputs;
        size_t size = 0;
        for (const Bytes& piece : pieces) {
            inputs.push_back({piece.data(), piece.size()});
            size += piece.size();
        }
        // Guard bytes after the limit show any write beyond it.
        Bytes out(outLimit + 16, 0xA5);
        const size_t coded = m_pCoder->Compress(inputs.data(), inputs.size(), size, out.data(), outLimit);
        for (size_t i = outLimit; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "wrote past the limit";
        out.resize(coded);
        return out;
    }
    Bytes Decompress(const Bytes& in, size_t outLimit) {
        Bytes out(outLimit + 16, 0xA5);
        const size_t decoded = m_pCoder->Decompress(in.data(), in.size(), out.data(), outLimit);
        for (size_t i = outLimit; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "wrote past the limit";
        out.resize(decoded);
        return out;
    }

    std::unique_ptr<CRangeCoder> m_pCoder = std::make_unique<CRangeCoder>();
    CLibraryCoder m_Library;
    std::mt19937 m_Random{27};
};

Bytes RandomBytes(std::mt19937& random, size_t size, int alphabet) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % static_cast<unsigned>(alphabet));
    return bytes;
}

// Shaped like the game's traffic: ENet command headers and element records whose fields repeat
// with small changes, floats included.
Bytes RecordLike(std::mt19937& random, size_t records) {
    Bytes bytes = {0x80, 0x01, 0x12, 0x34, 0x06, 0x01, 0x00, 0x05, 0x02, 0x34, 0x52, 0x54, 0x04, 0x00, 0x00, 0x00};
    for (size_t r = 0; r < records; ++r) {
        const uint32_t id = 100 + static_cast<uint32_t>(r * 7);
        const float position[3] = {static_cast<float>(random() % 2000) - 1000.0f, static_cast<float>(random() % 2000) * 0.5f, 12.5f};
        uint8_t field[4];
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(id >> (8 * i)));
        for (float f : position) {
            memcpy(field, &f, 4);
            bytes.insert(bytes.end(), field, field + 4);
        }
        for (int i = 0; i < 12; ++i) bytes.push_back(static_cast<uint8_t>(i < 8 ? 0 : random() % 4));
    }
    return bytes;
}

// Datagrams a server sent in a load run, as ENet handed them to the compressor (headers included):
// acknowledgements, pings, creation and sync messages. Each is a uint16 length and the bytes.
std::vector<Bytes> RecordedDatagrams() {
    std::ifstream in(std::string(NETWORK_TEST_DATA) + "/server-datagrams.bin", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Bytes> datagrams;
    for (size_t at = 0; at + 2 <= file.size();) {
        const size_t size = file[at] | static_cast<size_t>(file[at + 1]) << 8;
        if (at + 2 + size > file.size()) break;
        datagrams.emplace_back(file.begin() + static_cast<long>(at + 2), file.begin() + static_cast<long>(at + 2 + size));
        at += 2 + size;
    }
    return datagrams;
}

} // namespace

TEST_F(RangeCoderTest, CodesEveryDatagramToTheLibrarysBytesAndEachDecodesTheOther) {
    std::vector<std::pair<std::string, std::vector<Bytes>>> cases = {
        {"one byte", {{0x42}}},
        {"one zero byte", {{0x00}}},
        {"zeros", {Bytes(1400, 0)}},
        {"every value in turn, many times (frequencies halved)", {}},
        {"one value 5000 times (counts at their limit)", {Bytes(5000, 0xFE)}},
        {"records", {RecordLike(m_Random, 40)}},
        {"records in pieces", {RecordLike(m_Random, 3), RecordLike(m_Random, 10), {0xFF}}},
    };
    Bytes ramp;
    for (int round = 0; round < 40; ++round)
        for (int value = 0; value < 256; ++value) ramp.push_back(static_cast<uint8_t>(value));
    cases[3].second = {ramp};
    // Random bytes over small and full alphabets, long enough to run out of model nodes and start again.
    const std::vector<Bytes> recorded = RecordedDatagrams();
    ASSERT_EQ(recorded.size(), 22u);
    for (const Bytes& datagram : recorded) cases.push_back({"recorded " + std::to_string(datagram.size()), {datagram}});
    // As ENet passes one: the header's rest apart from the commands.
    cases.push_back({"recorded in pieces", {Bytes(recorded.back().begin(), recorded.back().begin() + 2),
                                            Bytes(recorded.back().begin() + 2, recorded.back().end())}});
    for (size_t size : {2, 3, 17, 200, 1365, 1366, 1400, 4000, 9000})
        for (int alphabet : {2, 16, 256})
            cases.push_back({"random " + std::to_string(size) + " over " + std::to_string(alphabet),
                             {RandomBytes(m_Random, size, alphabet)}});
    for (const auto& [name, pieces] : cases) {
        SCOPED_TRACE(name);
        Bytes whole;
        for (const Bytes& piece : pieces) whole.insert(whole.end(), piece.begin(), piece.end());
        const size_t limit = whole.size() * 2 + 64;
        const Bytes ours = Compress(pieces, limit);
        const Bytes theirs = m_Library.Compress(pieces, limit);
        ASSERT_FALSE(theirs.empty());
        ASSERT_EQ(ours, theirs);
        EXPECT_EQ(Decompress(theirs, whole.size()), whole);
        EXPECT_EQ(m_Library.Decompress(ours, whole.size()), whole);
    }
}

TEST_F(RangeCoderTest, RefusesOutputThatDoesNotFit) {
    const Bytes data = RandomBytes(m_Random, 600, 256);
    const size_t coded = Compress({data}, 2048).size();
    ASSERT_GT(coded, 0u);
    // One byte short of the coded size, and nothing to code at all.
    EXPECT_TRUE(Compress({data}, coded - 1).empty());
    EXPECT_EQ(Compress({data}, coded).size(), coded);
    EXPECT_TRUE(Compress({Bytes()}, 64).empty());
    // A decoded datagram larger than the room for it.
    const Bytes stream = Compress({data}, 2048);
    EXPECT_TRUE(Decompress(stream, data.size() - 1).empty());
    EXPECT_EQ(Decompress(stream, data.size()), data);
    EXPECT_TRUE(Decompress(Bytes(), 64).empty());
}

TEST_F(RangeCoderTest, ArbitraryInputDecodesAsTheLibraryDecodesItOrNotAtAll) {
    // What a peer may send: random bytes, and real streams with bytes flipped or cut short.
    const Bytes stream = m_Library.Compress({RecordLike(m_Random, 20)}, 4096);
    for (int i = 0; i < 3000; ++i) {
        Bytes input;
        switch (i % 3) {
        case 0: input = RandomBytes(m_Random, 1 + m_Random() % 64, 256); break;
        case 1:
            input = stream;
            input[m_Random() % input.size()] ^= static_cast<uint8_t>(1 + m_Random() % 255);
            break;
        default: input.assign(stream.begin(), stream.begin() + static_cast<long>(1 + m_Random() % (stream.size() - 1))); break;
        }
        const Bytes ours = Decompress(input, 1500);
        // Ours refuses some garbage the library would decode into other garbage, never the reverse.
        if (!ours.empty()) {
            ASSERT_EQ(ours, m_Library.Decompress(input, 1500)) << "case " << i;
        }
    }
}
