// Our matcher of Lua patterns (single-character classes, sets, the four quantifiers, captures and
// position captures, back references, %b and %f, the two anchors) and the four string functions over
// it. The matcher never raises by itself: an error or a stop sets its state and every level returns,
// and the calling function raises once the matcher is left behind.
#include "LuaPatterns.h"

#include <cctype>
#include <cstring>
#include <string>

namespace Tessera3D {

namespace {

// Size of m_Captures. StartCapture refuses to open a capture beyond this with "too many captures".
constexpr int kMaxCaptures = 32;
// Nested matching (quantifier backtracking, captures) deeper than this is refused: it bounds the
// native stack a pattern can take.
constexpr int kMaxDepth = 200;
// Sentinel for m_Length while a '(' is open and its ')' has not been reached yet. Real lengths are
// never negative, so the two sentinels cannot collide with one.
constexpr ptrdiff_t kCaptureUnfinished = -1;
// Sentinel for m_Length of a "()" position capture, which records where it stands and holds no
// text.
constexpr ptrdiff_t kCapturePosition = -2;

// The <cctype> functions and the range tests in MatchSet need 0..255. A plain char above 127 can
// be negative, so it is widened through unsigned char first.
inline int Byte(char c) { return static_cast<unsigned char>(c); }

// cl is the character after '%'. A lower-case class letter selects the class and its upper-case
// form complements it: for %D, tolower gives 'd', isdigit('x') is false, and isupper('D') flips
// that to true. Any other cl, as in "%." or "%%", matches only itself.
bool MatchClass(int c, int cl) {
    bool result;
    switch (tolower(cl)) {
    case 'a': result = isalpha(c); break;
    case 'c': result = iscntrl(c); break;
    case 'd': result = isdigit(c); break;
    case 'g': result = isgraph(c); break;
    case 'l': result = islower(c); break;
    case 'p': result = ispunct(c); break;
    case 's': result = isspace(c); break;
    case 'u': result = isupper(c); break;
    case 'w': result = isalnum(c); break;
    case 'x': result = isxdigit(c); break;
    case 'z': result = c == 0; break; // kept from Lua 5.1 for old scripts
    default: return cl == c;
    }
    return isupper(cl) ? !result : result;
}

// A set: set points at its '[' and close at its ']'. The first character after '[' (or "[^") is a
// member even when it is ']'.
bool MatchSet(int c, const char* set, const char* close) {
    // bMember is returned when c is found. "^" inverts it, so a found character gives false and
    // the fall-through at the end gives true.
    bool bMember = true;
    const char* p = set + 1;
    if (*p == '^') {
        bMember = false;
        ++p;
    }
    // close itself is never examined. Example: "[a-c%d_]" with c = '5' fails the range a-c, then
    // "%d" matches and the loop returns true.
    while (p < close) {
        if (*p == '%') {
            ++p;
            if (p < close && MatchClass(c, Byte(*p))) return bMember;
            ++p;
        } else if (p + 2 < close && p[1] == '-') {
            if (Byte(p[0]) <= c && c <= Byte(p[2])) return bMember;
            p += 3;
        } else {
            if (Byte(*p) == c) return bMember;
            ++p;
        }
    }
    return !bMember;
}

// One matcher serves one subject and one pattern. Match recurses through MatchHere and the expand,
// capture and balance helpers. Open captures sit in m_Captures below m_Level, and an error or a
// stop is kept in m_State so every level can unwind with null.
class CMatcher {
public:
    // m_State only ever leaves STATE_OK. Error and Step change it only from OK, and Reset does not
    // touch it. STATE_ERROR keeps its text in m_Error.
    enum eState { STATE_OK, STATE_ERROR, STATE_STOPPED };

    // Subject and pattern are delimited by their end pointers rather than by a terminator, so zero
    // bytes inside either one are ordinary characters.
    CMatcher(lua_State* L, const tPatternLimits* pLimits, const char* s, size_t length, const char* p, size_t patternLength)
        : m_L(L), m_pLimits(pLimits), m_pSubject(s), m_pSubjectEnd(s + length), m_pPatternEnd(p + patternLength) {}

