/*
 * Exercises the engine's script value types: their wire payloads, the type-id factory and names,
 * the read checks against cut-short or oversized input, element lookup through a registry,
 * container read warnings, the array and map editing calls, the nesting bound, number conversions
 * and cloning. Payload and ReadAll are the two halves most tests use: one writes a value and
 * checks that GetSize agrees, the other reads bytes and demands the stream be fully consumed.
 * FakeElement and FakeRegistry stand in for replicated objects and their id lookup. WarningCapture
 * redirects the global log context so a test can compare the exact warning lines a failed read
 * produced.
 */
#include "ByteTable.h"
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/NetObjectRegistry.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace Tessera3D;

namespace {

// Takes over the reference a new or Clone()d value starts with without adding one, so the Strong
// holds the only count (the clone test expects a count of 1 after it).
Strong<CArgument> Adopt(CArgument* p) { return Strong<CArgument>::Adopt(p); }

// Payload bytes of a value; also checks that GetSize announces exactly what Write produced.
Bytes Payload(const CArgument& value) {
    CUnlimitedStream stream;
    EXPECT_TRUE(value.Write(&stream)) << value.GetTypeName();
    size_t size = 0;
    EXPECT_TRUE(value.GetSize(size)) << value.GetTypeName();
    // Each value is written to an unbounded stream first, so a mismatch here means GetSize and
    // Write disagree, not that the stream ran out.
    EXPECT_EQ(size, stream.GetSize()) << value.GetTypeName();
    return ToBytes(stream.GetData(), stream.GetSize());
}

// Reads bytes into the value; true only when the read succeeds and consumes every byte.
bool ReadAll(CArgument& value, const Bytes& bytes) {
    auto stream = MakeStrong<CMemoryStream>(static_cast<const void*>(bytes.data()), bytes.size());
    // A read that succeeds but leaves trailing bytes counts as a failure, so over-long payloads
    // are caught as well as short ones.
    return value.Read(stream.Get()) && stream->Tell() == static_cast<int64_t>(bytes.size());
}

// Appends a space after each copy so the copies stay separate bytes; Repeat("01 11", 3) gives the
// six bytes of three levels.
Bytes Repeat(const std::string& hex, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += hex + " ";
    return HexBytes(text);
}

// Joins the parts in order; the tests use it to mix hex fragments with runs such as Bytes(40, 0).
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// An element as the replication layer will provide it: an object with a current id.
struct FakeElement : CBaseObject, INetIdentified {
    explicit FakeElement(int32_t id) : m_Id(id) {}
    // The id is read anew on every call, so changing m_Id later changes what a held value writes.
    int32_t GetNetworkId() const override { return m_Id; }
    INetIdentified* GetNetIdentified() override { return this; }
    // Hands out an element-kind value bound to this object, unlike a plain CBaseObject, whose
    // CreateArgument gives an instance value.
    CArgument* CreateArgument() override { return new CArgumentNetObject(this); }
    int32_t m_Id;
};

struct FakeRegistry : INetObjectRegistry {
    // Unknown ids give null, which is how reads of ids with no live element end up holding no
    // object.
    CBaseObject* FindNetObject(int32_t id) override {
        auto it = m_Elements.find(id);
        return it == m_Elements.end() ? nullptr : it->second.Get();
    }
    // Stores under the element's id at the moment of adding; a later change of m_Id does not move
    // the entry.
    void Add(FakeElement* p) { m_Elements[p->m_Id] = p; }
    std::map<int32_t, Strong<FakeElement>> m_Elements;
};

// A language reference kind that refuses to be copied, as a binding's may.
struct UnclonableReference : CArgument {
    UnclonableReference() : CArgument(ARGUMENT_LUAREF) {}
};

struct CallCounter : CFunction {
    // Call does nothing and reports success; the tests only need a function object for values to
    // point at.
    bool Call(const CArgumentArray&, CReturnValue*) override { return true; }
};

// Routes the process log into memory for the test's lifetime and hands back the warning lines.
class WarningCapture {
public:
    // m_pLog is declared before m_Context, so the stream exists when the constructor body opens
    // the context's file log on it.
    WarningCapture() : m_pPrevious(GGlobal.m_pContext), m_Context("") {
        m_Context.GetFileLog().Open(m_pLog.Get());
        GGlobal.m_pContext = &m_Context;
    }
    // Puts the previous context back before m_Context is destroyed, so nothing logs into a dead
    // context afterwards.
    ~WarningCapture() { GGlobal.m_pContext = m_pPrevious; }

