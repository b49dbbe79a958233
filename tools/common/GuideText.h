// Texts from listings guides made fit to store and to parse: valid UTF-8 with no control
// characters, and a byte stream repaired on its way to the XML parser so that a stray byte in a
// guide spoils one character, not the whole guide.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace guidetext {

// The text as one line: bytes of no well-formed UTF-8 sequence (and the non-characters U+FFFE
// and U+FFFF) become U+FFFD, control characters (line breaks and tabs among them) become
// blanks, runs of blanks become one, blanks at both ends go; then it is cut to at most
// nMaxBytes without splitting a character.
std::string Clean(std::string_view text, size_t nMaxBytes);

// The length of the longest start of a well-formed UTF-8 text that fits nMaxBytes and ends on a
// character boundary.
size_t CutPoint(std::string_view text, size_t nMaxBytes);

// A UTF-8 byte stream in pieces, repaired for an XML parser: every byte of no well-formed
// sequence, and U+FFFE and U+FFFF, become U+FFFD; control characters other than tab, line
// feed and carriage return become blanks. A sequence split between two pieces is kept whole.
class CUtf8Repair {
public:
    // Appends the repaired form of the piece to out, holding back an unfinished sequence.
    void Feed(const char* data, size_t length, std::string& out);
    // The end of the stream: a sequence still held back is a bad one.
    void Finish(std::string& out);
    // How many replacements were made so far.
    size_t Repairs() const { return m_nRepairs; }

private:
    std::string m_strCarry;
    size_t m_nRepairs = 0;
};

}  // namespace guidetext
