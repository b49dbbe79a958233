/*
 * Gives the foundation exceptions their texts. A code indexes a fixed table, and the classes that
 * carry a text of their own fall back to that table while their text is empty. FormatLastError
 * turns a system error number into the text that a CLastErrorException carries.
 */
#include "foundation/Exceptions.h"

#include "platform/Error.h"
#include "platform/PathText.h"

#include <iterator>

namespace {

// Shared by every exception class that has a text of its own. The pointer stays valid as long as
// strText does, or for good when it points into the static table.
const char* TextOr(const std::string& strText, int nCode)
{
    return strText.empty() ? CBaseException::GetCodeText(nCode) : strText.c_str();
}

}  // namespace

void CBaseException::Delete()
{
    delete this;
}

const char* CBaseException::GetText() const
{
    return GetCodeText(m_nCode);
}

const char* CBaseException::GetCodeText(int nCode)
{
    static const char* const kTexts[] = {
        "Out of memory",  // 0
        "Open failed",  // 1
        "IO failure",  // 2
        "Data format error",  // 3
        "Unknown error",  // 4
        "Unknown error",  // 5
        "Connection failure",  // 6
        "Request Failure",  // 7
        "Unknown user identification code",  // 8
        "Internal Error",  // 9
        "Initialisation Failure",  // 10
        "Invalid function call",  // 11
        "Operation Cancelled",  // 12
        "Data access error",  // 13
        "Not found",  // 14
    };
    // Codes outside the table, negative ones included, get the same text as 4 and 5: both 15 and
    // -1 give "Unknown error".
    if (nCode < 0 || nCode >= static_cast<int>(std::size(kTexts)))
        return "Unknown error";
    return kTexts[nCode];
}

const char* CExtraInfoException::GetText() const
{
    return TextOr(m_strText, m_nCode);
}
const char* CFileStoreException::GetText() const
{
    return TextOr(m_strText, m_nCode);
}
const char* CFileStoreLockedException::GetText() const
{
    return TextOr(m_strText, m_nCode);
}
const char* CCompressedFileException::GetText() const
{
    return TextOr(m_strText, m_nCode);
}

CLastErrorException::CLastErrorException(int nCode, int nSystemError)
    : CExtraInfoException(nCode, FormatLastError(nSystemError))
{}

std::string FormatLastError(int nSystemError)
{
    if (nSystemError == 0)
        nSystemError = plat::GetLastError();
    std::string strMessage = plat::SystemErrorMessage(nSystemError);
    // A message that is only white space counts as no message.
    if (Trim(strMessage).empty())
        return "Unknown error";
    return Trim("(" + std::to_string(nSystemError) + ") " + strMessage);
}