    std::vector<std::string> Warnings() const {
        // The whole captured log as text; only lines ending in CR LF are split out, so an
        // unterminated last line is ignored.
        const std::string text(reinterpret_cast<const char*>(m_pLog->GetData()), m_pLog->GetSize());
        const std::string prefix = "[WARN]    ";
        std::vector<std::string> lines;
        // Keeps only lines that start with the warning prefix and strips it, so callers compare
        // just the message text.
        for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = text.substr(start, end - start);
            if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }

private:
    Context* m_pPrevious;
    Strong<CUnlimitedStream> m_pLog = MakeStrong<CUnlimitedStream>();
    Context m_Context;
};

} // namespace

// Each case gives a maker and the exact payload its value must write; the payload must then read
// back into a fresh value of the same id and write out unchanged.
TEST(ScriptValues, PayloadTable) {
    const std::string text200(200, 'x');
    CMatrix4x4 matrix = CMatrix4x4::Zero();
    matrix(0, 1) = 1.0f; // row 0, column 1: the second float on the wire
    matrix(3, 0) = -2.0f;
    const uint8_t raw[] = {1, 2, 3};
    // Referenced by the function case; the value holds a pointer to it, and a function value
    // writes no payload bytes.
    Strong<CallCounter> function = MakeStrong<CallCounter>();

    // 200 in the compressed length is 1 * 128 + 72: the first byte carries 72 with the
    // continuation bit (0xC8), the second carries 1. The matrix case puts 1.0 at element 1 and
    // -2.0 at element 12 (row 3 times 4, column 0), leaving 10 zero floats (40 bytes) between them
    // and 3 (12 bytes) after.
    struct Case {
        const char* what;
        std::function<CArgument*()> make;
        Bytes payload;
    } cases[] = {
        {"nil", [] { return CArgument::Create(ARGUMENT_NIL); }, {}},
        {"undefined", [] { return CArgument::Create(ARGUMENT_UNDEFINED); }, {}},
        {"true", [] { return new CArgumentBoolean(true); }, HexBytes("01")},
        {"false", [] { return new CArgumentBoolean(false); }, HexBytes("00")},
        {"empty string", [] { return new CArgumentString(""); }, HexBytes("00")},
        {"abc", [] { return new CArgumentString("abc"); }, HexBytes("03 61 62 63")},
        {"200-byte string", [&] { return new CArgumentString(text200.c_str()); },
         Concat({HexBytes("C8 01"), Bytes(200, 'x')})}, // two-byte compressed length
        {"string with NUL", [] { return new CArgumentString("a\0b", 3); }, HexBytes("03 61 00 62")},
        {"int32 -2", [] { return new CArgumentInteger(-2); }, HexBytes("FE FF FF FF")},
        {"float 1", [] { return new CArgumentFloat(1.0f); }, HexBytes("00 00 80 3F")},
        {"int64", [] { return new CArgumentLongInteger(0x0102030405060708); }, HexBytes("08 07 06 05 04 03 02 01")},
        {"double 1", [] { return new CArgumentDouble(1.0); }, HexBytes("00 00 00 00 00 00 F0 3F")},
        {"vector2D (1, 2)", [] { return new CArgumentVector2D({1.0f, 2.0f}); }, HexBytes("00 00 80 3F  00 00 00 40")},
        {"vector3D (1, 2, -1)", [] { return new CArgumentVector3D({1.0f, 2.0f, -1.0f}); },
         HexBytes("00 00 80 3F  00 00 00 40  00 00 80 BF")},
        {"matrix, row by row", [&] { return new CArgumentMatrix4x4(matrix); },
         Concat({HexBytes("00 00 00 00  00 00 80 3F"), Bytes(40, 0), HexBytes("00 00 00 C0"), Bytes(12, 0)})},
        {"empty bytes", [] { return new CArgumentBytes(); }, HexBytes("00")},
        {"bytes", [&] { return new CArgumentBytes(raw, 3); }, HexBytes("03 01 02 03")},
        {"function", [&] { return new CArgumentFunction(function.Get()); }, {}},
        {"empty element value", [] { return new CArgumentNetObject(); }, HexBytes("FF FF FF FF")},
        {"array",
         [] {
             auto* p = new CArgumentArray();
             p->AddNumber(int32_t{1});
             p->AddString("a");
             p->AddNull();
             return p;
         },
         HexBytes("03"              // count
                  "  04 01 00 00 00" // int32 1
                  "  02 01 61"       // "a"
                  "  00")},          // null
        {"nested array", [] {
             auto* p = new CArgumentArray();
             auto* inner = new CArgumentArray();
             inner->AddBoolean(true);
             p->Append(inner);
             return p;
         },
         HexBytes("01  11 01  01 01")},
        {"map",
         [] {
             auto* p = new CArgumentMap();
             p->Set("k", new CArgumentInteger(7));
             p->Set("s", new CArgumentString("v"));
             return p;
         },
         HexBytes("02"                   // compressed count
                  "  04 01 6B 07 00 00 00" // type, key "k", int32 7
                  "  02 01 73 01 76")},    // type, key "s", "v"
        {"empty map", [] { return new CArgumentMap(); }, HexBytes("00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Element values cannot come from CArgument::Create (it returns null for that id), so the
        // round trip makes a bare CArgumentNetObject for them instead.
        Strong<CArgument> value = Adopt(c.make());
        EXPECT_EQ(Payload(*value), c.payload);

        // The same bytes read into a fresh value of the id write back unchanged.
        Strong<CArgument> back = Adopt(value->GetType() == ARGUMENT_NETOBJECT ? new CArgumentNetObject()
                                                                              : CArgument::Create(value->GetType()));
        ASSERT_TRUE(back);
        EXPECT_TRUE(ReadAll(*back, c.payload));
        EXPECT_EQ(Payload(*back), c.payload);
    }

    // The matrix reads back element for element.
    CArgumentMatrix4x4 matrixValue(matrix);
    // The byte comparison above cannot tell a transposed read from a correct one for equal bytes,
    // so the matrix is also checked value by value.
    Strong<CArgument> back = Adopt(CArgument::Create(ARGUMENT_MATRIX4X4));
    ASSERT_TRUE(ReadAll(*back, Payload(matrixValue)));
    CMatrix4x4 read;
    EXPECT_TRUE(back->ToMatrix4x4(read));
    EXPECT_EQ(read, matrix);
}

TEST(ScriptValues, FactoryMakesExactlyTheBareKinds) {
    // Ids outside this list, including the element and instance kinds 6 and 7, must make Create
    // return null; each id in it must give a value reporting that same id.
    const std::vector<int> makeable = {0, 1, 2, 4, 5, 8, 9, 11, 12, 15, 16, 17, 18, 19, 21};
    for (int type = 0; type < 256; ++type) {
        Strong<CArgument> value = Adopt(CArgument::Create(static_cast<uint8_t>(type)));
        const bool expected = std::find(makeable.begin(), makeable.end(), type) != makeable.end();
        EXPECT_EQ(static_cast<bool>(value), expected) << type;
        if (value) EXPECT_EQ(value->GetType(), type);
    }
    // Float and double share the name "number", and any id past 21 has both names "unknown".
    struct Name { uint8_t type; const char* enumerator; const char* name; } names[] = {
        {0, "ARGUMENT_NIL", "null"},           {3, "ARGUMENT_TABLE", "table"},
        {5, "ARGUMENT_FLOAT", "number"},       {6, "ARGUMENT_NETOBJECT", "element"},
        {7, "ARGUMENT_OBJECT", "instance"},    {10, "ARGUMENT_VECTOR4D", "Vector4D"},
        {11, "ARGUMENT_MATRIX4X4", "Matrix4x4"}, {12, "ARGUMENT_UNDEFINED", "undefined"},
        {15, "ARGUMENT_LONGINTEGER", "integer"}, {16, "ARGUMENT_DOUBLE", "number"},
        {20, "ARGUMENT_SQREF", "sqref"},       {21, "ARGUMENT_BYTES", "bytes"},
        {22, "unknown", "unknown"},            {255, "unknown", "unknown"},
    };
    for (const Name& n : names) {
        EXPECT_STREQ(GetArgumentTypeEnumName(n.type), n.enumerator);
        EXPECT_STREQ(GetArgumentTypeName(n.type), n.name);
    }
}

TEST(ScriptValues, MalformedPayloadsFailWithoutOverreading) {
    // Each payload is shorter than its header promises or has too many length bytes; a huge
    // announced length must fail against the bytes actually present, not lead to a read past them.
    struct Case { uint8_t type; const char* bytes; } cases[] = {
        {ARGUMENT_BOOLEAN, ""},
        {ARGUMENT_STRING, "05 61 62"},                // two of five bytes
        {ARGUMENT_STRING, "FF FF FF FF 0F 61"},       // 4 GiB announced, one byte present
        {ARGUMENT_STRING, "FF FF FF FF FF"},          // a sixth length group
        {ARGUMENT_BYTES, "FF FF FF FF 0F 01 02"},
        {ARGUMENT_BYTES, "02 01"},
        {ARGUMENT_INTEGER, "01 02 03"},
        {ARGUMENT_LONGINTEGER, "01 02 03 04 05 06 07"},
        {ARGUMENT_DOUBLE, "00 00"},
        {ARGUMENT_VECTOR2D, "00 00 80 3F"},
        {ARGUMENT_VECTOR3D, "00 00 80 3F 00 00 80 3F"},
        {ARGUMENT_MATRIX4X4, "00 00 80 3F"},
        {ARGUMENT_ARRAY, ""},
        {ARGUMENT_ARRAY, "02 04 01 00 00 00"},        // second value missing
        {ARGUMENT_MAP, "01 04 01"},                   // key cut short
        {ARGUMENT_MAP, "FF FF FF FF 0F"},             // a huge count and no entries
    };
    // Create is not null-checked here; each type in the table is one the factory makes.
    for (const Case& c : cases) {
        Strong<CArgument> value = Adopt(CArgument::Create(c.type));
        EXPECT_FALSE(ReadAll(*value, HexBytes(c.bytes))) << GetArgumentTypeEnumName(c.type) << " " << c.bytes;
    }

    // Any non-zero boolean byte is true.
    Strong<CArgument> flag = Adopt(CArgument::Create(ARGUMENT_BOOLEAN));
    // The read accepts 02 as true, but writing gives the canonical 01 back.
    ASSERT_TRUE(ReadAll(*flag, HexBytes("02")));
    EXPECT_TRUE(flag->ToBoolean());
    EXPECT_EQ(Payload(*flag), HexBytes("01"));
}

TEST(ScriptValues, ObjectValuesNeverTravel) {
    // Neither object kind can be made from an id, so neither can be rebuilt from received bytes.
    EXPECT_EQ(CArgument::Create(ARGUMENT_NETOBJECT), nullptr);
    EXPECT_EQ(CArgument::Create(ARGUMENT_OBJECT), nullptr);

    // A plain CBaseObject gives an instance value; it points at the object but refuses Write,
    // GetSize and Read.
    Strong<CBaseObject> object = MakeStrong<CBaseObject>();
    Strong<CArgument> value = Adopt(object->CreateArgument());
    EXPECT_EQ(value->GetType(), ARGUMENT_OBJECT);
    EXPECT_EQ(value->ToObject(), object.Get());
    CUnlimitedStream stream;
    size_t size;
    EXPECT_FALSE(value->Write(&stream));
    EXPECT_FALSE(value->GetSize(size));
    EXPECT_FALSE(value->Read(&stream));

    // A container holding one fails to write; its size counts the object's type byte only.
    CArgumentArray array;
    array.AddNumber(int32_t{1});
    array.AddObject(object.Get());
    EXPECT_FALSE(array.Write(&stream));
    ASSERT_TRUE(array.GetSize(size));
    // Count byte 1, the integer's type byte and four bytes, then the object's type byte alone: 1 +
    // 5 + 1 = 7.
    EXPECT_EQ(size, 1u + (1 + 4) + 1);

    CArgumentMap map;
    map.Set("o", object->CreateArgument());
    CUnlimitedStream mapStream;
    EXPECT_FALSE(map.Write(&mapStream));
}

TEST(ScriptValues, ElementValuesResolveThroughTheLookupContext) {
    // Only id 5 is registered; ids 9 and -3 must read without error but resolve to no object.
    FakeRegistry registry;
    registry.Add(new FakeElement(5));
    registry.m_Elements[5]->Release(); // the registry holds the only reference

    // Known id 5, unknown id 9, negative id -3.
    const Bytes bytes = HexBytes("03  06 05 00 00 00  06 09 00 00 00  06 FD FF FF FF");
    // The lookup context set on the array is passed to each value it reads, as the check on
    // array[0] confirms.
    CArgumentArray array;
    array.SetLookupContext(&registry);
    ASSERT_TRUE(ReadAll(array, bytes));
    ASSERT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(array[0]->ToObject(), registry.FindNetObject(5));
    EXPECT_EQ(array[1]->ToObject(), nullptr);
    EXPECT_EQ(array[2]->ToObject(), nullptr);
    EXPECT_EQ(array[0]->GetLookupContext(), &registry);
    EXPECT_EQ(Payload(array), bytes); // unknown ids travel on unchanged

    // Without a lookup context no element is found.
    CArgumentArray plain;
    // The same bytes still read, but with no registry the ids stay unresolved.
    ASSERT_TRUE(ReadAll(plain, bytes));
    EXPECT_EQ(plain[0]->ToObject(), nullptr);

    // Maps resolve the same way.
    CArgumentMap map;
    map.SetLookupContext(&registry);
    ASSERT_TRUE(ReadAll(map, HexBytes("01  06 01 65 05 00 00 00")));
    EXPECT_EQ(map.Get("e")->ToObject(), registry.FindNetObject(5));

    // A held element writes its current id: once destroyed (id -1) the value writes -1.
    auto* pElement = static_cast<FakeElement*>(registry.FindNetObject(5));
    // The clone points at the same element, so after the id changes both the original and the copy
    // write the new id.
    Strong<CArgument> held = Adopt(pElement->CreateArgument());
    Strong<CArgument> copy = Adopt(held->Clone());
    EXPECT_EQ(Payload(*held), HexBytes("05 00 00 00"));
    pElement->m_Id = -1;
    EXPECT_EQ(Payload(*held), HexBytes("FF FF FF FF"));
    EXPECT_EQ(copy->ToObject(), pElement);
    EXPECT_EQ(Payload(*copy), HexBytes("FF FF FF FF"));

    // Array values are the elements' own argument form.
    CArgumentArray added;
    // AddObject asks the object for its argument form, so an element gives an element value rather
    // than an instance.
    added.AddObject(pElement);
    EXPECT_EQ(added[0]->GetType(), ARGUMENT_NETOBJECT);
}

TEST(ScriptValues, ContainerReadFailuresWarnAndKeepWhatWasRead) {
    // kept is how many values stay in the container after the failed read; warning numbers are
    // 1-based positions out of the announced count.
    struct Case {
        const char* what;
        bool map;
        const char* bytes;
        const char* warning; // "" when the failure is silent
        size_t kept;
    } cases[] = {
        {"object in array", false, "03  04 01 00 00 00  07  00", "CArgument::Create(ARGUMENT_OBJECT) - Failed. (Argument 2 of 3)", 1},
        {"reserved id in array", false, "01  03", "CArgument::Create(ARGUMENT_TABLE) - Failed. (Argument 1 of 1)", 0},
        {"id above 21 in array", false, "02  00  C8", "CArgument::Create(unknown) - Failed. (Argument 2 of 2)", 1},
        {"short value in array", false, "02  00  02 05 61", "CArgument::Create(ARGUMENT_STRING)->Read(pStream) - Failed. (Argument 2 of 2)", 1},
        {"object in map", true, "02  00 01 61  07 01 62", "CArgument::Create(ARGUMENT_OBJECT) - Failed", 1},
        {"short value in map", true, "01  04 01 61 01 00", "", 0},
    };
    // A fresh capture per case, so each case sees only its own warnings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WarningCapture capture;
        Strong<CArgument> value = Adopt(c.map ? static_cast<CArgument*>(new CArgumentMap()) : new CArgumentArray());
        EXPECT_FALSE(ReadAll(*value, HexBytes(c.bytes)));
        // GetCount is on the concrete types, hence the casts back from the CArgument held.
        const size_t count = c.map ? static_cast<CArgumentMap*>(value.Get())->GetCount()
                                   : static_cast<CArgumentArray*>(value.Get())->GetCount();
        EXPECT_EQ(count, c.kept);
        const std::vector<std::string> warnings = capture.Warnings();
        // The map's short value fails with no warning at all, so an empty expected string checks
        // for silence.
        if (c.warning[0] == '\0') {
            EXPECT_TRUE(warnings.empty());
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0], c.warning);
        }
    }
}

