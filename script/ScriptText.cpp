/*
 * Formats printf-style text by measuring it first, then writing into a string of exactly that
 * length.
 */
#include "script/ScriptText.h"

#include <cstdio>

std::string FormatScriptTextV(const char* pszFormat, va_list args)
{
    va_list copy;
    // The measuring pass reads a copy, which leaves args unread for the writing pass.
    va_copy(copy, args);
    int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    if (nLength <= 0)
        return {};
    std::string strText(static_cast<size_t>(nLength), '\0');
    std::vsnprintf(strText.data(), strText.size() + 1, pszFormat, args);
    return strText;
}

std::string FormatScriptText(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    std::string strText = FormatScriptTextV(pszFormat, args);
    va_end(args);
    return strText;
}
