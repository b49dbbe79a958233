// The pattern is compiled into a chain of nodes linked by "next"; alternatives and complex
// repetitions become Branch nodes whose operands loop back through Back nodes. Matching walks
// the chain and backtracks by recursion at Branch, Open/Close and repetition nodes, with a
// bound on depth and on steps so that no text can make a search run away.
#include "foundation/RegExp.h"

namespace {

constexpr size_t kMaxPatternLength = 8192;
constexpr size_t kMaxGroups = 32;
// The depth bounds Run's recursion, which grows by one for each open choice (a Branch alternative,
// group edge or repetition count). The step count covers nodes visited plus characters scanned by
// Star and Plus over a whole Search, because a single Matcher serves every start position.
constexpr unsigned kMaxDepth = 4000;
constexpr uint64_t kMaxSteps = 4000000;

bool IsWordChar(unsigned char c)
{
    // Bytes of multi-byte UTF-8 sequences count as letters.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

}  // namespace

// Any code of zero or more reads as no error. Only negative codes reach the switch, and one not
// listed gets the default text.
const char* CRegExpException::GetText() const
{
    if (m_nCode >= 0)
        return "no errors detected";
    switch (m_nCode) {
    case kTooBig:
        return "regexp too big";
    case kTooManyGroups:
        return "too many ()";
    case kUnmatchedParen:
        return "unmatched ()";
    case kJunkOnEnd:
        return "junk on end";
    case kEmptyOperand:
        return "*+ operand could be empty";
    case kNestedRepeat:
        return "nested *?+";
    case kInvalidRange:
        return "invalid [] range";
    case kUnmatchedBracket:
        return "unmatched []";
    case kRepeatFollowsNothing:
        return "?+* follows nothing";
    case kTrailingBackslash:
        return "trailing \\";
    case kTooComplex:
        return "regexp too complex to match";
    default:
        return "unknown regexp error";
    }
}

// A group that never closed (end still npos) counts as empty, as does a number HasGroup rejects.
size_t CRegExpMatch::GetLength(size_t n) const
{
    return HasGroup(n) && m_groups[n].end != npos ? m_groups[n].end - m_groups[n].start : 0;
}

std::string CRegExpMatch::GetText(size_t n) const
{
    if (!HasGroup(n) || m_groups[n].end == npos)
        return {};
    return m_strSubject.substr(m_groups[n].start, m_groups[n].end - m_groups[n].start);
}

// ---- Compiling ----

CRegExp::CRegExp(std::string_view pattern)
{
    // m_pattern is emptied once parsing is done, since matching reads only m_nodes. A pattern
    // error throws out of the constructor.
    if (pattern.size() > kMaxPatternLength)
        throw CRegExpException(CRegExpException::kTooBig);
    m_pattern = pattern;
    unsigned flags = 0;
    m_nStart = ParseAlternation(false, flags);
    m_pattern = {};
}

// Nodes are referred to by index because push_back may move the vector.
int CRegExp::Emit(Op op)
{
    m_nodes.push_back(Node{});
    m_nodes.back().op = op;
    return static_cast<int>(m_nodes.size() - 1);
}

// Links the last node of the chain that starts at chain to target.
void CRegExp::Tail(int chain, int target)
{
    // Each call walks the chain from its start, so linking onto a long chain costs its length.
    int n = chain;
    while (m_nodes[n].next >= 0)
        n = m_nodes[n].next;
    m_nodes[n].next = target;
}

// Builds an Open node (for a group), then one Branch per alternative linked through next, then a
// Close or End. The branch chain and every branch's operand chain are tailed to that ender, so
// whichever alternative matches continues after it. A group's number is taken before its contents
// are parsed, so groups count in the order of their "(".
int CRegExp::ParseAlternation(bool parenthesised, unsigned& flags)
{
    int first = -1;
    int group = 0;
    if (parenthesised) {
        if (m_nGroups >= kMaxGroups)
            throw CRegExpException(CRegExpException::kTooManyGroups);
        group = static_cast<int>(m_nGroups++);
        first = Emit(Op::Open);
        m_nodes[first].group = group;
    }
    // The whole has width only if every alternative has it: "a|" can match empty, so it loses
    // kHasWidth.
    flags = kHasWidth;
    std::vector<int> branches;
    for (;;) {
        unsigned branchFlags = 0;
        const int branch = ParseBranch(branchFlags);
        branches.push_back(branch);
        if (first < 0)
            first = branch;
        else
            Tail(first, branch);
        if (!(branchFlags & kHasWidth))
            flags &= ~kHasWidth;
        if (AtEnd() || Peek() != '|')
            break;
        ++m_nPos;
    }
    const int ender = Emit(parenthesised ? Op::Close : Op::End);
    m_nodes[ender].group = group;
    Tail(first, ender);
    for (const int branch : branches)
        Tail(m_nodes[branch].operand, ender);

    if (parenthesised) {
        if (AtEnd() || Peek() != ')')
            throw CRegExpException(CRegExpException::kUnmatchedParen);
        ++m_nPos;
    } else if (!AtEnd()) {
        // ParseBranch stops only at "|", ")" or the end, so a leftover character at top level is a
        // ")" with no "(".
        throw CRegExpException(Peek() == ')' ? CRegExpException::kUnmatchedParen : CRegExpException::kJunkOnEnd);
    }
    return first;
}

int CRegExp::ParseBranch(unsigned& flags)
{
    // Every alternative gets a Branch node, even a lone one, which Run enters directly. An empty
    // alternative, as in "a|" or "()", gets a Nothing operand so there is always a tail to link to
    // the ender.
    const int branch = Emit(Op::Branch);
    flags = 0;
    int chain = -1;
    while (!AtEnd() && Peek() != '|' && Peek() != ')') {
        unsigned pieceFlags = 0;
        const int piece = ParsePiece(pieceFlags);
        // Only width carries over, because kSimple describes one piece and not a sequence.
        flags |= pieceFlags & kHasWidth;
        if (chain < 0) {
            chain = piece;
            m_nodes[branch].operand = piece;
        } else {
            Tail(chain, piece);
        }
    }
    if (chain < 0)
        m_nodes[branch].operand = Emit(Op::Nothing);
    return branch;
}

int CRegExp::ParsePiece(unsigned& flags)
{
    unsigned atomFlags = 0;
    const int atom = ParseAtom(atomFlags);
    flags = atomFlags;
    if (AtEnd())
        return atom;
    const char op = Peek();
    if (op != '*' && op != '+' && op != '?')
        return atom;
    // Repeating something that can match empty, such as "(a|)*" or "^*", could loop without
    // consuming text. "?" does not loop, so it is allowed.
    if (!(atomFlags & kHasWidth) && op != '?')
        throw CRegExpException(CRegExpException::kEmptyOperand);
    ++m_nPos;

    int result = atom;
    // A single-character atom (".", a character, "\d" or a set) gets a Star or Plus node that Run
    // scans without recursing per character. Anything else, and "?" always, is built from Branch
    // and Back nodes.
    if (op != '?' && (atomFlags & kSimple)) {
        result = Emit(op == '*' ? Op::Star : Op::Plus);
        m_nodes[result].operand = atom;
    } else {
        // x* : Branch(x, Back -> loop) | Branch(Nothing)
        // x+ : x, Branch(Back -> x) | Branch(Nothing)
        // x? : Branch(x) | Branch(Nothing)
        const int loop = Emit(Op::Branch);
        const int skip = Emit(Op::Branch);
        const int nothing = Emit(Op::Nothing);
        m_nodes[loop].next = skip;
        m_nodes[skip].operand = nothing;
        // skip.next also points at nothing, so following next from loop ends at nothing and Tail
        // later links the rest of the pattern there. Both the repeat and the skip path thus
        // continue at nothing.
        m_nodes[skip].next = nothing;
        if (op == '?') {
            m_nodes[loop].operand = atom;
            Tail(atom, nothing);
            result = loop;
        } else {
            const int back = Emit(Op::Back);
            if (op == '*') {
                m_nodes[loop].operand = atom;
                Tail(atom, back);
                m_nodes[back].next = loop;
                result = loop;
            } else {
                m_nodes[loop].operand = back;
                m_nodes[back].next = atom;
                Tail(atom, loop);
                result = atom;
            }
        }
    }
    // "*" and "?" may match nothing, and the result is never kSimple.
    flags = (op == '+') ? unsigned(kHasWidth) : 0u;
    if (!AtEnd() && (Peek() == '*' || Peek() == '+' || Peek() == '?'))
        throw CRegExpException(CRegExpException::kNestedRepeat);
    return result;
}

// "^", "$" and the word edges match a position, not a character, so they clear both flags. A group
// keeps only the width of its contents.
int CRegExp::ParseAtom(unsigned& flags)
{
    const char c = Peek();
    ++m_nPos;
    flags = kHasWidth | kSimple;
    int node = -1;
    switch (c) {
    case '^':
        flags = 0;
        return Emit(Op::Bol);
    case '$':
        flags = 0;
        return Emit(Op::Eol);
    case '.':
        return Emit(Op::Any);
    case '[':
        return ParseSet();
    case '(': {
        unsigned groupFlags = 0;
        node = ParseAlternation(true, groupFlags);
        flags = groupFlags & kHasWidth;
        return node;
    }
    case '|':
    case ')':
        throw CRegExpException(CRegExpException::kUnmatchedParen);
    case '*':
    case '+':
    case '?':
        throw CRegExpException(CRegExpException::kRepeatFollowsNothing);
    case '\\': {
        if (AtEnd())
            throw CRegExpException(CRegExpException::kTrailingBackslash);
        const char escaped = Peek();
        ++m_nPos;
        // Any other escaped character stands for itself: "\." is a dot, and "\n" is the letter n.
        if (escaped == 'd')
            return Emit(Op::Digit);
        if (escaped == '<' || escaped == '>') {
            flags = 0;
            return Emit(escaped == '<' ? Op::WordStart : Op::WordEnd);
        }
        node = Emit(Op::Char);
        m_nodes[node].ch = static_cast<unsigned char>(escaped);
        return node;
    }
    default:
        node = Emit(Op::Char);
        m_nodes[node].ch = static_cast<unsigned char>(c);
        return node;
    }
}

// After "[": a set of characters, ranges "a-z", "\d" and escaped characters, up to "]".
// A "]" or "-" right after the opening (or after "^") stands for itself, as does a "-" last.
int CRegExp::ParseSet()
{
    // Built as 256 bits and flipped at the end for "[^...]", so a negated set also matches bytes
    // 0x80 and up and newlines.
    std::bitset<256> set;
    bool negate = false;
    if (!AtEnd() && Peek() == '^') {
        negate = true;
        ++m_nPos;
    }
    int previous = -1;  // the last single character added, the low end of a range
    if (!AtEnd() && (Peek() == ']' || Peek() == '-')) {
        previous = static_cast<unsigned char>(Peek());
        set.set(previous);
        ++m_nPos;
    }
    auto takeChar = [this](bool& isDigitClass) -> int {
        isDigitClass = false;
        unsigned char c = static_cast<unsigned char>(Peek());
        ++m_nPos;
        if (c == '\\') {
            if (AtEnd())
                throw CRegExpException(CRegExpException::kUnmatchedBracket);
            c = static_cast<unsigned char>(Peek());
            ++m_nPos;
            if (c == 'd')
                isDigitClass = true;
        }
        return c;
    };
    while (!AtEnd() && Peek() != ']') {
        // A "-" makes a range only after a single character and before something other than "]".
        // In "[a-]" the "-" is taken as itself. In "[\d-z]" previous is -1, so "-" and "z" are
        // literal.
        if (Peek() == '-' && previous >= 0 && m_nPos + 1 < m_pattern.size() && m_pattern[m_nPos + 1] != ']') {
            ++m_nPos;
            bool digits = false;
            const int high = takeChar(digits);
            // A range ending in "\d" or running backwards, as in "z-a", is refused.
            if (digits || high < previous)
                throw CRegExpException(CRegExpException::kInvalidRange);
            for (int ch = previous; ch <= high; ++ch)
                set.set(ch);
            previous = -1;
            continue;
        }
        bool digits = false;
        const int c = takeChar(digits);
        if (digits) {
            for (int ch = '0'; ch <= '9'; ++ch)
                set.set(ch);
            previous = -1;
        } else {
            set.set(c);
            previous = c;
        }
    }
    if (AtEnd())
        throw CRegExpException(CRegExpException::kUnmatchedBracket);
    ++m_nPos;
    if (negate)
        set.flip();
    const int node = Emit(Op::Set);
    m_nodes[node].set = set;
    return node;
}

// ---- Matching ----

class CRegExp::Matcher {
public:
    // The groups are reset for each start position but the step count is not, so the step bound
    // covers the whole Search.
    Matcher(const std::vector<Node>& nodes, std::string_view text, size_t groups)
        : m_nodes(nodes), m_text(text), m_groups(groups)
    {}