TEST(ScriptValues, ArrayAddFamily) {
    // A null object pointer is stored as a nil value, not skipped.
    CArgumentArray array;
    array.AddObject(nullptr);
    EXPECT_EQ(array[0]->GetType(), ARGUMENT_NIL);

    // A value that cannot be cloned still grows the array, as undefined.
    UnclonableReference reference;
    // The clone fails, yet the slot is still added, holding an undefined value, so later indices
    // stay in step.
    array.Add(&reference);
    ASSERT_EQ(array.GetCount(), 2u);
    EXPECT_EQ(array[1]->GetType(), ARGUMENT_UNDEFINED);

    // Add copies: the array's value is independent of the original.
    CArgumentString original("before");
    array.Add(&original);
    original.SetString("after");
    EXPECT_STREQ(array[2]->ToString(), "before");

    // Each AddNumber overload picks the kind from its argument type: int64_t gives a long integer,
    // float a float, double a double.
    array.AddNumber(int64_t{5});
    array.AddNumber(2.5f);
    array.AddNumber(2.5);
    // The length argument cuts the text, so only "ab" is stored.
    array.AddString("abc", 2);
    const uint8_t raw[] = {9};
    array.AddBytes(raw, 1);
    const uint8_t expectedTypes[] = {ARGUMENT_NIL, ARGUMENT_UNDEFINED, ARGUMENT_STRING, ARGUMENT_LONGINTEGER,
                                     ARGUMENT_FLOAT, ARGUMENT_DOUBLE, ARGUMENT_STRING, ARGUMENT_BYTES};
    ASSERT_EQ(array.GetCount(), sizeof(expectedTypes));
    for (size_t i = 0; i < sizeof(expectedTypes); ++i) EXPECT_EQ(array[i]->GetType(), expectedTypes[i]) << i;
    EXPECT_STREQ(array[6]->ToString(), "ab");
    // An index past the end gives null rather than failing.
    EXPECT_EQ(array.Get(100), nullptr);

    // Move hands the values over without touching their counts and empties the target first.
    CArgument* pFirst = array[0];
    // The count before Move, to show the values are handed over rather than referenced again.
    const int32_t count = pFirst->GetRefCount();
    CReturnValue result;
    result.AddBoolean(true);
    // The boolean already in result is dropped first, so result ends with exactly the eight moved
    // values.
    array.Move(&result);
    EXPECT_TRUE(array.IsEmpty());
    ASSERT_EQ(result.GetCount(), sizeof(expectedTypes));
    EXPECT_EQ(result.GetReturnArgument(), pFirst);
    EXPECT_EQ(pFirst->GetRefCount(), count);
    // Clear empties the result, so there is no first value left to return.
    result.Clear();
    EXPECT_EQ(result.GetReturnArgument(), nullptr);
}

