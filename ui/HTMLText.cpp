/*
 * Turns HTML-like markup into a stream of text runs and known tags for an IHTMLTokenSink, decoding
 * character references along the way. TokenizeHTML walks the markup once: it gathers text into a
 * pending buffer, collapsing white space and decoding each "&" through DecodeEntity, and at each
 * "<" it flushes the buffer with OnText before handing the tag's inner text to ReadTag. ReadTag
 * resolves tag and attribute names through the kTags and kAttributes tables and decodes each value
 * with DecodeEntities after cutting it with CutUtf8. Numeric references go through
 * AppendReferenced, named ones straight to AppendUtf8, and both produce UTF-8. The number,
 * percentage and alignment parsers at the end stand apart from the tokenizer.
 */
#include "ui/HTMLText.h"

#include <algorithm>
#include <climits>
#include <iterator>

#include "foundation/HexDigit.h"
#include "foundation/NameHash.h"

namespace {

struct Entity {
    // The name as written after "&" and before ";".
    const char* pszName;
    uint16_t uCodePoint;
};

// The markup's entities: the four of HTML's own syntax, the no-break space and the Latin-1
// names of HTML 4.01, in the order of their code points (so that a name matched without regard
// to case finds the capital letter first).
constexpr Entity kEntities[] = {
    {"quot", 34},    {"amp", 38},     {"lt", 60},      {"gt", 62},      {"nbsp", 160},   {"iexcl", 161},
    {"cent", 162},   {"pound", 163},  {"curren", 164}, {"yen", 165},    {"brvbar", 166}, {"sect", 167},
    {"uml", 168},    {"copy", 169},   {"ordf", 170},   {"laquo", 171},  {"not", 172},    {"shy", 173},
    {"reg", 174},    {"macr", 175},   {"deg", 176},    {"plusmn", 177}, {"sup2", 178},   {"sup3", 179},
    {"acute", 180},  {"micro", 181},  {"para", 182},   {"middot", 183}, {"cedil", 184},  {"sup1", 185},
    {"ordm", 186},   {"raquo", 187},  {"frac14", 188}, {"frac12", 189}, {"frac34", 190}, {"iquest", 191},
    {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194},  {"Atilde", 195}, {"Auml", 196},   {"Aring", 197},
    {"AElig", 198},  {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201}, {"Ecirc", 202},  {"Euml", 203},
    {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206},  {"Iuml", 207},   {"ETH", 208},    {"Ntilde", 209},
    {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212},  {"Otilde", 213}, {"Ouml", 214},   {"times", 215},
    {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},  {"Uuml", 220},   {"Yacute", 221},
    {"THORN", 222},  {"szlig", 223},  {"agrave", 224}, {"aacute", 225}, {"acirc", 226},  {"atilde", 227},
    {"auml", 228},   {"aring", 229},  {"aelig", 230},  {"ccedil", 231}, {"egrave", 232}, {"eacute", 233},
    {"ecirc", 234},  {"euml", 235},   {"igrave", 236}, {"iacute", 237}, {"icirc", 238},  {"iuml", 239},
    {"eth", 240},    {"ntilde", 241}, {"ograve", 242}, {"oacute", 243}, {"ocirc", 244},  {"otilde", 245},
    {"ouml", 246},   {"divide", 247}, {"oslash", 248}, {"ugrave", 249}, {"uacute", 250}, {"ucirc", 251},
    {"uuml", 252},   {"yacute", 253}, {"thorn", 254},  {"yuml", 255},
};
// Pins the table to the four syntax entities, the no-break space and the 95 Latin-1 names from 161
// to 255.
static_assert(std::size(kEntities) == 100);

// What 128 to 159 stand for in the Windows-1252 texts that older listings were written in; 0
// where that code page has no character (those stay control characters).
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Written for surrogates and for code points above kMaxCodePoint.
constexpr uint32_t kReplacement = 0xFFFD;
// DecodeEntity saturates numeric references at one past this value, so any longer number still
// lands in the U+FFFD case of AppendUtf8.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Maps a tag or attribute name to its enum value; several names may share one code, as "b" and
// "strong" do.
struct NamedCode {
    const char* pszName;
    int nCode;
};

// Searched front to back by LookupName, so each name must appear once; codes may repeat.
constexpr NamedCode kTags[] = {
    {"body", kTagBody},
    {"font", kTagFont},
    {"b", kTagBold},
    {"strong", kTagBold},
    {"u", kTagUnderline},
    {"i", kTagItalic},
    {"em", kTagItalic},
    {"img", kTagImage},
    {"td", kTagCell},
    {"tr", kTagRow},
    {"th", kTagHeaderCell},
    {"table", kTagTable},
    {"hr", kTagRule},
    {"p", kTagParagraph},
    {"br", kTagBreak},
    {"a", kTagAnchor},
    {"h1", kTagH1},
    {"h2", kTagH2},
    {"h3", kTagH3},
    {"h4", kTagH4},
    {"h5", kTagH5},
    {"h6", kTagH6},
    {"li", kTagListItem},
    {"ol", kTagOrderedList},
    {"ul", kTagUnorderedList},
    {"dir", kTagUnorderedList},
    {"menu", kTagUnorderedList},
    {"blockquote", kTagBlockQuote},
};

constexpr NamedCode kAttributes[] = {
    {"align", kAttrAlign},
    {"valign", kAttrVAlign},
    {"noshade", kAttrNoShade},
    {"size", kAttrSize},
    {"width", kAttrWidth},
    {"height", kAttrHeight},
    {"name", kAttrName},
    {"href", kAttrHref},
    {"title", kAttrTitle},
    {"src", kAttrSrc},
    {"color", kAttrColor},
    {"bgcolor", kAttrBgColor},
    {"bgcolorleft", kAttrBgColorLeft},
    {"bgcolorright", kAttrBgColorRight},
    {"bgcolortop", kAttrBgColorTop},
    {"bgcolorbottom", kAttrBgColorBottom},
    {"face", kAttrFace},
    {"class", kAttrClass},
    {"alt", kAttrAlt},
    {"border", kAttrBorder},
    {"nowrap", kAttrNoWrap},
    {"cellspacing", kAttrCellSpacing},
    {"cellpadding", kAttrCellPadding},
    {"bordercolor", kAttrBorderColor},
    {"bordercolorlight", kAttrBorderColorLight},
    {"bordercolordark", kAttrBorderColorDark},
    {"link", kAttrLink},
    {"alink", kAttrALink},
    {"value", kAttrValue},
    {"type", kAttrType},
    {"compact", kAttrCompact},
};

// Linear search shared by LookupTag and LookupAttribute; 0 is both kTagUnknown and kAttrUnknown,
// so the caller's cast of a miss gives the unknown code.
template <size_t N>
int LookupName(const NamedCode (&table)[N], std::string_view name)
{
    // Empty or overlong names give 0 without scanning, so one kMaxTagName limit applies to
    // attribute names as well as tags.
    if (name.empty() || name.size() > kMaxTagName)
        return 0;
    for (const NamedCode& entry : table)
        if (NamesEqual(entry.pszName, name))
            return entry.nCode;
    return 0;
}

bool IsBlank(char c)
{
    // Carriage returns count as blanks here; TokenizeHTML drops them before this test is reached.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Appends a character produced by a reference: nothing for NUL and the control characters.
void AppendReferenced(std::string& strOut, uint32_t uCodePoint)
{
    // The mapping runs before the filter: a mapped value such as 0x20AC passes the filter below,
    // while a 128 to 159 code with a 0 entry stays in that range and is dropped.
    if (uCodePoint >= 128 && uCodePoint < 160 && kWindows1252[uCodePoint - 128] != 0)
        uCodePoint = kWindows1252[uCodePoint - 128];
    // C0 controls, DEL and the C1 range append nothing, so "&#0;" and "&#7;" vanish from the
    // output.
    if (uCodePoint < 0x20 || uCodePoint == 0x7F || (uCodePoint >= 0x80 && uCodePoint < 0xA0))
        return;
    AppendUtf8(strOut, uCodePoint);
}

// Reads one tag's text (without "<" and the ">" that ended it).
void ReadTag(std::string_view text, HTMLTagEvent& tag)
{
    size_t i = 0;
    // Leading blanks are skipped, so "< /b" still reads as an end tag.
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '/') {
        tag.bEnd = true;
        ++i;
    }
    const size_t nNameStart = i;
    // The name stops at "/", so "br/" gives "br".
    while (i < text.size() && !IsBlank(text[i]) && text[i] != '/' && text[i] != '=')
        ++i;
    tag.nTag = LookupTag(text.substr(nNameStart, i - nNameStart));
    // Unknown tags keep no attributes; TokenizeHTML discards them anyway.
    if (tag.nTag == kTagUnknown)
        return;
    while (i < text.size()) {
        // Slashes between attributes are skipped like blanks, which lets self-closing forms such
        // as "hr noshade/" parse.
        while (i < text.size() && (IsBlank(text[i]) || text[i] == '/'))
            ++i;
        const size_t nStart = i;
        while (i < text.size() && !IsBlank(text[i]) && text[i] != '=' && text[i] != '/')
            ++i;
        const std::string_view name = text.substr(nStart, i - nStart);
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        std::string_view value;
        // A name with no "=" (as "noshade" or "nowrap") is stored with an empty value.
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && IsBlank(text[i]))
                ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i++];
                const size_t nValueStart = i;
                // An unterminated quote takes the rest of the tag text as the value.
                while (i < text.size() && text[i] != quote)
                    ++i;
                value = text.substr(nValueStart, i - nValueStart);
                if (i < text.size())
                    ++i;
            } else {
                const size_t nValueStart = i;
                // An unquoted value runs to the next blank only, so "a=1/" keeps the "/" in the
                // value.
                while (i < text.size() && !IsBlank(text[i]))
                    ++i;
                value = text.substr(nValueStart, i - nValueStart);
            }
        } else if (name.empty()) {
            if (i < text.size())
                ++i;  // a stray "=" or the like: step over it
            continue;
        }
        const HTMLAttribute nCode = LookupAttribute(name);
        // Repeated attributes are all kept in order; HTMLTagEvent::Find picks the last one.
        if (nCode != kAttrUnknown)
            tag.attributes.push_back({nCode, DecodeEntities(CutUtf8(value, kMaxAttributeValue))});
    }
}

}  // namespace

