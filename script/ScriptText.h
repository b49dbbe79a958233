// printf-style formatting into a text of any length, for the engine's reports. Outside text
// (script text, names from files) goes in as an argument only, never as the format.
#pragma once
#include <cstdarg>
#include <string>

std::string FormatScriptText(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string FormatScriptTextV(const char* pszFormat, va_list args);
