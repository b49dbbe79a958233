/*
 * Expands quoted #include directives in script text by recursion, and maps a line of the result
 * back to its file and line. Expand loads each included file through the loader and puts its own
 * expanded, marker-wrapped text in place of the directive. It keeps a chain of the paths being
 * expanded for the cycle and depth checks, and leaves the first error in m_strError.
 * MapExpandedLine reads the marker lines that Expand writes, splitting lines at the same
 * terminators the engine uses.
 */
#include "script/IncludeExpander.h"

#include <algorithm>
#include <string_view>

#include "platform/PathText.h"
#include "script/ScriptText.h"

namespace {

constexpr std::string_view kDirective = "#include";
constexpr std::string_view kBeginMarker = "/*begincode:(";
constexpr std::string_view kEndMarker = "/*endcode";

// Excludes CR and LF, so the blanks tested never cross a line.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view TrimLeft(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// The lines of a script text as the engine counts them: ended by LF, CR LF, CR, U+2028 or U+2029.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t nStart = 0;
    for (size_t i = 0; i < text.size();) {
        size_t nTerminator = 0;
        if (text[i] == '\n')
            nTerminator = 1;
        else if (text[i] == '\r')
            nTerminator = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0)
            nTerminator = 3;
        if (nTerminator == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(nStart, i - nStart));
        i += nTerminator;
        nStart = i;
    }
    // The last piece is pushed even when empty, so "a\n" gives the two lines "a" and "".
    lines.push_back(text.substr(nStart));
    return lines;
}

}  // namespace

std::string IncludedPath(const std::string& strName, const std::string& strIncludingPath)
{
    return FolderOf(strIncludingPath) + NameOf(strName);
}

// The chain starts with the main file itself, so a file that includes itself fails as already
// being included.
bool CIncludeExpander::Expand(const std::string& strText, const std::string& strPath, std::string& strOut)
{
    m_strError.clear();
    std::vector<std::string> chain{strPath};
    return Expand(strText, strPath, chain, strOut);
}