    // Called before each start position. It drops captures and depth but keeps m_StepsLeft and
    // m_State, so the step budget runs across every position tried in one call.
    void Reset() {
        m_Level = 0;
        m_Depth = 0;
    }
    bool Failed() const { return m_State != STATE_OK; }
    const char* SubjectEnd() const { return m_pSubjectEnd; }
    int Level() const { return m_Level; }

    // The end of a match of the pattern from p at s, or null (no match, or Failed()).
    const char* Match(const char* s, const char* p) {
        // Reporting through Error puts the matcher in the error state, so callers see Failed() and
        // do not treat the null as a plain mismatch to backtrack from.
        if (m_Depth >= kMaxDepth) return Error("pattern too complex");
        ++m_Depth;
        const char* result = MatchHere(s, p);
        --m_Depth;
        return result;
    }

    // Counts steps of plain searches and copies; false once the call must stop.
    bool Step(unsigned count = 1) {
        // The comparison is strictly greater, so a step that uses up the remainder triggers the
        // check. From a fresh 4096, the 4096th single step checks; Step(10) with 5 left also
        // checks and the remainder is discarded.
        if (m_StepsLeft > count) {
            m_StepsLeft -= count;
            return true;
        }
        m_StepsLeft = kPatternStepsPerCheck;
        // The callback is asked only while the matcher is still OK. A null m_pLimits or callback
        // means no stop is ever requested.
        if (m_State == STATE_OK && m_pLimits && m_pLimits->m_pfnStop && m_pLimits->m_pfnStop(m_L)) {
            m_State = STATE_STOPPED;
            return false;
        }
        // This is false when an error was already set, which ends the MaxExpand, MatchBalance and
        // FindPlain loops promptly.
        return m_State == STATE_OK;
    }

    // Raises the error or the stop value; only after Failed().
    int Raise() {
        // The stop callback has already pushed the value, so lua_error raises it unchanged.
        if (m_State == STATE_STOPPED) return lua_error(m_L);
        // Passing the text through "%s" keeps '%' characters in the message from being read as
        // format directives.
        return luaL_error(m_L, "%s", m_Error.c_str());
    }

    // Pushes capture i (the whole match s..e when there are no captures and i is 0).
    bool PushCapture(int i, const char* s, const char* e) {
        // Only index 0 with no captures at all stands for the whole match. Example: "%2" in a gsub
        // replacement with one capture gives i = 1 and the error "invalid capture index %2".
        if (i >= m_Level) {
            if (i != 0) {
                Error("invalid capture index %" + std::to_string(i + 1));
                return false;
            }
            lua_pushlstring(m_L, s, static_cast<size_t>(e - s));
            return true;
        }
        const tCapture& capture = m_Captures[i];
        if (capture.m_Length == kCaptureUnfinished) {
            Error("unfinished capture");
            return false;
        }
        // A position capture pushes its 1-based offset: "()" standing at subject offset 3 pushes
        // 4.
        if (capture.m_Length == kCapturePosition)
            lua_pushinteger(m_L, static_cast<lua_Integer>(capture.m_pStart - m_pSubject) + 1);
        else lua_pushlstring(m_L, capture.m_pStart, static_cast<size_t>(capture.m_Length));
        return true;
    }

    // Pushes every capture (the whole match when there are none and s is given); the count, or -1
    // after an error.
    int PushCaptures(const char* s, const char* e) {
        // find passes null for s, so a pattern without captures pushes nothing. match, gmatch and
        // gsub pass the match, so they get the whole match.
        const int count = (m_Level == 0 && s) ? 1 : m_Level;
        luaL_checkstack(m_L, count, "too many captures");
        for (int i = 0; i < count; ++i) {
            if (!PushCapture(i, s, e)) {
                // Removes the i values already pushed, so the stack is left as it was before the
                // call.
                lua_pop(m_L, i);
                return -1;
            }
        }
        return count;
    }

private:
    struct tCapture {
        const char* m_pStart;
        ptrdiff_t m_Length;
    };

