#pragma once
// Typed reading of the configuration document: a key is the first child element of the root with
// that name (letter case ignored) and its value is the element's text.
#include <cstdint>
#include <memory>
#include <string>

namespace Tessera3D { class CElementChunk; }

class CServerConfiguration {
public:
    explicit CServerConfiguration(Tessera3D::CElementChunk* pRoot) : m_pRoot(pRoot) {}

    Tessera3D::CElementChunk* GetRoot() const { return m_pRoot; }
    Tessera3D::CElementChunk* FindElement(const char* name) const;

    // The key's text, or null when the element is missing or has no text.
    const char* GetText(const char* name) const;
    // A short setting (a name, a path, an address): at most SHORT_TEXT_LENGTH characters.
    std::string GetShortText(const char* name, const char* defaultValue) const;
    std::string GetTextValue(const char* name, const char* defaultValue) const;
    // The element's text even when empty; the default only when the element is missing.
    std::string GetElementTextOr(const char* name, const char* defaultValue) const;
    // "true"/"1" and "false"/"0" exactly; anything else gives the default.
    bool GetBoolValue(const char* name, bool defaultValue) const;
    // "true" or "1", "false" or "0" (exact); anything else, or null, gives the default.
    static bool ParseBool(const char* text, bool defaultValue);
    // strtol base 10 (text that is no number gives 0).
    int32_t GetIntValue(const char* name, int32_t defaultValue) const;
    uint16_t GetUInt16Value(const char* name, uint16_t defaultValue) const;
    float GetFloatValue(const char* name, float defaultValue) const;

private:
    Tessera3D::CElementChunk* m_pRoot;
};

// Short settings keep the length of the 64-byte fields clients and listings were built around.
constexpr size_t SHORT_TEXT_LENGTH = 63;
// Cuts a text to SHORT_TEXT_LENGTH characters.
std::string TruncateShortText(const std::string& text);
