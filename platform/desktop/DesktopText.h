// Texts handed to the desktop toolkit: always valid UTF-8, and cut where a character starts
// when a field has a length limit.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

class QString;

namespace plat::desktop {

// The text with every malformed UTF-8 sequence (a stray continuation byte, a cut sequence, an
// overlong form, a surrogate, a code point above U+10FFFF) replaced by U+FFFD, one for each
// byte that starts no well-formed character.
std::string MakeValidUtf8(std::string_view text);

// At most maxBytes bytes of the text, cut before the character that does not fit whole.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// The text as Qt's string, made valid first (and cut to maxBytes when one is given).
QString ToQString(std::string_view text, size_t maxBytes = std::string::npos);

}  // namespace plat::desktop