TEST(ScriptValues, ArraysOfMoreThan255ValuesRefuseToWrite) {
    CArgumentArray array;
    // 255 is the most a one-byte count can hold: the count byte plus a type and value byte per
    // boolean gives 1 + 255 * 2 = 511.
    for (int i = 0; i < 255; ++i) array.AddBoolean(true);
    const Bytes full = Payload(array);
    ASSERT_EQ(full.size(), 1u + 255 * 2);
    EXPECT_EQ(full[0], 0xFF);

    array.AddBoolean(true);
    CUnlimitedStream stream;
    size_t size;
    EXPECT_FALSE(array.Write(&stream));
    EXPECT_FALSE(array.GetSize(size));
    EXPECT_EQ(stream.GetSize(), 0u); // refused before the count byte, which would have wrapped to 0
}

TEST(ScriptValues, MapSetRemoveAndOrderIndependence) {
    // Set takes over the caller's reference instead of adding one, so the count stays 1.
    CArgumentMap map;
    CArgument* pValue = new CArgumentInteger(1);
    map.Set("k", pValue);
    EXPECT_EQ(pValue->GetRefCount(), 1);
    // Storing the very value already there must neither release it (dropping it to zero) nor add a
    // second reference.
    map.Set("k", pValue); // the very value already stored
    EXPECT_EQ(pValue->GetRefCount(), 1);
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.Get("k"), pValue);

    // Replacing releases the old value.
    pValue->AddRef();
    // The extra reference keeps the old value alive, so the release done by the replacement shows
    // as the count falling from 2 back to 1.
    map.Set("k", new CArgumentString("new"));
    EXPECT_EQ(pValue->GetRefCount(), 1);
    pValue->Release();
    EXPECT_STREQ(map.Get("k")->ToString(), "new");

    // Keys are exact byte strings.
    EXPECT_EQ(map.Get("K"), nullptr);
    // The key includes the NUL and the byte after it, so a lookup of "a" alone misses it.
    map.Set(std::string_view("a\0b", 3), new CArgumentBoolean(true));
    EXPECT_EQ(map.Get("a"), nullptr);
    EXPECT_NE(map.Get(std::string_view("a\0b", 3)), nullptr);

    // A second Remove of the same key reports false, and the other entry is untouched.
    EXPECT_TRUE(map.Remove("k"));
    EXPECT_FALSE(map.Remove("k"));
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_NE(map.Get(std::string_view("a\0b", 3)), nullptr);

    // Two entries in either order, and a repeated key whose later value wins.
    for (const char* bytes : {"02  04 01 61 01 00 00 00  02 01 62 01 78", "02  02 01 62 01 78  04 01 61 01 00 00 00",
                              "03  04 01 61 09 00 00 00  02 01 62 01 78  04 01 61 01 00 00 00"}) {
        // The third payload announces three entries but repeats "a" (9, then 1); the later 1 wins
        // and the map holds two.
        CArgumentMap read;
        ASSERT_TRUE(ReadAll(read, HexBytes(bytes))) << bytes;
        EXPECT_EQ(read.GetCount(), 2u);
        int32_t a = 0;
        ASSERT_NE(read.Get("a"), nullptr);
        EXPECT_TRUE(read.Get("a")->ToNumber(a));
        EXPECT_EQ(a, 1);
        ASSERT_NE(read.Get("b"), nullptr);
        EXPECT_STREQ(read.Get("b")->ToString(), "x");
    }
}