bool CIncludeExpander::Expand(const std::string& strText, const std::string& strPath, std::vector<std::string>& chain,
                              std::string& strOut)
{
    // Each marker sits on its own CRLF line. The closing CRLF makes any text after a directive
    // start a new line after the end marker.
    std::string strWrapped = "/*begincode:(" + strPath + ")*/\r\n" + strText + "\r\n/*endcode:(" + strPath + ")*/\r\n";
    size_t nPos = 0;
    while ((nPos = strWrapped.find(kDirective, nPos)) != std::string::npos) {
        size_t nAfter = nPos + kDirective.size();
        size_t nLineStart = nPos;
        // Walks back to the start of the directive's line, because only blanks may come before
        // "#include" for it to count.
        while (nLineStart > 0 && strWrapped[nLineStart - 1] != '\r' && strWrapped[nLineStart - 1] != '\n')
            --nLineStart;
        bool bDirective = std::all_of(strWrapped.begin() + static_cast<long>(nLineStart),
                                      strWrapped.begin() + static_cast<long>(nPos), IsBlank);
        size_t nQuote = nAfter;
        while (nQuote < strWrapped.size() && IsBlank(strWrapped[nQuote]))
            ++nQuote;
        if (!bDirective || nQuote >= strWrapped.size() || strWrapped[nQuote] != '"') {
            nPos = nAfter;  // left for the compiler to reject
            continue;
        }
        // The name ends at the closing quote or at the line's end, whichever comes first. A name
        // cut off by a line break fails just below.
        size_t nClose = strWrapped.find_first_of("\"\r\n", nQuote + 1);
        if (nClose == std::string::npos)
            nClose = strWrapped.size();
        std::string strName = strWrapped.substr(nQuote + 1, nClose - nQuote - 1);
        std::replace(strName.begin(), strName.end(), '\\', '/');
        std::string strIncludedPath = IncludedPath(strName, strPath);
        std::string strIncluded;
        if (nClose == strWrapped.size() || strWrapped[nClose] != '"') {  // no closing quote
            m_strError =
                FormatScriptText("Failed to find include file '%s' included in '%s'", strName.c_str(), strPath.c_str());
            return false;
        }
        // Only paths on the current chain block an include, because each path is popped after its
        // expansion. a.js may include b.js twice, but b.js including a.js fails.
        if (std::find(chain.begin(), chain.end(), strIncludedPath) != chain.end()) {
            m_strError = FormatScriptText("Include file '%s' included in '%s' is already being included",
                                          strName.c_str(), strPath.c_str());
            return false;
        }
        // The chain holds the main file plus one path per open level. Within a file 16 levels down
        // it has 17 entries, so an include at level 17 fails.
        if (chain.size() > kMaxDepth) {
            m_strError = FormatScriptText("Include file '%s' included in '%s' is nested more than %d levels deep",
                                          strName.c_str(), strPath.c_str(), static_cast<int>(kMaxDepth));
            return false;
        }
        if (!m_loader || !m_loader(strName, strPath, strIncluded)) {
            m_strError =
                FormatScriptText("Failed to find include file '%s' included in '%s'", strName.c_str(), strPath.c_str());
            return false;
        }
        chain.push_back(strIncludedPath);
        std::string strExpanded;
        bool bExpanded = Expand(strIncluded, strIncludedPath, chain, strExpanded);
        chain.pop_back();
        if (!bExpanded)
            return false;
        // Replaces only the text from "#include" through the closing quote. Blanks before it stay
        // in front of the begin marker, which is why MapExpandedLine trims lines. Text after it
        // follows the included text's final CRLF.
        strWrapped.replace(nPos, nClose + 1 - nPos, strExpanded);
        // Skips the spliced text, whose directives the recursive call already expanded.
        nPos += strExpanded.size();
    }
    strOut = std::move(strWrapped);
    return true;
}

// Walking upwards from the line, the nearest begin marker that is not closed again names the
// file, and every line in between that belongs to that file itself (not to a file it included)
// counts.
void MapExpandedLine(const std::string& strExpanded, int nLineOffset, long nIndex, std::string& strFile, int& nLine,
                     std::string& strLineText)
{
    std::vector<std::string_view> lines = SplitLines(strExpanded);
    if (nIndex < 0 || nIndex >= static_cast<long>(lines.size())) {
        strFile.clear();
        nLine = static_cast<int>(nIndex - nLineOffset + 1);
        return;
    }
    strLineText = std::string(lines[static_cast<size_t>(nIndex)]);
    int nDepth = 0;
    // The count starts at the offset and the final subtraction removes it again, so within the
    // text nLineOffset does not change nLine.
    long nCount = nLineOffset;
    // Example: a.js is "x", a directive for b.js, then "z". After expansion, "z" follows b's end
    // marker and the empty remainder of the directive's line. Walking up from "z": the empty line
    // counts 1, the end marker raises the depth, b's line is skipped, b's begin marker lowers the
    // depth, "x" counts 2, and a.js's marker stops the walk, giving nLine 3.
    for (long k = nIndex - 1; k >= 0; --k) {
        std::string_view line = TrimLeft(lines[static_cast<size_t>(k)]);
        if (line.starts_with(kEndMarker)) {
            ++nDepth;
        } else if (line.starts_with(kBeginMarker)) {
            if (nDepth > 0) {
                --nDepth;
                continue;
            }
            line.remove_prefix(kBeginMarker.size());
            size_t nClose = line.rfind(")*/");
            strFile = std::string(line.substr(0, nClose == std::string_view::npos ? line.size() : nClose));
            break;
        } else if (nDepth == 0) {
            ++nCount;
        }
    }
    nLine = static_cast<int>(nCount - nLineOffset + 1);
}
