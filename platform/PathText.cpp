// Path and text helpers.
#include "platform/PathText.h"

#include <algorithm>

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

}  // namespace

// The slash stays with the folder part, so "a/b/c" gives "a/b/" and NameOf gives "c", which joined
// rebuild the path; "c" alone gives "".
std::string FolderOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string NameOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtensionOf(std::string_view path)
{
    // Only the name part is searched, so a dot in a folder never counts: "a.d/b" gives "", "a."
    // gives "" and ".profile" gives "profile".
    const std::string name = NameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kWhiteSpace);
    // last is looked for only once first exists, so last >= first and the length is at least 1: "
    // ab " has first 2 and last 3, giving "ab".
    return std::string(text.substr(first, last - first + 1));
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        c = AsciiLower(c);
    return text;
}

std::string UpperAscii(std::string text)
{
    for (char& c : text)
        c = char(AsciiUpper(static_cast<unsigned char>(c)));
    return text;
}

int CompareFolded(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Letters are lowered rather than raised, which orders them against the bytes between 'Z'
        // and 'a': "_" (0x5F) sorts before "A", which compares as 0x61.
        const unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // Equal over the shorter length: the shorter text comes first, so "ab" is before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithFolded(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && NamesEqual(text.substr(0, start.size()), start);
}

bool EndsWithFolded(std::string_view text, std::string_view end)
{
    // The size check comes first because text.size() - end.size() would otherwise wrap round and
    // substr would throw.
    return text.size() >= end.size() && NamesEqual(text.substr(text.size() - end.size()), end);
}

bool HasControlCharacter(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}
