// Keyword search expressions: keyword search checked against a plain reference matcher at every
// position and in both modes, random expressions against a reference evaluator, the grammar's
// edge cases and messages, and highlighting.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Exceptions.h"
#include "foundation/TextFold.h"
#include "listings/SearchExpression.h"

namespace {

using Mode = CSearchExpression::MatchMode;
// Short names for the two match modes; the reference Occurs and CSearchExpression both take them,
// so every comparison below can run in either mode.
constexpr Mode kWords = CSearchExpression::kWholeWords;
constexpr Mode kAnywhere = CSearchExpression::kAnywhere;

// The reference: try every byte offset of the folded text; in word mode the characters on
// either side must not be letters or digits.
bool Occurs(const std::string& keyword, const std::string& text, Mode mode)
{
    // Keyword and text pass through the same fold, so comparison is on folded bytes; a keyword
    // that folds to nothing never matches, because the loop below requires k to be non-empty.
    const std::string k = textfold::FoldText(keyword);
    const std::string t = textfold::FoldText(text);
    // Gives the code point just before offset i by decoding the prefix from its start and keeping
    // the last one; DecodeUTF8 must move pos past each code point, or this loop would not end. An
    // empty prefix gives 0, but the caller handles i == 0 before using it.
    const auto lastCodePoint = [](const std::string& s) {
        uint32_t last = 0;
        for (size_t pos = 0; pos < s.size();)
            last = textfold::DecodeUTF8(s, pos);
        return last;
    };
    // Every byte offset is tried, not only character starts; i + k.size() <= t.size() keeps the
    // compare inside t, so keyword "ss" in text "s" runs no iteration and returns false.
    for (size_t i = 0; !k.empty() && i + k.size() <= t.size(); ++i) {
        if (t.compare(i, k.size(), k) != 0)
            continue;
        // In anywhere mode the first byte-equal position decides; boundaries matter only in word
        // mode.
        if (mode == kAnywhere)
            return true;
        size_t after = i + k.size();
        // A match at offset 0 starts a word; otherwise the code point before it must not be a word
        // code point, so "film" fails in "xfilm" because x is a letter.
        const bool startsWord = i == 0 || !textfold::IsWordCodePoint(lastCodePoint(t.substr(0, i)));
        // The code point that starts at offset after must not be a word code point either: "film"
        // fails in "films" on s but passes in "film, drama" on the comma.
        const bool endsWord = after == t.size() || !textfold::IsWordCodePoint(textfold::DecodeUTF8(t, after));
        // A rejected position does not end the scan, so "newsy news" still finds the second
        // "news".
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// A keyword written so that the expression reads it as one keyword whatever it holds.
std::string Quoted(const std::string& keyword)
{
    std::string quoted = "\"";
    for (const char c : keyword) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Compiles in word mode and turns a thrown CBaseException pointer into "code: text", releasing it
// through its own Delete; "compiled" marks success, so one table can list both accepted and
// rejected expressions.
std::string CompileError(const std::string& expression)
{
    try {
        // The object is built only to see whether compiling throws, and is dropped at once.
        CSearchExpression search(expression, kWords);
    } catch (CBaseException* e) {
        // The code leads the text so each case checks both, for example "3: Syntax Error".
        std::string text = std::to_string(e->m_nCode) + ": " + e->GetText();
        e->Delete();
        return text;
    }
    return "compiled";
}

// Compiles the expression and tests a single text; the default of whole words is what the
// precedence cases rely on, since a, b and c must be separate words there.
bool Matches(const std::string& expression, const std::string& text, Mode mode = kWords)
{
    return CSearchExpression(expression, mode).Matches({text});
}

}  // namespace

TEST(SearchExpression, KeywordSearchAgreesWithTheReferenceAtEveryPosition)
{
    // Keywords cover repeats of their own prefix, a space, an apostrophe, digits, brackets,
    // non-ASCII letters and a raw byte, each of which must survive quoting and folding.
    const std::vector<std::string> keywords = {"news", "a",      "aa",   "abab",   "café",  "ÉTÉ",
                                               "x y",  "o'neil", "2001", "(live)", "NE\xFF"};
    // Each neighbour is placed right before the keyword to test the word-start rule with word and
    // non-word characters of one or more bytes; the empty neighbour glues the keyword to whatever
    // the filler holds at that offset.
    const std::vector<std::string> neighbours = {
        "", " ", "x", "9", ",", "(", ")", "é", "-", "\xFF", "ß", "\xE2\x80\x94", "\xC2\xA0", "_"};
    // Fillers hold repeats and near-repeats of keyword prefixes and mixed-case copies, so partial
    // matches overlap real ones and a search that skips too far after a partial match would miss
    // an occurrence.
    const std::vector<std::string> fillers = {"seas",
                                              "aaaaaaa",
                                              "ababababa",
                                              "new newsnews nEwS",
                                              "Caf\xC3\xA9s and CAF\xC3\x89 'o'neil'",
                                              "ete \xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89S"};
    // A floor on the number of comparisons, checked at the end, so that an emptied list above
    // makes the test fail instead of passing with nothing checked.
    int checked = 0;
    for (const std::string& keyword : keywords) {
        // The keyword as written and with its ASCII letters in the other case.
        std::string swapped = keyword;
        // Flipping bit 0x20 swaps the case of ASCII letters only; other bytes stay as they are, so
        // matching them depends on the fold alone.
        for (char& c : swapped)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                c ^= 0x20;
        for (const Mode mode : {kWords, kAnywhere}) {
            // Quoted so that "x y", "(live)" and "o'neil" stay single keywords; GetKeywords must
            // return the keyword exactly as written, not folded.
            const CSearchExpression search(Quoted(keyword), mode);
            ASSERT_EQ(search.GetKeywords(), std::vector<std::string>{keyword});
            for (const std::string& filler : fillers) {
                std::vector<std::string> texts = {filler};
                // at counts bytes and runs to filler.size() inclusive, so the insert also goes at
                // the very end and inside multi-byte characters of the filler; the suffix "s"
                // breaks the word-end rule while "" and "," keep it.
                for (size_t at = 0; at <= filler.size(); ++at)
                    for (const std::string& before : neighbours)
                        for (const std::string& after : {std::string(), std::string(","), std::string("s")})
                            texts.push_back(filler.substr(0, at) + before + swapped + after + filler.substr(at));
                for (const std::string& text : texts) {
                    // The two must agree both ways, so a false match fails the test as surely as a
                    // missed one.
                    EXPECT_EQ(search.Matches({text}), Occurs(keyword, text, mode))
                        << "keyword '" << keyword << "' in '" << text << "' mode " << mode;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

TEST(SearchExpression, AdversarialTextsEndAndFindWhatIsThere)
{
    struct Case {
        const char* keyword;
        const char* text;
        Mode mode;
        bool found;
    };
    // Each case is checked against both the expression and the reference below, so the table also
    // pins down the reference; "caf" fails in "café" in word mode because é counts as a word
    // character.
    const Case cases[] = {
        {"news", "seas", kWords, false},  // the last character repeats the table's
        {"news", "seas", kAnywhere, false},
        {"ss", "s", kAnywhere, false},  // text shorter than the keyword
        {"news", "newsy news", kWords, true},  // a rejected word still moves the search on
        {"news", "newsy newsroom", kWords, false},
        {"news", "newsy newsroom", kAnywhere, true},
        {"aab", "aaaaaaaaaaaaaaaaab", kAnywhere, true},
        {"news", "NEWS", kWords, true},
        {"film", "(film)", kWords, true},
        {"film", "film, drama", kWords, true},
        {"film", "films", kWords, false},
        {"film", "xfilm", kWords, false},
        {"caf", "café", kWords, false},  // é is a letter
        {"café", "«café»", kWords, true},
        {"news", "", kAnywhere, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Matches(Quoted(c.keyword), c.text, c.mode), c.found) << c.keyword << " in " << c.text;
        EXPECT_EQ(Occurs(c.keyword, c.text, c.mode), c.found) << "reference: " << c.keyword << " in " << c.text;
    }
}

TEST(SearchExpression, RandomExpressionsAgreeWithAReferenceEvaluator)
{
    // The pool mixes case, a non-ASCII letter and a keyword with a space, which stays one keyword
    // even unquoted.
    const std::vector<std::string> pool = {"news", "sport", "film", "Café", "late show"};
    // Operators appear in several letter cases because the tokenizer reads them without regard to
    // case; the third group serves both the binary and the unary not.
    const std::vector<std::string> operators[] = {{"or", "OR", "Or"}, {"and", "AND", "aNd"}, {"not", "NOT"}};
    const std::vector<std::string> gaps = {" ", "  ", "\t", "\r\n"};
    // A fixed seed makes every run build the same expressions, so a failure repeats.
    std::mt19937 random(20261211);
    const auto pick = [&random](const auto& list) -> const auto&
    {
        // Draws an index from 0 to size() - 1, so every list passed in must be non-empty.
        return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(random)];
    };
    using Texts = std::vector<std::string>;
    // Builds an expression text and the function that evaluates it the plain way.
    std::function<std::string(int, std::function<bool(const Texts&, Mode)>&)> build =
        [&](int depth, std::function<bool(const Texts&, Mode)>& eval) -> std::string {
        // Depth 0 always gives a keyword; above it kind 0 is a keyword, 1 or, 2 and, 3 binary not,
        // 4 unary not. A unary level adds two brackets, so depth 5 nests at most ten, well inside
        // the 64 that compile.
        const int kind = depth == 0 ? 0 : std::uniform_int_distribution<int>(0, 4)(random);
        if (kind == 0) {
            const std::string keyword = pick(pool);
            // The reference for a keyword is true when any text holds it in the given mode; the
            // keyword is captured by value because the function outlives this call.
            eval = [keyword](const Texts& texts, Mode mode) {
                for (const std::string& text : texts)
                    if (Occurs(keyword, text, mode))
                        return true;
                return false;
            };
            // Pool keywords read the same quoted or bare, so both spellings are drawn.
            return random() % 2 ? Quoted(keyword) : keyword;
        }
        std::function<bool(const Texts&, Mode)> left, right;
        const std::string a = build(depth - 1, left);
        if (kind == 4) {
            // The child's function is captured by value, so the root's eval calls down the whole
            // tree.
            eval = [left](const Texts& t, Mode m) { return !left(t, m); };
            // A unary not stands only as a bracketed operand, as in "(not (news))", since "not not
            // news" and "news not" do not compile.
            return "(" + pick(operators[2]) + pick(gaps) + "(" + a + "))";
        }
        const std::string b = build(depth - 1, right);
        // Kind 3 uses not as a binary operator, which means "a and not b", as its eval below
        // shows.
        const std::string op = kind == 1 ? pick(operators[0]) : kind == 2 ? pick(operators[1]) : pick(operators[2]);
        if (kind == 1)
            eval = [left, right](const Texts& t, Mode m) { return left(t, m) || right(t, m); };
        else if (kind == 2)
            eval = [left, right](const Texts& t, Mode m) { return left(t, m) && right(t, m); };
        else
            eval = [left, right](const Texts& t, Mode m) { return left(t, m) && !right(t, m); };
        // Both operands are bracketed, so the reference's tree shape holds whatever the
        // precedence; random gaps around the operator test whitespace handling.
        return "(" + a + ")" + pick(gaps) + op + pick(gaps) + "(" + b + ")";
    };
    // "NEWSY" and "films" hold news and film only in anywhere mode; "late show" as one word lets
    // the two-word keyword match.
    const std::vector<std::string> words = {"news", "NEWSY", "sport,",    "(film)", "café", "CAFÉ!",
                                            "late", "show",  "late show", "x",      "films"};
    for (int round = 0; round < 1500; ++round) {
        std::function<bool(const Texts&, Mode)> eval;
        const std::string expression = build(std::uniform_int_distribution<int>(0, 5)(random), eval);
        // Zero to three texts of zero to four words; empty lists and empty texts must agree with
        // the reference too, which finds no keyword in them.
        Texts texts(std::uniform_int_distribution<size_t>(0, 3)(random));
        for (std::string& text : texts)
            for (int n = std::uniform_int_distribution<int>(0, 4)(random); n > 0; --n)
                text += pick(words) + " ";
        for (const Mode mode : {kWords, kAnywhere}) {
            const CSearchExpression search(expression, mode);
            CSearchExpression::Hits hits;
            ASSERT_EQ(search.Matches(texts, &hits), eval(texts, mode)) << expression << " mode " << mode;
            // Each hit names a keyword test and the first text that holds the keyword.
            for (const auto& hit : hits) {
                // m_nNode indexes GetNodes and must be a keyword test; m_nText must be the first
                // text holding that keyword, which the loop over earlier texts confirms.
                const auto& node = search.GetNodes()[hit.m_nNode];
                ASSERT_EQ(node.m_nKind, CSearchExpression::kKeywordTest);
                const std::string& keyword = search.GetKeywords()[node.m_nKeyword];
                ASSERT_LT(hit.m_nText, texts.size());
                EXPECT_TRUE(Occurs(keyword, texts[hit.m_nText], mode));
                for (size_t t = 0; t < hit.m_nText; ++t)
                    EXPECT_FALSE(Occurs(keyword, texts[t], mode));
            }
        }
    }
}

TEST(SearchExpression, OperatorsBindOrLooserThanAndLooserThanNot)
{
    struct Case {
        const char* expression;
        const char* text;
        bool matches;
    };
    // Or binds loosest, then and, with binary not acting as "and not"; the last case shows that
    // operators and keywords both ignore case.
    const Case cases[] = {
        {"a or b and c", "a", true},  // a or (b and c)
        {"a or b and c", "b", false},    {"a and b or c", "c", true},  // (a and b) or c
        {"a not b or c", "a b c", true},  // (a and not b) or c
        {"a not b or c", "a b", false},  {"a not b not c", "a c", false},  // a and not b and not c
        {"a not b not c", "a", true},    {"not a and b", "b", true},  // (not a) and b
        {"not a and b", "a b", false},   {"not (a or b)", "c", true},
        {"a and (b or c)", "a c", true}, {"NOT a", "A", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Matches(c.expression, c.text), c.matches) << c.expression << " on " << c.text;
}

TEST(SearchExpression, KeywordsAsTheTokenizerReadsThem)
{
    struct Case {
        std::string expression;
        std::vector<std::string> keywords;
    };
    // Exactly 256 characters is accepted; CompileErrors checks that 257 is not.
    const std::string long256(256, 'k');
    // The table expects operator words to split only with operands on both sides and as whole
    // words: a trailing "and" or "or" joins the keyword, "notable" and "orchestra" stay intact,
    // brackets and quotes end an operator, and a repeat in another case is listed once, as first
    // written.
    const Case cases[] = {
        {"rock and", {"rock and"}},  // a final "and" is a word
        {"and", {"and"}},
        {"news or", {"news or"}},
        {"\"this or (that)\"", {"this or (that)"}},
        {"  news\t ", {"news"}},
        {"\" spaced \" or x", {" spaced ", "x"}},
        {"\"a\\\"b\\\\\"", {"a\"b\\"}},
        {"\"abc\\", {"abc\\"}},  // a final backslash stands for itself
        {"Brand new", {"Brand new"}},
        {"band or orchestra", {"band", "orchestra"}},
        {"News AND sport", {"News", "sport"}},
        {"news\tor\nsport", {"news", "sport"}},
        {"news or\"sport\"", {"news", "sport"}},
        {"x notable", {"x notable"}},
        {"news or NEWS", {"news"}},
        {"(news)or(sport)", {"news", "sport"}},
        {"half-time score", {"half-time score"}},
        {long256, {long256}},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(CSearchExpression(c.expression, kWords).GetKeywords(), c.keywords) << c.expression;
        } catch (CBaseException* e) {
            ADD_FAILURE() << c.expression << ": " << e->GetText();
            e->Delete();
        }
    }
    // Empty and blank expressions, and an empty quoted keyword, compile to no nodes and match
    // nothing, not even an empty text, whereas "()" is rejected in CompileErrors.
    for (const char* empty : {"", "  \t", "\"\""}) {
        const CSearchExpression search(empty, kAnywhere);
        EXPECT_TRUE(search.GetNodes().empty());
        EXPECT_FALSE(search.Matches({"anything", ""}));
    }
}

TEST(SearchExpression, CompileErrors)
{
    // 64 levels of brackets is the deepest that compiles; 65, and a long run of unclosed brackets,
    // give a syntax error.
    const std::string nested64 = std::string(64, '(') + "x" + std::string(64, ')');
    const std::string nested65 = std::string(65, '(') + "x" + std::string(65, ')');
    const std::string long257 = std::string(257, 'k');
    struct Case {
        std::string expression;
        std::string error;
    };
    // Every error has code 3; for too-long keywords the excess is counted, 257 - 256 = 1, and with
    // "0123" added 261 - 256 = 5.
    const Case cases[] = {
        {"or news", "3: Expecting left hand side keyword for operator 'or'"},
        {"(or news)", "3: Expecting left hand side keyword for operator 'or'"},
        {"news or and film", "3: Expecting right hand side keyword for operator 'or'"},
        {"(news or )", "3: Expecting right hand side keyword for operator 'or'"},
        {"and news", "3: Expecting left hand side keyword for operator 'and'"},
        {"news or (and film)", "3: Expecting left hand side keyword for operator 'and'"},
        {"(news and)", "3: Expecting right hand side keyword for operator 'and'"},
        {"(news", "3: Missing closing brace"},
        {"((news) or film", "3: Missing closing brace"},
        {"news and (", "3: Missing closing brace"},
        {"not", "3: Syntax Error"},
        {"news not", "3: Syntax Error"},
        {"(not)", "3: Syntax Error"},
        {"not not news", "3: Syntax Error"},
        {"news)", "3: Syntax Error"},
        {"(news) film", "3: Syntax Error"},
        {"news (film)", "3: Syntax Error"},
        {nested64, "compiled"},
        {nested65, "3: Syntax Error"},
        {std::string(100000, '(') + "x", "3: Syntax Error"},
        {"x or " + long257, "3: Keyword '" + long257 + "' 1 characters too long as there is a limit of 256 characters"},
        {"\"" + long257 + "0123\"",
         "3: Keyword '" + long257 + "0123' 5 characters too long as there is a limit of 256 characters"},
        {"()", "3: A search expression needs at least one keyword to be valid"},
        {"( ( ) )", "3: A search expression needs at least one keyword to be valid"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompileError(c.expression), c.error) << c.expression.substr(0, 80);
}

TEST(SearchExpression, EvaluationStopsAsSoonAsTheResultIsKnown)
{
    // Node 0 is the start, and m_nEnd of 3 lies past the last node; node 1 (news) jumps there when
    // true and to node 2 (sport) when false.
    const CSearchExpression either("news or sport", kWords);
    // Start, then the two tests: news leads to the end when true and to sport when false.
    const auto& nodes = either.GetNodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].m_nKind, CSearchExpression::kStart);
    EXPECT_EQ(nodes[0].m_nEnd, 3u);
    EXPECT_EQ(nodes[1].m_nTrue, 3u);
    EXPECT_EQ(nodes[1].m_nFalse, 2u);

    CSearchExpression::Hits hits;
    // Text 0 lacks news but text 1 holds it, so the hit is node 1 in text 1; node 2 never runs, so
    // text 0's sport records nothing.
    EXPECT_TRUE(either.Matches({"sport", "news and sport"}, &hits));
    ASSERT_EQ(hits.size(), 1u);  // sport was never tried
    EXPECT_EQ(hits[0].m_nNode, 1u);
    EXPECT_EQ(hits[0].m_nText, 1u);

    hits.clear();
    // News fails on "sport only", so evaluation ends before sport, and a failed test records no
    // hit.
    EXPECT_FALSE(CSearchExpression("news and sport", kWords).Matches({"sport only"}, &hits));
    EXPECT_TRUE(hits.empty());
}

TEST(SearchExpression, ListsAndHighlightsTheKeywordsThatMadeTheMatch)
{
    // Compiles, matches one text while collecting hits, optionally lists the matched keywords, and
    // returns the text marked up by Highlight.
    const auto highlight = [](const std::string& expression, const std::string& text, Mode mode,
                              std::string* pList = nullptr) {
        const CSearchExpression search(expression, mode);
        CSearchExpression::Hits hits;
        EXPECT_TRUE(search.Matches({text}, &hits)) << expression;
        if (pList)
            *pList = search.ListMatches(hits);
        return search.Highlight(text, hits);
    };
    const std::string open = "<font bgcolor=\"highlight-background\">";
    const std::string close = "</font>";

    // "font" is searched in the text, never in the markup put around "red".
    std::string list;
    // Characters that are markup in the text come back as entities, and each matched keyword gets
    // its own span.
    EXPECT_EQ(highlight("red and font", "red font <b> & \"x\"", kWords, &list),
              open + "red" + close + " " + open + "font" + close + " &lt;b&gt; &amp; &quot;x&quot;");
    EXPECT_EQ(list, "red, font");
    // Both spellings compile to one keyword, listed once as first written; the highlight keeps the
    // text's own case, and "redder" is not marked in word mode.
    EXPECT_EQ(highlight("red or RED", "Red car, red bus; redder", kWords, &list),
              open + "Red" + close + " car, " + open + "red" + close + " bus; redder");
    EXPECT_EQ(list, "red");
    // A keyword under "not" is never shown as matched.
    EXPECT_EQ(highlight("(bus not red) or car", "bus red car", kWords, &list),
              open + "bus" + close + " red " + open + "car" + close);
    EXPECT_EQ(list, "bus, car");
    // Overlapping keywords share one highlight; folded lengths that differ keep the original text.
    EXPECT_EQ(highlight("news and ewsf", "Newsflash", kAnywhere), open + "Newsf" + close + "lash");
    // İ folds to i with a different byte length, yet the spans cover the original İSTANBUL and
    // İstanbul, mapped back through the fold's offsets.
    EXPECT_EQ(highlight("istanbul", "İSTANBUL, İstanbul", kWords),
              open + "İSTANBUL" + close + ", " + open + "İstanbul" + close);
    // Every adjacent occurrence in anywhere mode gets its own span, not only the first.
    EXPECT_EQ(highlight("a", "aaa", kAnywhere), open + "a" + close + open + "a" + close + open + "a" + close);
}
