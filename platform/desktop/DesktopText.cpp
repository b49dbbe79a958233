// UTF-8 checks for the texts the desktop toolkit shows.
#include "platform/desktop/DesktopText.h"

#include <QString>

#include <cstdint>

namespace plat::desktop {

namespace {

// The length of the well-formed character at text[i], or 0 when none starts there.
size_t CharacterLength(std::string_view text, size_t i)
{
    // The lead byte's high bits give the count of continuation bytes. For C3 A9, lead & 0xE0 is
    // 0xC0, so extra is 1 and cp starts at 3. Then cp = (3 << 6) | 0x29 = 0xE9, which is at least
    // 0x80, so the length is 2.
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t extra;
    uint32_t cp, minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // At least extra bytes must follow position i. For example, E2 82 at the end of the text has
    // extra 2 but only 2 bytes from i, so it returns 0.
    if (extra >= text.size() - i)
        return 0;
    for (size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // minimum rejects overlong forms. C0 80 gives cp 0, below 0x80, so it returns 0.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

}  // namespace

std::string MakeValidUtf8(std::string_view text)
{
    std::string valid;
    valid.reserve(text.size());
    // After a replacement, the next byte is tried as a lead on its own. A cut E2 82 at the end
    // therefore becomes two U+FFFD.
    for (size_t i = 0; i < text.size();) {
        if (const size_t length = CharacterLength(text, i)) {
            valid.append(text.substr(i, length));
            i += length;
        } else {
            valid += "\xEF\xBF\xBD";  // U+FFFD for the byte, then go on with the next one
            ++i;
        }
    }
    return valid;
}

std::string CutUtf8(std::string_view text, size_t maxBytes)
{
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharacterLength(text, i);
        // A malformed byte advances by one, so the loop always moves on.
        const size_t step = length ? length : 1;
        // For "aé" (61 C3 A9) with maxBytes 2, the 'a' fits and end becomes 1. At i 1 the step is
        // 2, and 1 + 2 > 2 stops the loop, giving "a".
        if (i + step > maxBytes)
            break;
        i += step;
        end = i;
    }
    return std::string(text.substr(0, end));
}

QString ToQString(std::string_view text, size_t maxBytes)
{
    std::string valid = MakeValidUtf8(text);
    // The cut is done after validation, so every U+FFFD counts as three bytes toward maxBytes and
    // only whole characters are cut.
    if (maxBytes != std::string::npos)
        valid = CutUtf8(valid, maxBytes);
    return QString::fromUtf8(valid.data(), static_cast<qsizetype>(valid.size()));
}

}  // namespace plat::desktop
