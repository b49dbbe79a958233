/*
 * Parses a program's argument list into a map from upper-cased names to every value given for each
 * name. Each argument is a name, optionally followed by `=` and a value, either side optionally in
 * double quotes. Lookups upper-case the name the same way, so names match in any case.
 */
#include "script/CommandLineArguments.h"

#include "platform/PathText.h"

namespace {

std::string Unquote(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

void CCommandLineArguments::Parse(const std::vector<std::string>& arguments)
{
    // Starts at 1, skipping the program path in element 0.
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string token = arguments[i];
        // Only one leading mark is removed: "--x" becomes the name "-x".
        if (!token.empty() && (token[0] == '-' || token[0] == '/'))
            token.erase(0, 1);
        size_t split = std::string::npos;
        bool quoted = false;
        // The first `=` outside quotes splits. Example: /"a=b"=c gives the name a=b and the value
        // c.
        for (size_t c = 0; c < token.size() && split == std::string::npos; ++c) {
            if (token[c] == '"')
                quoted = !quoted;
            else if (token[c] == '=' && !quoted)
                split = c;
        }
        const std::string name = Unquote(token.substr(0, split));
        const std::string value = split == std::string::npos ? std::string() : Unquote(token.substr(split + 1));
        // A repeated name appends; a name with no `=` records an empty value.
        m_mapValues[Key(name)].push_back(value);
    }
}

bool CCommandLineArguments::Exists(const std::string& name) const
{
    return m_mapValues.count(Key(name)) != 0;
}

std::string CCommandLineArguments::GetValue(const std::string& name) const
{
    const auto it = m_mapValues.find(Key(name));
    // Only the first value of a repeated name is returned; an absent name gives empty text.
    return it == m_mapValues.end() ? std::string() : it->second.front();
}

std::string CCommandLineArguments::Key(const std::string& name)
{
    return UpperAscii(name);
}
