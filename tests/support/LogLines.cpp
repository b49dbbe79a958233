/*
 * Matches each line against four tab-separated leading columns and keeps what follows them. The
 * file is read in binary mode, so the CR is stripped here on every system.
 */
#include "tests/support/LogLines.h"

#include <fstream>
#include <regex>

std::vector<std::string> ReadLogTexts(const std::string& path, std::vector<std::string>* malformed)
{
    static const std::regex columns(R"(\d\d-\d\d-\d{4}\t\d\d:\d\d:\d\d\t\d+\t\d+\t(.*))");
    std::vector<std::string> texts;
    std::ifstream log(path, std::ios::binary);
    for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        if (std::regex_match(line, match, columns)) {
            // Only the one tab after the fourth column is consumed, so a text that starts with
            // tabs keeps them.
            texts.push_back(match[1].str());
        } else {
            texts.push_back(line);
            if (malformed)
                malformed->push_back(line);
        }
    }
    return texts;
}