    // Only the first message is kept, so nothing that happens during unwinding can replace it.
    // Returning null lets pointer-returning methods write "return Error(...)".
    const char* Error(std::string text) {
        if (m_State == STATE_OK) {
            m_State = STATE_ERROR;
            m_Error = std::move(text);
        }
        return nullptr;
    }

    // The end of the single-character class at p.
    const char* ClassEnd(const char* p) {
        // The result is one past the class: two characters for "%x", up to and including the
        // closing ']' for a set, one character otherwise. Example: "[]a]" consumes ']' as the
        // first member, then 'a', then returns past the final ']'.
        const char c = *p++;
        if (c == '%') {
            if (p >= m_pPatternEnd) return Error("malformed pattern (ends with '%')");
            return p + 1;
        }
        if (c == '[') {
            if (p < m_pPatternEnd && *p == '^') ++p;
            // Each pass consumes one member before looking for ']', so the first member is never
            // taken as the close, and "%]" skips over the escaped ']'.
            for (;;) {
                if (p >= m_pPatternEnd) return Error("malformed pattern (missing ']')");
                if (*p++ == '%') {
                    if (p >= m_pPatternEnd) return Error("malformed pattern (missing ']')");
                    ++p;
                }
                if (p < m_pPatternEnd && *p == ']') return p + 1;
            }
        }
        return p;
    }

    // For a set, ep - 1 is its ']'. The end of the subject never matches, which is what stops
    // every quantifier there.
    bool SingleMatch(const char* s, const char* p, const char* ep) const {
        if (s >= m_pSubjectEnd) return false;
        const int c = Byte(*s);
        switch (*p) {
        case '.': return true;
        case '%': return MatchClass(c, Byte(p[1]));
        case '[': return MatchSet(c, p, ep - 1);
        default: return Byte(*p) == c;
        }
    }