void AppendUtf8(std::string& strOut, uint32_t uCodePoint)
{
    // Surrogates and values past U+10FFFF become U+FFFD before encoding, so the output is always a
    // valid sequence.
    if (uCodePoint > kMaxCodePoint || (uCodePoint >= 0xD800 && uCodePoint <= 0xDFFF))
        uCodePoint = kReplacement;
    if (uCodePoint < 0x80) {
        strOut += static_cast<char>(uCodePoint);
    } else if (uCodePoint < 0x800) {
        // Two bytes: 0xE9 (233) gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 41).
        strOut += static_cast<char>(0xC0 | uCodePoint >> 6);
        strOut += static_cast<char>(0x80 | (uCodePoint & 0x3F));
    } else if (uCodePoint < 0x10000) {
        // Three bytes: 0x20AC gives 0xE2, 0x82, 0xAC.
        strOut += static_cast<char>(0xE0 | uCodePoint >> 12);
        strOut += static_cast<char>(0x80 | (uCodePoint >> 6 & 0x3F));
        strOut += static_cast<char>(0x80 | (uCodePoint & 0x3F));
    } else {
        strOut += static_cast<char>(0xF0 | uCodePoint >> 18);
        strOut += static_cast<char>(0x80 | (uCodePoint >> 12 & 0x3F));
        strOut += static_cast<char>(0x80 | (uCodePoint >> 6 & 0x3F));
        strOut += static_cast<char>(0x80 | (uCodePoint & 0x3F));
    }
}

