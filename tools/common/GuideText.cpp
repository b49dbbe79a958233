// UTF-8 checks and repairs for guide texts.
#include "tools/common/GuideText.h"

#include <algorithm>
#include <cstdint>

namespace guidetext {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

enum class ESequence { Good, Bad, Unfinished };

// Looks at the sequence that starts at text[0]: its length when it is well formed (U+FFFE and
// U+FFFF count as bad), Unfinished when the bytes so far could still become one.
ESequence Examine(const unsigned char* p, size_t nAvailable, size_t& nLength)
{
    const unsigned char c = p[0];
    uint32_t lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c < 0x80) {
        nLength = 1;
        return ESequence::Good;
    }
    if (c >= 0xC2 && c <= 0xDF)
        nLength = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        if (c == 0xE0)
            lo = 0xA0;  // no overlong forms
        else if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return ESequence::Bad;
    }
    for (size_t i = 1; i < nLength; ++i) {
        if (i >= nAvailable)
            return ESequence::Unfinished;
        const uint32_t b = p[i];
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
            return ESequence::Bad;
    }
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
        return ESequence::Bad;
    return ESequence::Good;
}

bool IsControl(const unsigned char* p, size_t nLength)
{
    return (nLength == 1 && (p[0] < 0x20 || p[0] == 0x7F)) || (nLength == 2 && p[0] == 0xC2 && p[1] < 0xA0);
}

}  // namespace

std::string Clean(std::string_view text, size_t nMaxBytes)
{
    std::string out;
    out.reserve(std::min(text.size(), nMaxBytes) + 3);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    bool bBlank = true;  // drops blanks at the start and runs of them
    for (size_t i = 0; i < text.size() && out.size() <= nMaxBytes;) {
        size_t n = 1;
        const ESequence kind = Examine(p + i, text.size() - i, n);
        if (kind != ESequence::Good) {
            out += kReplacement;
            bBlank = false;
            ++i;
            continue;
        }
        if (IsControl(p + i, n) || p[i] == ' ' || (n == 2 && p[i] == 0xC2 && p[i + 1] == 0xA0)) {
            if (!bBlank)
                out += ' ';
            bBlank = true;
        } else {
            out.append(text.data() + i, n);
            bBlank = false;
        }
        i += n;
    }
    out.resize(CutPoint(out, nMaxBytes));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

size_t CutPoint(std::string_view text, size_t nMaxBytes)
{
    if (text.size() <= nMaxBytes)
        return text.size();
    size_t at = nMaxBytes;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (at > 0 && (uint8_t(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

void CUtf8Repair::Feed(const char* data, size_t length, std::string& out)
{
    std::string_view input(data, length);
    std::string joined;
    if (!m_strCarry.empty()) {
        joined = m_strCarry;
        joined.append(data, length);
        m_strCarry.clear();
        input = joined;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    size_t nClean = 0;  // start of the run of good bytes not yet copied
    for (size_t i = 0; i < input.size();) {
        if (p[i] >= 0x20 && p[i] < 0x7F) {
            ++i;
            continue;
        }
        size_t n = 1;
        const ESequence kind = Examine(p + i, input.size() - i, n);
        if (kind == ESequence::Unfinished) {
            out.append(input.data() + nClean, i - nClean);
            m_strCarry.assign(input.data() + i, input.size() - i);
            return;
        }
        const bool bAllowedControl = n == 1 && (p[i] == '\t' || p[i] == '\n' || p[i] == '\r');
        if (kind == ESequence::Good && (bAllowedControl || !IsControl(p + i, n) || n == 2)) {
            i += n;  // C1 controls are legal in XML; the texts lose them later
            continue;
        }
        out.append(input.data() + nClean, i - nClean);
        out += kind == ESequence::Bad ? kReplacement : " ";
        ++m_nRepairs;
        i += kind == ESequence::Bad ? 1 : n;
        nClean = i;
    }
    out.append(input.data() + nClean, input.size() - nClean);
}

void CUtf8Repair::Finish(std::string& out)
{
    for (size_t i = 0; i < m_strCarry.size(); ++i) {
        out += kReplacement;
        ++m_nRepairs;
    }
    m_strCarry.clear();
}

}  // namespace guidetext