    // Plain single characters advance in this loop without recursion. Only optional items,
    // repetitions and captures call Match, which keeps the depth count low for literal text.
    const char* MatchHere(const char* s, const char* p) {
        for (;;) {
            if (!Step()) return nullptr;
            if (p == m_pPatternEnd) return s;
            switch (*p) {
            case '(':
                // For "()" the capture opens as a position capture and matching resumes after both
                // parentheses.
                if (p + 1 < m_pPatternEnd && p[1] == ')') return StartCapture(s, p + 2, kCapturePosition);
                return StartCapture(s, p + 1, kCaptureUnfinished);
            case ')': return EndCapture(s, p + 1);
            case '$':
                // '$' is an anchor only as the last pattern character. Anywhere else it reaches
                // the default path and matches a literal '$'.
                if (p + 1 == m_pPatternEnd) return s == m_pSubjectEnd ? s : nullptr;
                break;
            case '%':
                // A '%' as the last pattern character falls through to ClassEnd, which reports the
                // malformed pattern.
                if (p + 1 >= m_pPatternEnd) break;
                if (p[1] == 'b') {
                    s = MatchBalance(s, p + 2);
                    if (!s) return nullptr;
                    // Skips the four characters "%bxy". MatchBalance has already checked that both
                    // delimiters exist.
                    p += 4;
                    continue;
                }
                if (p[1] == 'f') {
                    p += 2;
                    if (p >= m_pPatternEnd || *p != '[') return Error("missing '[' after '%f' in pattern");
                    const char* ep = ClassEnd(p);
                    if (!ep) return nullptr;
                    // A frontier matches, without consuming anything, where the previous byte is
                    // outside the set and the current byte is inside it; the subject's start and
                    // end count as byte 0. Example: "%f[%w]" in "a b" at offset 2 has ' ' before
                    // it and 'b' at it, so it matches.
                    const int previous = s == m_pSubject ? 0 : Byte(s[-1]);
                    const int current = s < m_pSubjectEnd ? Byte(*s) : 0;
                    if (MatchSet(previous, p, ep - 1) || !MatchSet(current, p, ep - 1)) return nullptr;
                    p = ep;
                    continue;
                }
                // "%0" gives index -1 in MatchBackReference and is reported as an invalid capture
                // index.
                if (isdigit(Byte(p[1]))) {
                    s = MatchBackReference(s, p[1]);
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default: break;
            }
            const char* ep = ClassEnd(p);
            if (!ep) return nullptr;
            // The result is computed before the quantifier is read because '?', '+' and the plain
            // case need it. '*' and '-' retest inside their helpers.
            const bool bMatched = SingleMatch(s, p, ep);
            if (ep < m_pPatternEnd) {
                switch (*ep) {
                case '?':
                    if (bMatched) {
                        // '?' first tries the rest after consuming the character, then without it.
                        // Checking Failed() keeps an error from being retried as an ordinary
                        // mismatch.
                        const char* result = Match(s + 1, ep + 1);
                        if (result || Failed()) return result;
                    }
                    p = ep + 1;
                    continue;
                // '+' requires one match here, then behaves like '*' from the next character.
                case '+': return bMatched ? MaxExpand(s + 1, p, ep) : nullptr;
                case '*': return MaxExpand(s, p, ep);
                case '-': return MinExpand(s, p, ep);
                default: break;
                }
            }
            if (!bMatched) return nullptr;
            ++s;
            p = ep;
        }
    }

    // Greedy repetition: count the longest run of the class, then try the rest of the pattern from
    // the longest run down to zero. Example: "a*b" on "aab" counts 2 and the rest "b" matches at
    // offset 2 on the first try.
    const char* MaxExpand(const char* s, const char* p, const char* ep) {
        ptrdiff_t count = 0;
        while (SingleMatch(s + count, p, ep)) {
            ++count;
            // Each counted character costs a step, so a long run is charged to the budget even if
            // the rest is never tried.
            if (!Step()) return nullptr;
        }
        for (; count >= 0; --count) {
            const char* result = Match(s + count, ep + 1);
            if (result || Failed()) return result;
        }
        return nullptr;
    }

    // Lazy repetition: try the rest with zero items first, then with one more each time while the
    // class still matches. "a-b" on "aab" tries offsets 0, 1 and 2 and succeeds at 2.
    const char* MinExpand(const char* s, const char* p, const char* ep) {
        for (;;) {
            const char* result = Match(s, ep + 1);
            if (result || Failed()) return result;
            if (!SingleMatch(s, p, ep)) return nullptr;
            ++s;
        }
    }

    // The capture is recorded before the rest is matched, so the later ')' and any back reference
    // can see it. On failure the level drops back, freeing the slot for the next attempt.
    const char* StartCapture(const char* s, const char* p, ptrdiff_t what) {
        if (m_Level >= kMaxCaptures) return Error("too many captures");
        m_Captures[m_Level] = {s, what};
        ++m_Level;
        const char* result = Match(s, p);
        if (!result) --m_Level;
        return result;
    }

    const char* EndCapture(const char* s, const char* p) {
        // Closes the innermost capture that is still open, skipping closed and position captures:
        // in "(a(b)c)", the ')' after b closes the second capture.
        int open = m_Level - 1;
        while (open >= 0 && m_Captures[open].m_Length != kCaptureUnfinished) --open;
        if (open < 0) return Error("invalid pattern capture");
        m_Captures[open].m_Length = s - m_Captures[open].m_pStart;
        const char* result = Match(s, p);
        // Reopening on failure lets backtracking close the same capture again at a different
        // place.
        if (!result) m_Captures[open].m_Length = kCaptureUnfinished;
        return result;
    }

    // "%bxy" needs x at s and counts nesting, returning one past the y that brings the depth back
    // to 0. "%b()" on "(a(b))c" returns the pointer to 'c'; an unbalanced run is no match.
    const char* MatchBalance(const char* s, const char* p) {
        if (p + 1 >= m_pPatternEnd) return Error("malformed pattern (missing arguments to '%b')");
        if (s >= m_pSubjectEnd || *s != p[0]) return nullptr;
        int depth = 1;
        while (++s < m_pSubjectEnd) {
            if (!Step()) return nullptr;
            // The close delimiter is tested first, so with equal delimiters, as in %b"", the next
            // occurrence closes the run.
            if (*s == p[1]) {
                if (--depth == 0) return s + 1;
            } else if (*s == p[0]) {
                ++depth;
            }
        }
        return nullptr;
    }

    const char* MatchBackReference(const char* s, char digit) {
        // The digits '1'..'9' become indexes 0..8. A capture that is still open cannot be
        // referenced.
        const int index = digit - '1';
        if (index < 0 || index >= m_Level || m_Captures[index].m_Length == kCaptureUnfinished)
            return Error("invalid capture index %" + std::to_string(index + 1));
        const ptrdiff_t length = m_Captures[index].m_Length;
        // A position capture has no text: nothing matches it.
        if (length < 0 || m_pSubjectEnd - s < length) return nullptr;
        // A comparison costs one step per 64 bytes plus one.
        if (!Step(static_cast<unsigned>(length / 64) + 1)) return nullptr;
        if (memcmp(m_Captures[index].m_pStart, s, static_cast<size_t>(length)) != 0) return nullptr;
        return s + length;
    }

    lua_State* m_L;
    const tPatternLimits* m_pLimits;
    const char* m_pSubject;
    const char* m_pSubjectEnd;
    const char* m_pPatternEnd;
    int m_Level = 0;
    int m_Depth = 0;
    unsigned m_StepsLeft = kPatternStepsPerCheck;
    eState m_State = STATE_OK;
    std::string m_Error;
    tCapture m_Captures[kMaxCaptures];
};

// Upvalue 1 is set by RegisterPatternFunctions and copied into the gmatch iterator.
const tPatternLimits* Limits(lua_State* L) {
    return static_cast<const tPatternLimits*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// A position relative to a string's length (negative counts from the end), 0 when before it.
lua_Integer RelativePosition(lua_Integer position, size_t length) {
    if (position >= 0) return position;
    // Negating in size_t gives the magnitude even for the most negative integer. Examples with
    // length 5: -3 gives 5 - 3 + 1 = 3, and -6 lies before the start and gives 0.
    if (0u - static_cast<size_t>(position) > length) return 0;
    return static_cast<lua_Integer>(length) + position + 1;
}

bool HasSpecials(const char* p, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // strchr also finds the terminator when p[i] is a zero byte, hence the extra test so that
        // zero bytes do not count as specials.
        if (strchr("^$*+?.([%-", p[i]) && p[i] != '\0') return true;
    }
    return false;
}

// The first occurrence of the needle in the haystack, counted in the matcher's steps.
const char* FindPlain(CMatcher& matcher, const char* haystack, size_t length, const char* needle, size_t needleLength) {
    // An empty needle is found at the start position.
    if (needleLength == 0) return haystack;
    if (needleLength > length) return nullptr;
    // last is the final start position at which the needle still fits.
    const char* last = haystack + (length - needleLength);
    const char* s = haystack;
    while (s <= last) {
        // memchr jumps to the next candidate first byte, and only then is the rest of the needle
        // compared.
        const char* first = static_cast<const char*>(memchr(s, needle[0], static_cast<size_t>(last - s) + 1));
        if (!first) return nullptr;
        // The cost is charged per 64 bytes skipped and per 64 bytes of needle, so a long scan
        // still reaches the stop check.
        if (!matcher.Step(static_cast<unsigned>((first - s) / 64 + needleLength / 64) + 1)) return nullptr;
        if (memcmp(first + 1, needle + 1, needleLength - 1) == 0) return first;
        s = first + 1;
    }
    return nullptr;
}

int FindOrMatch(lua_State* L, bool bFind) {
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    // init defaults to 1, and a negative value counts from the end: find("abc", "c", -1) starts at
    // 3. Values before the start are raised to 1.
    lua_Integer init = RelativePosition(luaL_optinteger(L, 3, 1), length);
    if (init < 1) init = 1;
    // init equal to length + 1 is still allowed, so an empty pattern can match at the very end.
    if (init > static_cast<lua_Integer>(length) + 1) {
        lua_pushnil(L);
        return 1;
    }
    CMatcher matcher(L, Limits(L), s, length, p, patternLength);
    // A true fourth argument or a pattern without specials takes the plain search, which returns
    // only the two positions.
    if (bFind && (lua_toboolean(L, 4) || !HasSpecials(p, patternLength))) {
        const char* found = FindPlain(matcher, s + init - 1, length - static_cast<size_t>(init - 1), p, patternLength);
        if (matcher.Failed()) return matcher.Raise();
        if (found) {
            lua_pushinteger(L, static_cast<lua_Integer>(found - s) + 1);
            // The end position is inclusive: "cd" found at offset 2 of "abcd" gives 3 and 4.
            lua_pushinteger(L, static_cast<lua_Integer>(found - s + patternLength));
            return 2;
        }
        lua_pushnil(L);
        return 1;
    }
    // A leading '^' is removed from the pattern, and bAnchor limits the search to the first start
    // position.
    const bool bAnchor = patternLength > 0 && *p == '^';
    const char* pattern = bAnchor ? p + 1 : p;
    const char* start = s + init - 1;
    do {
        matcher.Reset();
        const char* end = matcher.Match(start, pattern);
        if (matcher.Failed()) return matcher.Raise();
        if (end) {
            if (bFind) {
                lua_pushinteger(L, static_cast<lua_Integer>(start - s) + 1);
                lua_pushinteger(L, static_cast<lua_Integer>(end - s));
                // find returns the positions followed by the real captures only.
                const int count = matcher.PushCaptures(nullptr, nullptr);
                if (count < 0) return matcher.Raise();
                return count + 2;
            }
            const int count = matcher.PushCaptures(start, end);
            if (count < 0) return matcher.Raise();
            return count;
        }
    } while (start++ < matcher.SubjectEnd() && !bAnchor);
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }
int MatchFunction(lua_State* L) { return FindOrMatch(L, false); }

// gmatch's iterator; upvalues: the limits, the subject, the pattern, the position state.
struct tIteration {
    // Offset at which the next call starts searching.
    size_t m_Next;
    size_t m_LastMatch; // SIZE_MAX before the first match
};

int NextMatch(lua_State* L) {
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(2), &length);
    const char* p = lua_tolstring(L, lua_upvalueindex(3), &patternLength);
    auto* pIteration = static_cast<tIteration*>(lua_touserdata(L, lua_upvalueindex(4)));
    CMatcher matcher(L, Limits(L), s, length, p, patternLength);
    // Including position == length lets an empty match at the end be found.
    for (size_t position = pIteration->m_Next; position <= length; ++position) {
        matcher.Reset();
        const char* end = matcher.Match(s + position, p);
        if (matcher.Failed()) return matcher.Raise();
        // A match ending where the previous one ended is skipped and the next position is tried.
        // "a*" on "baa" yields "" at offset 0, skips the empty match at 0, yields "aa", then finds
        // only the repeated end 3 and finishes.
        if (end && static_cast<size_t>(end - s) != pIteration->m_LastMatch) {
            pIteration->m_Next = pIteration->m_LastMatch = static_cast<size_t>(end - s);
            const int count = matcher.PushCaptures(s + position, end);
            if (count < 0) return matcher.Raise();
            return count;
        }
    }
    // Once the subject is exhausted, every later call starts past the end and returns nothing.
    pIteration->m_Next = length + 1;
    return 0;
}

int GMatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Exactly the two strings remain. After the state and the limits are added, the stack reads
    // limits, subject, pattern, state, matching NextMatch's upvalues 1 to 4.
    lua_settop(L, 2);
    auto* pIteration = static_cast<tIteration*>(lua_newuserdata(L, sizeof(tIteration)));
    pIteration->m_Next = 0;
    pIteration->m_LastMatch = SIZE_MAX;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_pushcclosure(L, NextMatch, 4);
    return 1;
}

// Appends the replacement of the match s..e (the repl argument at index 3 has type kind).
bool AppendReplacement(lua_State* L, CMatcher& matcher, luaL_Buffer* pBuffer, const char* s, const char* e, int kind) {
    // A number replacement is converted to its string form by lua_tolstring.
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
        size_t length = 0;
        const char* replacement = lua_tolstring(L, 3, &length);
        for (size_t i = 0; i < length; ++i) {
            if (replacement[i] != '%') {
                luaL_addchar(pBuffer, replacement[i]);
                continue;
            }
            ++i;
            // After '%' only a digit or a second '%' is accepted.
            if (i >= length || (!isdigit(Byte(replacement[i])) && replacement[i] != '%')) {
                luaL_error(L, "invalid use of '%c' in replacement string", '%');
                return false;
            }
            if (replacement[i] == '%') luaL_addchar(pBuffer, '%');
            else if (replacement[i] == '0') luaL_addlstring(pBuffer, s, static_cast<size_t>(e - s));
            else {
                // "%1".."%9" go through PushCapture, so "%1" without captures gives the whole
                // match. A position capture arrives as an integer, and luaL_tolstring turns it
                // into text before the original is removed.
                if (!matcher.PushCapture(replacement[i] - '1', s, e)) return false;
                luaL_tolstring(L, -1, nullptr);
                lua_remove(L, -2);
                luaL_addvalue(pBuffer);
            }
        }
        return true;
    }
    // The function receives the captures, or the whole match when there are none, and one result
    // is kept.
    if (kind == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = matcher.PushCaptures(s, e);
        if (count < 0) {
            lua_pop(L, 1);
            return false;
        }
        lua_call(L, count, 1);
    } else {
        // The table is indexed by the first capture, or by the whole match when there are none.
        if (!matcher.PushCapture(0, s, e)) return false;
        lua_gettable(L, 3);
    }
    // false or nil keeps the original text of the match.
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(pBuffer, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    } else {
        luaL_addvalue(pBuffer);
    }
    return true;
}

