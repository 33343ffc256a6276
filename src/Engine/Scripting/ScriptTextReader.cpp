// The script class TextReader: text of a stream, whole, by line or by character.
#include "BuiltinAPI.h"

#include "Engine/ObjectValue.h"
#include "Engine/Scripting.h"

namespace Tessera3D {

static bool Construct(CNativeState* pState, int argumentCount, void* pUser) {
    // CheckStream reports a missing or wrong argument itself; a null result fails construction.
    Stream* pStream = pState->CheckStream(0);
    if (!pStream) return false;
    auto* pClass = static_cast<ReflectedClass*>(pUser);
    // The object owns its CTextReader through the unique_ptr. Closing releases the reader but not
    // the script-side Stream it was made from.
    Strong<CTextReaderObject> pObject = MakeStrong<CTextReaderObject>(pClass, std::make_unique<CTextReader>(pStream));
    pState->m_RVal.AddObject(pObject.Get());
    return true;
}

// 'this' as a text reader object; bOpen also requires that it was not closed.
static CTextReaderObject* GetReader(CNativeState* pState, void* pUser, bool bOpen) {
    // pUser is the class passed at registration, so every method here must be registered with
    // pClass; a null pUser would break GetName below.
    auto* pClass = static_cast<ReflectedClass*>(pUser);
    CBaseObject* pObject = nullptr;
    if (!pState->GetThis(pClass, &pObject)) return nullptr;
    auto* pReader = KindCast<CTextReaderObject>(pObject);
    if (!pReader) {
        pState->Error("%s expected for 'this'", pClass->GetName());
        return nullptr;
    }
    // A closed reader has an empty m_Value. Close asks with bOpen false, so closing twice
    // succeeds.
    if (bOpen && !pReader->m_Value) {
        pState->Error("TextReader is closed");
        return nullptr;
    }
    return pReader;
}

static bool Close(CNativeState* pState, int argumentCount, void* pUser) {
    CTextReaderObject* pReader = GetReader(pState, pUser, false);
    if (!pReader) return false;
    // Later loadText, readLine and readCharacter calls then fail with "TextReader is closed".
    pReader->m_Value.reset();
    return true;
}

static bool LoadText(CNativeState* pState, int argumentCount, void* pUser) {
    CTextReaderObject* pReader = GetReader(pState, pUser, true);
    if (!pReader) return false;
    // Returns the whole text, whatever readLine or readCharacter have already consumed.
    const std::string& text = pReader->m_Value->GetText();
    // An empty text gives null rather than an empty string, just as readLine gives null at the
    // end.
    if (text.empty()) pState->m_RVal.AddNull();
    else pState->m_RVal.AddString(text.data(), text.size());
    return true;
}

static bool ReadLine(CNativeState* pState, int argumentCount, void* pUser) {
    CTextReaderObject* pReader = GetReader(pState, pUser, true);
    if (!pReader) return false;
    std::string line;
    if (ReadTextLine(pReader->m_Value.get(), line)) pState->m_RVal.AddString(line.data(), line.size());
    else pState->m_RVal.AddNull();
    return true;
}

static bool ReadCharacter(CNativeState* pState, int argumentCount, void* pUser) {
    CTextReaderObject* pReader = GetReader(pState, pUser, true);
    if (!pReader) return false;
    uint32_t codePoint = 0;
    // The code point comes back as a number; null marks the end of the text.
    if (pReader->m_Value->ReadCharacter(codePoint)) pState->m_RVal.AddNumber(static_cast<int32_t>(codePoint));
    else pState->m_RVal.AddNull();
    return true;
}

ReflectedClass* RegisterTextReaderClass(ReflectedNamespace* pGlobal) {
    ReflectedClass* pClass = pGlobal->NewClass("TextReader", nullptr);
    pClass->RegisterConstructor("tx", Construct, pClass);
    pClass->RegisterFunction("close", "t", Close, pClass);
    pClass->RegisterFunction("loadText", "t", LoadText, pClass);
    pClass->RegisterFunction("readLine", "t", ReadLine, pClass);
    pClass->RegisterFunction("readCharacter", "t", ReadCharacter, pClass);
    return pClass;
}

} // namespace Tessera3D