TEST(ScriptValues, NestingIsBoundedOnReadAndWrite) {
    // Depth d: d - 1 arrays holding one array each, the innermost empty.
    auto nested = [](size_t depth) { return Concat({Repeat("01 11", depth - 1), HexBytes("00")}); };
    // A payload exactly at MAX_ARGUMENT_NESTING levels must read and write back byte for byte.
    CArgumentArray ok;
    EXPECT_TRUE(ReadAll(ok, nested(MAX_ARGUMENT_NESTING)));
    EXPECT_EQ(Payload(ok), nested(MAX_ARGUMENT_NESTING));

    {
        WarningCapture quiet;
        CArgumentArray tooDeep;
        // One level past the bound must fail; the capture keeps the expected warnings out of the
        // real log.
        EXPECT_FALSE(ReadAll(tooDeep, nested(MAX_ARGUMENT_NESTING + 1)));
        CArgumentArray hostile;
        // 200000 levels must be refused by the bound, not by running out of stack.
        EXPECT_FALSE(ReadAll(hostile, nested(200000)));
        // Maps count toward the same bound.
        CArgumentMap mapped;
        // Each level is a count of one, an entry's type byte and an empty key, then the nested
        // map; 100 levels must fail as arrays do.
        EXPECT_FALSE(ReadAll(mapped, Concat({Repeat("01 12 00", 100), HexBytes("00")})));
    }

    // A structure built deeper than the bound is not written (it could not be read back); its size
    // counts the unwritable innermost container as its type byte only, as for any unwritable value.
    Strong<CArgumentArray> top = MakeStrong<CArgumentArray>();
    // The loop adds MAX_ARGUMENT_NESTING arrays below the top one, one level more than the bound
    // allows.
    CArgumentArray* pLevel = top.Get();
    for (unsigned i = 0; i < MAX_ARGUMENT_NESTING; ++i) {
        auto* pInner = new CArgumentArray();
        pLevel->Append(pInner);
        pLevel = pInner;
    }
    CUnlimitedStream stream;
    EXPECT_FALSE(top->Write(&stream));
    size_t size;
    ASSERT_TRUE(top->GetSize(size));
    // Each of the MAX_ARGUMENT_NESTING writable levels counts its count byte and its child's type
    // byte; the innermost adds nothing more, giving 2 * MAX_ARGUMENT_NESTING.
    EXPECT_EQ(size, 2u * MAX_ARGUMENT_NESTING);
}

