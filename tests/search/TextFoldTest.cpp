// The shared case fold over UTF-8: checked against the C library's Unicode case tables, plus
// malformed input and the offsets that map folded bytes back to the original text.
#include <clocale>
#include <cwctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/TextFold.h"

using namespace textfold;

namespace {

// Encodes one code point through AppendUTF8, for building expected strings.
std::string Utf8(uint32_t codePoint)
{
    std::string text;
    AppendUTF8(codePoint, text);
    return text;
}

}  // namespace

TEST(TextFold, CapitalAndSmallLettersFoldAlikeAsTheCLibraryCasesThem)
{
    // The locale name is copied before the next setlocale call can overwrite it, then restored at
    // the end because towlower and towupper depend on LC_CTYPE and the rest of the process shares
    // it.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    // When the locale is missing nothing was changed, so skipping needs no restore.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale";
    struct Range {
        uint32_t first, last;
    };
    for (const Range range : {Range{0x0, 0x17F}, Range{0x386, 0x3CE}, Range{0x400, 0x45F}}) {
        // For each code point in the three ranges, the fold must equal the fold of its C-library
        // lower and upper forms and must not change when applied twice.
        for (uint32_t c = range.first; c <= range.last; ++c) {
            const auto lower = static_cast<uint32_t>(std::towlower(static_cast<wint_t>(c)));
            const auto upper = static_cast<uint32_t>(std::towupper(static_cast<wint_t>(c)));
            EXPECT_EQ(FoldCodePoint(c), FoldCodePoint(lower)) << std::hex << c;
            EXPECT_EQ(FoldCodePoint(c), FoldCodePoint(upper)) << std::hex << c;
            EXPECT_EQ(FoldCodePoint(FoldCodePoint(c)), FoldCodePoint(c)) << std::hex << c;
        }
    }
    // Letters that differ must stay apart.
    EXPECT_NE(FoldCodePoint('a'), FoldCodePoint(0xE0));
    EXPECT_NE(FoldCodePoint(0x141), FoldCodePoint('l'));
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(TextFold, TextsCompareWithoutRegardToCase)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // İ and dotless ı both fold with i; the fold maps one code point at a time, so ß does not
    // become SS, and it keeps accents, so cafe differs from café.
    const Case cases[] = {
        {"CAFÉ", "café", true},     {"ŁÓDŹ", "łódź", true},         {"ΣΟΦΊΑ", "σοφία", true},
        {"МОСКВА", "москва", true}, {"İstanbul", "ıSTANBUL", true}, {"Straße", "STRASSE", false},
        {"cafe", "café", false},    {"abc", "ab", false},           {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EqualFolded(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(TextFold, MalformedBytesBecomeReplacementCharactersOneByteEach)
{
    // Each malformed byte becomes one replacement character, so folded text can be three times the
    // length of its input.
    const std::string replacement = Utf8(kReplacement);
    struct Case {
        std::string text;
        std::string folded;
    };
    const Case cases[] = {
        {"A\xC3", "a" + replacement},  // cut short
        {"\xC0\xAF", replacement + replacement},  // overlong "/"
        {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
        {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // past U+10FFFF
        {"\xC3\x28", replacement + "("},  // bad continuation
        {"\xF0\x9F\x93\xBA", "\xF0\x9F\x93\xBA"},  // four bytes, kept
    };
    // A valid four-byte sequence passes through unchanged, unlike the malformed cases.
    for (const Case& c : cases)
        EXPECT_EQ(FoldText(c.text), c.folded);
}

TEST(TextFold, OffsetsLeadFromFoldedBytesBackToTheirCharacters)
{
    // "İ" (2 bytes) folds to "i" (1 byte); a stray byte (1) to U+FFFD (3 bytes).
    const std::string text = "xİ\xFFÉ";
    std::vector<size_t> offsets;
    // offsets gets one entry per folded byte plus one for the end: the three replacement bytes all
    // map to 3, the two bytes of é to 4, and the final 6 is the original length of 1 + 2 + 1 + 2
    // bytes.
    const std::string folded = FoldText(text, &offsets);
    EXPECT_EQ(folded, "xi" + Utf8(kReplacement) + "é");
    EXPECT_EQ(offsets, (std::vector<size_t>{0, 1, 3, 3, 3, 4, 4, 6}));
}

TEST(TextFold, WordCharacters)
{
    // Letters of several scripts and digits are word code points; '_' is not, which matches its
    // place among the keyword test's non-word neighbours.
    for (uint32_t c : {uint32_t('a'), uint32_t('Z'), uint32_t('7'), 0xE9u, 0x142u, 0x3C3u, 0x4E2Du, 0xAAu})
        EXPECT_TRUE(IsWordCodePoint(c)) << std::hex << c;
    for (uint32_t c : {uint32_t(' '), uint32_t(','), uint32_t('('), uint32_t('_'), 0xA0u, 0xABu, 0xBBu, 0xD7u, 0x2014u,
                       0x201Cu, 0x3001u})
        EXPECT_FALSE(IsWordCodePoint(c)) << std::hex << c;
}