bool LookupEntity(std::string_view name, uint32_t& uCodePoint)
{
    // The exact pass runs first so "Ccedil" and "ccedil" stay distinct; only a name with no exact
    // match reaches the second pass.
    for (const Entity& entity : kEntities)
        if (name == entity.pszName) {
            uCodePoint = entity.uCodePoint;
            return true;
        }
    // With the table in code-point order, the first match here is the lower code point, which for
    // the Latin-1 letters is the capital.
    for (const Entity& entity : kEntities)
        if (NamesEqual(entity.pszName, name)) {
            uCodePoint = entity.uCodePoint;
            return true;
        }
    return false;
}

bool DecodeEntity(std::string_view text, size_t& pos, std::string& strOut)
{
    if (pos >= text.size() || text[pos] != '&')
        return false;
    const size_t nStart = pos + 1;
    // The body may be at most kMaxEntityLength characters; the extra slot is where the ";" has to
    // fall.
    const size_t nLimit = std::min(text.size(), nStart + kMaxEntityLength + 1);
    size_t nEnd = nStart;
    // An "&" or "<" ends the search, so "&amp &lt;" fails at the first "&" rather than reading
    // "amp &lt" as one name.
    while (nEnd < nLimit && text[nEnd] != ';' && text[nEnd] != '&' && text[nEnd] != '<')
        ++nEnd;
    // Rejects a missing ";", a body too long, and the empty "&;". For "&amp;" at pos 0 the body is
    // "amp" and pos becomes 5.
    if (nEnd >= nLimit || text[nEnd] != ';' || nEnd == nStart)
        return false;
    const std::string_view body = text.substr(nStart, nEnd - nStart);
    uint32_t uCodePoint = 0;
    if (body[0] == '#') {
        const bool bHex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
        const size_t nDigits = bHex ? 2 : 1;
        // "&#;" and "&#x;" have no digits and are rejected, leaving pos untouched.
        if (body.size() <= nDigits)
            return false;
        for (size_t i = nDigits; i < body.size(); ++i) {
            const int nDigit = bHex ? HexDigitValue(body[i]) : IsDigit(body[i]) ? body[i] - '0' : -1;
            // Any non-digit rejects the whole reference, so "&#12a;" stays literal text.
            if (nDigit < 0)
                return false;
            // Saturates just past the last code point, which then gives U+FFFD.
            uCodePoint = std::min<uint64_t>(uint64_t{uCodePoint} * (bHex ? 16 : 10) + nDigit, kMaxCodePoint + 1);
        }
        AppendReferenced(strOut, uCodePoint);
    } else {
        // Named references skip AppendReferenced's control filter; every code in kEntities is at
        // least 34, so nothing in the table is a control character.
        if (!LookupEntity(body, uCodePoint))
            return false;
        AppendUtf8(strOut, uCodePoint);
    }
    pos = nEnd + 1;
    return true;
}

