// Reads a log of the program or the upgrader as the tests look at it: the text of each line,
// after its date, time, process and thread columns and without its CR LF line end.
#pragma once
#include <string>
#include <vector>

// A line without the columns (a continuation of a text that held a line break) is kept whole,
// and also added to malformed when that is given.
std::vector<std::string> ReadLogTexts(const std::string& path, std::vector<std::string>* malformed = nullptr);