int GSub(lua_State* L) {
    size_t length = 0;
    size_t patternLength = 0;
    const char* source = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const int kind = lua_type(L, 3);
    // length + 1 is the default limit: with at most one match per position plus one at the end, it
    // never cuts the replacements short.
    const lua_Integer maxReplacements = luaL_optinteger(L, 4, static_cast<lua_Integer>(length) + 1);
    luaL_argcheck(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                  "string/function/table expected");
    // The '^' is cut from the pattern and its length before the matcher is built, so the matcher
    // never sees it.
    const bool bAnchor = patternLength > 0 && *p == '^';
    if (bAnchor) {
        ++p;
        --patternLength;
    }
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    CMatcher matcher(L, Limits(L), source, length, p, patternLength);
    const char* s = source;
    const char* lastMatch = nullptr;
    lua_Integer count = 0;
    while (count < maxReplacements) {
        matcher.Reset();
        const char* e = matcher.Match(s, p);
        if (matcher.Failed()) return matcher.Raise();
        // An empty match at the end of the previous match is not counted. gsub("abc", "%w*", "-")
        // replaces "abc", then finds an empty match at 3 equal to lastMatch and stops: the result
        // is "-" with count 1.
        if (e && e != lastMatch) {
            ++count;
            if (!AppendReplacement(L, matcher, &buffer, s, e, kind)) return matcher.Raise();
            s = lastMatch = e;
        } else if (s < matcher.SubjectEnd()) {
            luaL_addchar(&buffer, *s++);
        } else {
            break;
        }
        // An anchored pattern gets a single attempt at the start.
        if (bAnchor) break;
    }
    // The unmatched tail is appended; it is empty when the loop ended at the subject end.
    luaL_addlstring(&buffer, s, static_cast<size_t>(matcher.SubjectEnd() - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, count);
    return 2;
}

} // namespace

// Each of the four functions receives the limits pointer as upvalue 1, which Limits reads back.
// The pointer is only stored, not owned; const_cast is needed because lua_pushlightuserdata takes
// a non-const pointer.
void RegisterPatternFunctions(lua_State* L, int table, const tPatternLimits* pLimits) {
    // Made absolute because each push below would shift a relative index.
    table = lua_absindex(L, table);
    const struct {
        const char* m_Name;
        lua_CFunction m_pfn;
    } functions[] = {{"find", Find}, {"match", MatchFunction}, {"gmatch", GMatch}, {"gsub", GSub}};
    for (const auto& function : functions) {
        lua_pushlightuserdata(L, const_cast<tPatternLimits*>(pLimits));
        lua_pushcclosure(L, function.m_pfn, 1);
        lua_setfield(L, table, function.m_Name);
    }
}

} // namespace Tessera3D