TEST(ScriptValues, NumberConversions) {
    struct Case {
        // Each value is created raw and adopted in the loop, so the table owns nothing itself.
        CArgument* value;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f;
        double d;
    } cases[] = {
        {new CArgumentInteger(-7), -7, static_cast<uint32_t>(-7), -7, static_cast<uint64_t>(-7), -7.0f, -7.0},
        {new CArgumentFloat(-2.75f), -2, 0, -2, 0, -2.75f, -2.75}, // truncation toward zero, saturation at 0
        {new CArgumentDouble(1e20), INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX, 1e20f, 1e20},
        {new CArgumentDouble(-1e20), INT32_MIN, 0, INT64_MIN, 0, -1e20f, -1e20},
        {new CArgumentLongInteger(0x100000002), 2, 2, 0x100000002, 0x100000002, 4294967296.0f, 4294967298.0},
        {new CArgumentDouble(std::nan("")), 0, 0, 0, 0, std::nanf(""), std::nan("")},
    };
    // Every number kind must convert to all six C++ types without failing.
    for (const Case& c : cases) {
        Strong<CArgument> value = Adopt(c.value);
        SCOPED_TRACE(value->GetTypeName());
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f;
        double d;
        // Integer targets truncate toward zero and clamp to their range (1e20 gives each type's
        // maximum), 0x100000002 keeps its low 32 bits (2) when narrowed, and NaN becomes 0; as a
        // float 0x100000002 rounds to 4294967296.
        ASSERT_TRUE(value->ToNumber(i32) && value->ToNumber(u32) && value->ToNumber(i64) && value->ToNumber(u64) &&
                    value->ToNumber(f) && value->ToNumber(d));
        EXPECT_EQ(i32, c.i32);
        EXPECT_EQ(u32, c.u32);
        EXPECT_EQ(i64, c.i64);
        EXPECT_EQ(u64, c.u64);
        // NaN never equals itself, so NaN cases are checked with isnan instead.
        if (std::isnan(c.d)) {
            EXPECT_TRUE(std::isnan(f) && std::isnan(d));
        } else {
            EXPECT_EQ(f, c.f);
            EXPECT_EQ(d, c.d);
        }
    }

    // Another kind gives the defined empty result.
    CArgumentString text("12");
    // The 99 proves the failed conversion writes the zero result rather than leaving the target
    // untouched.
    int32_t number = 99;
    EXPECT_FALSE(text.ToNumber(number));
    EXPECT_EQ(number, 0);
    EXPECT_FALSE(text.ToBoolean());
    CVector3D vector(1, 2, 3);
    EXPECT_FALSE(text.ToVector3D(vector));
    EXPECT_EQ(vector, CVector3D());
    EXPECT_EQ(text.ToObject(), nullptr);
    EXPECT_EQ(text.ToFunction(), nullptr);
    CArgumentInteger integer(1);
    size_t length = 5;
    // Asking a non-string for its text gives an empty string and sets the length to 0.
    EXPECT_STREQ(integer.ToString(&length), "");
    EXPECT_EQ(length, 0u);
}

