// The #include directives of theme scripts, and the way back from a line of the expanded text to
// the file and line it came from, for error reports. Plain text work: no script engine needed.
//
// A directive is a line whose first non-blank text is #include followed by a quoted name, whose
// backslashes count as slashes. Expansion wraps each file's text in marker comments that name
// the file ("/*begincode:(path)*/" and "/*endcode:(path)*/", each on a line of its own) and puts
// the expanded text of an include where its directive stood; MapExpandedLine reads the markers.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The path that an include name stands for, as markers and the cycle check know it: the name's
// last component in the including file's folder ("dir/b.js" from "/t/a.js" is "/t/b.js").
std::string IncludedPath(const std::string& strName, const std::string& strIncludingPath);

class CIncludeExpander {
public:
    // Reads the text of an include, given its name as written (backslashes made slashes) and
    // the path of the file that includes it; false when there is no such file.
    using Loader =
        std::function<bool(const std::string& strName, const std::string& strIncludingPath, std::string& strText)>;

    // Includes nest at most this deep below the main file.
    static constexpr size_t kMaxDepth = 16;

    explicit CIncludeExpander(Loader loader) : m_loader(std::move(loader)) {}

    // The text of the file at strPath with every include replaced by its own expanded text.
    // False at the first include that cannot be expanded (not found, a name without its closing
    // quote, an include of a file already being included, too deep); GetError tells which.
    // A "#include" that is not a directive is left for the compiler to reject.
    bool Expand(const std::string& strText, const std::string& strPath, std::string& strOut);
    const std::string& GetError() const { return m_strError; }

private:
    bool Expand(const std::string& strText, const std::string& strPath, std::vector<std::string>& chain,
                std::string& strOut);

    Loader m_loader;
    std::string m_strError;
};

// Finds the file and the line within it of line nIndex (from 0) of an expanded text, with the
// lines ended as the script engine ends them (LF, CR LF, CR, U+2028, U+2029). Within the text:
// strLineText becomes that line, strFile the file of the nearest marker above it that is still
// open (unchanged when there is none) and nLine its line in that file, counting only that file's
// own lines. Outside the text: strFile is cleared, nLine is nIndex - nLineOffset + 1 (the line
// the engine was told of) and strLineText is left as it is.
void MapExpandedLine(const std::string& strExpanded, int nLineOffset, long nIndex, std::string& strFile, int& nLine,
                     std::string& strLineText);
