// The kernel and distribution texts.
#include "platform/SystemVersion.h"

#include <fstream>
#include <map>
#include <sys/utsname.h>

namespace plat {

namespace {

// A value of the os-release format: shell-like, optionally quoted, with backslash escapes of
// $, ", \ and ` inside double quotes.
std::string UnquoteValue(const std::string& raw)
{
    // Unquoted or unbalanced values come back as they are: 'x' gives x, "x gives "x.
    if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') || raw.back() != raw.front())
        return raw;
    const char quote = raw.front();
    std::string value;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        // Inside double quotes a backslash is dropped and the next character kept, so "a\"b" gives
        // a"b; a backslash just before the closing quote is kept.
        if (quote == '"' && raw[i] == '\\' && i + 2 < raw.size())
            ++i;
        value += raw[i];
    }
    return value;
}

std::map<std::string, std::string> ReadOsRelease(const std::string& path)
{
    std::map<std::string, std::string> values;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        // Removes the carriage return of a CRLF line, so values keep no trailing \r.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        // Comments, lines without "=" and lines with an empty key are skipped.
        if (line.empty() || line[0] == '#' || equals == std::string::npos || equals == 0)
            continue;
        // A key that appears again replaces its earlier value.
        values[line.substr(0, equals)] = UnquoteValue(line.substr(equals + 1));
    }
    return values;
}

}  // namespace

std::string DistributionName(const std::string& osReleasePath)
{
    std::map<std::string, std::string> values;
    if (!osReleasePath.empty()) {
        values = ReadOsRelease(osReleasePath);
    } else {
        values = ReadOsRelease("/etc/os-release");
        // /usr/lib/os-release is read only when /etc/os-release gives no values at all.
        if (values.empty())
            values = ReadOsRelease("/usr/lib/os-release");
    }
    if (!values["PRETTY_NAME"].empty())
        return values["PRETTY_NAME"];
    std::string name = values["NAME"];
    const std::string version = values["VERSION"];
    // NAME="Foo" and VERSION="2" give "Foo 2"; with only VERSION the result is "2".
    if (!version.empty())
        name += name.empty() ? version : " " + version;
    return name;
}

std::string SystemVersionText()
{
    std::string text;
    struct utsname names {};
    // When uname fails, the text begins with "Linux" alone.
    if (uname(&names) == 0)
        text = std::string(names.sysname) + " " + names.release + " (" + names.version + ") " + names.machine;
    else
        text = "Linux";
    const std::string distribution = DistributionName();
    if (!distribution.empty())
        text += "; " + distribution;
    return text;
}

}  // namespace plat
