// Path and text helpers shared by every floor: the parts of a "/"-separated path, trimming white
// space, and ASCII case folding (keys, file names, tags and extensions compare without regard to
// ASCII case). Pure string code: nothing here touches the file system.
#pragma once
#include <string>
#include <string_view>

// The folder part of a path: everything up to and including its last "/". A bare name has no
// folder part, so the answer is empty, which read as a folder is the current one; for every path
// FolderOf(path) + NameOf(path) == path.
std::string FolderOf(std::string_view path);
// The name part of a path: everything after its last "/" (the whole path when it has none, empty
// when it ends in "/").
std::string NameOf(std::string_view path);
// The extension of the name part, without its full stop: the text after the last "." of the name
// ("" when the name has none, "gz" for "a.tar.gz", "" for "a.d/b").
std::string ExtensionOf(std::string_view path);
// A folder text that ends in "/": one is added unless the text ends in one already. An empty text
// stays empty: like FolderOf's answer for a bare name, it is the current folder.
std::string WithSlash(std::string folder);

// The text without the ASCII white space (space, tab, CR, LF, VT, FF) at either end.
std::string Trim(std::string_view text);

constexpr char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
constexpr unsigned char AsciiUpper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
// The text with A-Z made a-z, or a-z made A-Z; every other byte stays as it is.
std::string LowerAscii(std::string text);
std::string UpperAscii(std::string text);

// Equal without regard to ASCII case.
constexpr bool NamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(static_cast<unsigned char>(a[i])) != AsciiUpper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
// Orders as a byte-wise comparison does after lowering ASCII letters: -1, 0 or 1, a prefix first.
int CompareFolded(std::string_view a, std::string_view b);
bool StartsWithFolded(std::string_view text, std::string_view start);
bool EndsWithFolded(std::string_view text, std::string_view end);
// Whether the text holds a C0 control character or DEL.
bool HasControlCharacter(std::string_view text);
