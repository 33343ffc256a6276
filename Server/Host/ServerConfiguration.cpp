/*
 * Reads typed settings from children of the configuration's root element, found by name. GetText
 * is the common path: it yields null for a missing root, a missing element or empty text. Each
 * typed getter falls back to its default on that null.
 */
#include "ServerConfiguration.h"

#include "Engine/TesseraHBF.h"

#include <cstdlib>
#include <cstring>

using namespace Tessera3D;

std::string TruncateShortText(const std::string& text) { return text.substr(0, SHORT_TEXT_LENGTH); }

CElementChunk* CServerConfiguration::FindElement(const char* name) const {
    if (!m_pRoot) return nullptr;
    return m_pRoot->FindElement(name);
}

const char* CServerConfiguration::GetText(const char* name) const {
    const CElementChunk* pElement = FindElement(name);
    if (!pElement) return nullptr;
    const char* text = pElement->GetText();
    return text && *text ? text : nullptr;
}

std::string CServerConfiguration::GetShortText(const char* name, const char* defaultValue) const {
    return TruncateShortText(GetTextValue(name, defaultValue));
}

std::string CServerConfiguration::GetTextValue(const char* name, const char* defaultValue) const {
    const char* text = GetText(name);
    return text ? text : defaultValue;
}

std::string CServerConfiguration::GetElementTextOr(const char* name, const char* defaultValue) const {
    const CElementChunk* pElement = FindElement(name);
    if (!pElement) return defaultValue;
    const char* text = pElement->GetText();
    // Unlike GetTextValue, an element that is present but has no text gives an empty string, not
    // the default.
    return text ? text : "";
}

bool CServerConfiguration::GetBoolValue(const char* name, bool defaultValue) const {
    return ParseBool(GetText(name), defaultValue);
}

bool CServerConfiguration::ParseBool(const char* text, bool defaultValue) {
    if (!text) return defaultValue;
    if (strcmp(text, "true") == 0 || strcmp(text, "1") == 0) return true;
    if (strcmp(text, "false") == 0 || strcmp(text, "0") == 0) return false;
    // Only these exact lower-case words and digits are recognized, so "True" or "yes" return the
    // default.
    return defaultValue;
}

int32_t CServerConfiguration::GetIntValue(const char* name, int32_t defaultValue) const {
    const char* text = GetText(name);
    // strtol reads leading digits only, so "12abc" gives 12 and "abc" gives 0 rather than the
    // default.
    return text ? static_cast<int32_t>(strtol(text, nullptr, 10)) : defaultValue;
}

uint16_t CServerConfiguration::GetUInt16Value(const char* name, uint16_t defaultValue) const {
    const char* text = GetText(name);
    // The long is narrowed by cast to 16 bits, so "70000" becomes 4464 (70000 − 65536).
    return text ? static_cast<uint16_t>(strtol(text, nullptr, 10)) : defaultValue;
}

float CServerConfiguration::GetFloatValue(const char* name, float defaultValue) const {
    const char* text = GetText(name);
    return text ? strtof(text, nullptr) : defaultValue;
}