    bool MatchAt(int start, size_t pos)
    {
        for (auto& g : m_groups)
            g = CRegExpMatch::Group{};
        if (!Run(start, pos, 0))
            return false;
        // Group 0 spans from the start position to where End was reached.
        m_groups[0] = CRegExpMatch::Group{pos, m_nEnd};
        return true;
    }
    const std::vector<CRegExpMatch::Group>& Groups() const { return m_groups; }

private:
    bool Single(const Node& node, unsigned char c) const
    {
        switch (node.op) {
        case Op::Any:
            return true;
        case Op::Char:
            return c == node.ch;
        case Op::Digit:
            return c >= '0' && c <= '9';
        case Op::Set:
            return node.set.test(c);
        default:
            return false;
        }
    }

    void Step(uint64_t n = 1)
    {
        m_nSteps += n;
        if (m_nSteps > kMaxSteps)
            throw CRegExpException(CRegExpException::kTooComplex);
    }

    // Follows next links in a loop and recurses only where a choice may need undoing, so depth
    // grows with open choices rather than with pattern length.
    bool Run(int n, size_t pos, unsigned depth)
    {
        if (depth > kMaxDepth)
            throw CRegExpException(CRegExpException::kTooComplex);
        const size_t len = m_text.size();
        while (n >= 0) {
            Step();
            const Node& node = m_nodes[n];
            switch (node.op) {
            case Op::End:
                m_nEnd = pos;
                return true;
            case Op::Bol:
                if (pos != 0)
                    return false;
                break;
            case Op::Eol:
                if (pos != len)
                    return false;
                break;
            case Op::Any:
            case Op::Char:
            case Op::Digit:
            case Op::Set:
                if (pos >= len || !Single(node, static_cast<unsigned char>(m_text[pos])))
                    return false;
                ++pos;
                break;
            case Op::WordStart:
                if (pos >= len || !IsWordChar(m_text[pos]) || (pos > 0 && IsWordChar(m_text[pos - 1])))
                    return false;
                break;
            case Op::WordEnd:
                if (pos == 0 || !IsWordChar(m_text[pos - 1]) || (pos < len && IsWordChar(m_text[pos])))
                    return false;
                break;
            case Op::Nothing:
            case Op::Back:
                break;
            case Op::Open:
            case Op::Close: {
                // The group edge is set before trying the rest and restored if that fails, so a
                // failed attempt leaves no half-set group.
                size_t& slot = node.op == Op::Open ? m_groups[node.group].start : m_groups[node.group].end;
                const size_t saved = slot;
                slot = pos;
                if (Run(node.next, pos, depth + 1))
                    return true;
                slot = saved;
                return false;
            }
            case Op::Branch:
                if (m_nodes[node.next].op != Op::Branch) {  // a single alternative: no choice
                    n = node.operand;
                    continue;
                }
                // Alternatives are tried in pattern order and the first full match wins, not the
                // longest: "a|ab" on "ab" matches "a".
                for (int b = n; b >= 0 && m_nodes[b].op == Op::Branch; b = m_nodes[b].next)
                    if (Run(m_nodes[b].operand, pos, depth + 1))
                        return true;
                return false;
            case Op::Star:
            case Op::Plus: {
                const Node& item = m_nodes[node.operand];
                size_t count = 0;
                // Counts the longest run of matching characters, then tries shorter runs. For
                // "a*a" on "aaa", 3 fails because no "a" follows, and 2 succeeds.
                while (pos + count < len && Single(item, static_cast<unsigned char>(m_text[pos + count])))
                    ++count;
                // The scan bypasses the loop's per-node Step, so it is charged here in one go.
                Step(count);
                const size_t least = node.op == Op::Plus ? 1 : 0;
                const Node* after = node.next >= 0 ? &m_nodes[node.next] : nullptr;
                // i runs from count down to least inclusive. The form "i-- > least" stops without
                // wrapping when least is 0.
                for (size_t i = count + 1; i-- > least;) {
                    // When the next node is a literal character, lengths it does not follow are
                    // skipped without recursing.
                    if (after && after->op == Op::Char &&
                        (pos + i >= len || static_cast<unsigned char>(m_text[pos + i]) != after->ch))
                        continue;
                    if (Run(node.next, pos + i, depth + 1))
                        return true;
                }
                return false;
            }
            }
            n = node.next;
        }
        return false;
    }

    const std::vector<Node>& m_nodes;
    std::string_view m_text;
    std::vector<CRegExpMatch::Group> m_groups;
    size_t m_nEnd = 0;
    uint64_t m_nSteps = 0;
};

// Start positions run from "from" through the text's end inclusive, so an empty match at the very
// end is found. The first start that matches wins, and only then is the subject copied so the
// group offsets index into it. On failure the match has empty groups and no subject.
bool CRegExp::Search(std::string_view text, CRegExpMatch& match, size_t from) const
{
    match.m_groups.assign(m_nGroups, CRegExpMatch::Group{});
    match.m_strSubject.clear();
    if (from > text.size())
        return false;
    Matcher matcher(m_nodes, text, m_nGroups);
    for (size_t start = from; start <= text.size(); ++start) {
        if (matcher.MatchAt(m_nStart, start)) {
            match.m_groups = matcher.Groups();
            match.m_strSubject.assign(text);
            return true;
        }
    }
    return false;
}

// Answers only whether a match exists; the groups are discarded.
bool CRegExp::Search(std::string_view text) const
{
    CRegExpMatch match;
    return Search(text, match);
}