TEST(ScriptValues, KindGroupsAndClones) {
    // Both nil and undefined count as null; no kind here counts as an object.
    struct Kind { uint8_t type; bool number, object, null; } kinds[] = {
        {ARGUMENT_NIL, false, false, true},        {ARGUMENT_UNDEFINED, false, false, true},
        {ARGUMENT_INTEGER, true, false, false},    {ARGUMENT_FLOAT, true, false, false},
        {ARGUMENT_LONGINTEGER, true, false, false}, {ARGUMENT_DOUBLE, true, false, false},
        {ARGUMENT_STRING, false, false, false},    {ARGUMENT_MAP, false, false, false},
    };
    for (const Kind& k : kinds) {
        Strong<CArgument> value = Adopt(CArgument::Create(k.type));
        EXPECT_EQ(value->IsNumber(), k.number) << int(k.type);
        EXPECT_EQ(value->IsObject(), k.object) << int(k.type);
        EXPECT_EQ(value->IsNull(), k.null) << int(k.type);
        // A clone is a new value of the same kind, held by its one initial reference.
        Strong<CArgument> copy = Adopt(value->Clone());
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.Get(), value.Get());
        EXPECT_EQ(copy->GetType(), k.type);
        EXPECT_EQ(copy->GetRefCount(), 1);
    }
    CArgumentNetObject element;
    // An element value counts as an object and as an element even when it holds none.
    EXPECT_TRUE(element.IsObject() && element.IsNetObject());

    // References are shared, not copied.
    Strong<CallCounter> function = MakeStrong<CallCounter>();
    CArgumentFunction functionValue(function.Get());
    Strong<CArgument> functionCopy = Adopt(functionValue.Clone());
    // The clone points at the same function object rather than a copy of it.
    EXPECT_EQ(functionCopy->ToFunction(), function.Get());

    // Containers clone element by element with their lookup context, and fail on an unclonable value.
    FakeRegistry registry;
    CArgumentMap map;
    map.SetLookupContext(&registry);
    map.Set("s", new CArgumentString("x"));
    // The copy gets its own value objects, yet each one keeps the original's lookup context.
    Strong<CArgumentMap> mapCopy = Strong<CArgumentMap>::Adopt(map.Clone());
    ASSERT_TRUE(mapCopy);
    EXPECT_EQ(mapCopy->GetLookupContext(), &registry);
    EXPECT_NE(mapCopy->Get("s"), map.Get("s"));
    EXPECT_EQ(mapCopy->Get("s")->GetLookupContext(), &registry);
    EXPECT_EQ(Payload(*mapCopy), Payload(map));
    // One unclonable entry makes the whole map clone fail with null rather than give a partial
    // copy.
    map.Set("r", new UnclonableReference());
    EXPECT_EQ(map.Clone(), nullptr);

    CArgumentArray array;
    array.Append(new UnclonableReference());
    // Arrays behave the same, unlike Add, which keeps an unclonable value as undefined.
    EXPECT_EQ(array.Clone(), nullptr);
}