std::string DecodeEntities(std::string_view text)
{
    std::string strOut;
    strOut.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        // A failed decode leaves pos unchanged, so the "&" is copied as an ordinary byte below.
        if (text[pos] == '&' && DecodeEntity(text, pos, strOut))
            continue;
        strOut += text[pos++];
    }
    return strOut;
}

std::string_view CutUtf8(std::string_view text, size_t nMax)
{
    // text[nMax] exists only past this test, so the loop below reads no further than the string's
    // end.
    if (text.size() <= nMax)
        return text;
    size_t n = nMax;
    // Backs up over continuation bytes so the cut falls before a lead byte. With nMax 3 and a
    // two-byte character at bytes 2 and 3, n goes from 3 to 2 and "ab" is returned.
    while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

std::string LowerAscii(std::string_view text)
{
    std::string strOut(text);
    for (char& c : strOut)
        c = AsciiLower(c);
    return strOut;
}

HTMLTag LookupTag(std::string_view name)
{
    return static_cast<HTMLTag>(LookupName(kTags, name));
}

HTMLAttribute LookupAttribute(std::string_view name)
{
    return static_cast<HTMLAttribute>(LookupName(kAttributes, name));
}

const std::string* HTMLTagEvent::Find(HTMLAttribute nCode) const
{
    // Searching from the back makes a later duplicate attribute win.
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        if (it->nCode == nCode)
            return &it->strValue;
    return nullptr;
}

void TokenizeHTML(std::string_view markup, IHTMLTokenSink& sink)
{
    std::string strText;
    size_t pos = 0;
    while (pos < markup.size()) {
        const char c = markup[pos];
        if (c == '\r') {
            ++pos;
        } else if (IsBlank(c)) {
            // Collapses runs: for "a \r\n b" the "\r" is dropped, the first blank adds a space,
            // the others see a trailing space, and the run is "a b". After a flush the buffer is
            // empty, so the first blank of the next run still adds one space.
            if (strText.empty() || strText.back() != ' ')
                strText += ' ';
            ++pos;
        } else if (c == '&') {
            // A failed reference keeps its "&" as text, so a lone "&" in prose survives.
            if (!DecodeEntity(markup, pos, strText)) {
                strText += '&';
                ++pos;
            }
        } else if (c == '<') {
            // Text is flushed before the tag is read, so it is reported even when the tag turns
            // out unknown and is dropped.
            if (!strText.empty()) {
                sink.OnText(strText);
                strText.clear();
            }
            // The tag runs to the next ">" or "<" outside double quotes.
            size_t nEnd = pos + 1;
            bool bQuoted = false;
            while (nEnd < markup.size() && (bQuoted || (markup[nEnd] != '>' && markup[nEnd] != '<'))) {
                if (markup[nEnd] == '"')
                    bQuoted = !bQuoted;
                ++nEnd;
            }
            HTMLTagEvent tag;
            ReadTag(markup.substr(pos + 1, nEnd - pos - 1), tag);
            if (tag.nTag != kTagUnknown)
                sink.OnTag(tag);
            // A tag ended by "<" leaves pos on that "<", so it starts the next tag; an unclosed
            // tag at the end consumes the rest of the markup.
            pos = nEnd < markup.size() && markup[nEnd] == '>' ? nEnd + 1 : nEnd;
        } else {
            strText += c;
            ++pos;
        }
    }
    if (!strText.empty())
        sink.OnText(strText);
}

bool ParseMarkupNumber(std::string_view text, int& nValue)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        bNegative = text[i++] == '-';
    if (i >= text.size() || !IsDigit(text[i]))
        return false;
    int64_t nNumber = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        nNumber = std::min<int64_t>(nNumber * 10 + (text[i] - '0'), int64_t{INT_MAX});
    nValue = static_cast<int>(bNegative ? -nNumber : nNumber);
    return true;
}

bool IsMarkupPercentage(std::string_view text)
{
    // A "%" anywhere counts, not only after the digits.
    return text.find('%') != std::string_view::npos;
}

int ParseAlignment(std::string_view text, int nDefault)
{
    static constexpr const char* kWords[] = {"left", "center", "right", "top", "middle", "bottom"};
    // The returned value is the word's position in kWords, so the order of this list defines the
    // alignment codes.
    for (size_t i = 0; i < std::size(kWords); ++i)
        if (NamesEqual(kWords[i], text))
            return static_cast<int>(i);
    return nDefault;
}
