/*
 * Builds the escaped copy of a text one byte at a time: each of the five characters that markup
 * treats specially becomes its reference, and every other byte is appended unchanged.
 */
#include "ui/HTMLEscape.h"

std::string EscapeHTML(const std::string& strText)
{
    std::string strOut;
    // Leaves one extra byte for every eight, so a text of 80 bytes reserves 90, a guess at how
    // much the references will add.
    strOut.reserve(strText.size() + strText.size() / 8);
    for (char c : strText) {
        switch (c) {
        case '&':
            strOut += "&amp;";
            break;
        case '<':
            strOut += "&lt;";
            break;
        case '>':
            strOut += "&gt;";
            break;
        case '"':
            strOut += "&quot;";
            break;
        case '\'':
            strOut += "&#39;";
            break;
        default:
            strOut += c;
        }
    }
    return strOut;
}
