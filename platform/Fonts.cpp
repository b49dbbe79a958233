// Face lookup through fontconfig and text metrics through FreeType.
#include "platform/Fonts.h"

#include "platform/PathText.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace plat {
namespace {

std::mutex g_lock;  // guards the fontconfig configuration, the cache and the FreeType library

FcConfig* Config()
{
    // Created once, on first use, by a thread-safe static initialisation; a null result makes
    // FindFont fail and IsFaceProvided answer false, since both check it before matching.
    static FcConfig* config = FcInitLoadConfigAndFonts();
    return config;
}

// Asks fontconfig for the best scalable face and reports that face's own file, index, weight and
// slant rather than the ones requested. The caller's weight is clamped to the OpenType range
// 1..1000 and converted to fontconfig's scale.
bool Match(const std::string& faceName, int weight, bool italic, FontFace& out)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    if (!faceName.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
    // Added after the requested family, so it ranks below it and only wins when the name matches
    // nothing installed; with an empty name it is the only family.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Configuration substitution (aliases and rules) has to run before default substitution, and
    // both before FcFontMatch.
    FcConfigSubstitute(Config(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    bool found = false;
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(Config(), pattern, &result)) {
        FcChar8* file = nullptr;
        int index = 0, faceWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        // A match without a file name cannot be opened, so it leaves found false and FindFont
        // caches nothing for the key.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &faceWeight);
            FcPatternGetInteger(match, FC_SLANT, 0, &slant);
            out.path = reinterpret_cast<const char*>(file);
            out.index = index;
            // FC_WEIGHT_DEMIBOLD is fontconfig's value for OpenType 600, so a 600 face already
            // counts as bold.
            out.bold = faceWeight >= FC_WEIGHT_DEMIBOLD;
            out.italic = slant != FC_SLANT_ROMAN;
            found = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// The faces fontconfig usually stands in for a face of another system: a name asked for counts
// as provided when the face picked for it has one of these families.
struct FaceStandIn {
    const char* face;
    const char* family;
};
// Compared through FcStrCmpIgnoreCase, so the case of these names does not matter; one face name
// may list several families, and any of them counts.
constexpr FaceStandIn kFaceStandIns[] = {
    {"arial", "Liberation Sans"},
    {"arial", "Arimo"},
    {"helvetica", "Liberation Sans"},
    {"helvetica", "Arimo"},
    {"arial narrow", "Liberation Sans Narrow"},
    {"times new roman", "Liberation Serif"},
    {"times new roman", "Tinos"},
    {"times", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"courier new", "Cousine"},
    {"courier", "Liberation Mono"},
    {"tahoma", "DejaVu Sans"},
    {"verdana", "DejaVu Sans"},
    {"microsoft sans serif", "DejaVu Sans"},
    {"ms sans serif", "DejaVu Sans"},
    {"segoe ui", "DejaVu Sans"},
    {"georgia", "DejaVu Serif"},
    {"lucida console", "DejaVu Sans Mono"},
    {"consolas", "DejaVu Sans Mono"},
};

bool SameName(const std::string& a, const char* b)
{
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a.c_str()), reinterpret_cast<const FcChar8*>(b)) == 0;
}

// Whether a family of the face picked for the name is the name itself or its stand-in.
bool NamesFamily(const std::string& faceName, const char* family)
{
    // For example, "Arial" is provided by a family "ARIAL" directly and by "Liberation Sans"
    // through the table, but "Tahoma" is not provided by "Liberation Sans".
    if (SameName(faceName, family))
        return true;
    for (const FaceStandIn& standIn : kFaceStandIns)
        if (SameName(faceName, standIn.face) && SameName(family, standIn.family))
            return true;
    return false;
}

// Unlike Match, adds no sans-serif fallback, weight or slant, so the match reflects the name
// alone; every family value of the matched face is tried until one names the request.
bool MatchesFace(const std::string& faceName)
{
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(Config(), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    bool provided = false;
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(Config(), pattern, &result)) {
        FcChar8* family = nullptr;
        for (int i = 0; !provided && FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i)
            provided = NamesFamily(faceName, reinterpret_cast<const char*>(family));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return provided;
}

// Initialised once; a failed FT_Init_FreeType leaves it null for every later call, and
// GetFontMetrics then fails.
FT_Library Library()
{
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
    }();
    return library;
}

// Converts font units to pixels. With roundUp, ceil is applied after subtracting 1e-6, so a value
// that is whole but for floating error is not pushed up a pixel. Example: 1854 units at 16 px on a
// 2048 em give 14.48, which becomes 15 rounded up and 14 rounded to nearest.
int Scale(long units, int pixelHeight, int unitsPerEm, bool roundUp)
{
    const double v = static_cast<double>(units) * pixelHeight / unitsPerEm;
    return static_cast<int>(roundUp ? std::ceil(v - 1e-6) : std::lround(v));
}

}  // namespace

// The key folds the name's ASCII case, so "Arial" and "ARIAL" share an entry. The lock is held
// across the match, so each key is matched once. Failures are not cached and are tried again on
// the next call.
bool FindFont(const std::string& faceName, int weight, bool italic, FontFace& out)
{
    using Key = std::tuple<std::string, int, bool>;
    static std::map<Key, FontFace> cache;
    std::lock_guard<std::mutex> hold(g_lock);
    Key key{LowerAscii(faceName), weight, italic};
    auto it = cache.find(key);
    if (it == cache.end()) {
        FontFace face;
        if (!Config() || !Match(faceName, weight, italic, face))
            return false;
        it = cache.emplace(key, face).first;
    }
    out = it->second;
    return true;
}

// Unlike FindFont, caches false answers as well, so each name is asked of fontconfig at most once.
bool IsFaceProvided(const std::string& faceName)
{
    if (faceName.empty())
        return false;
    static std::map<std::string, bool> cache;
    const std::string key = LowerAscii(faceName);
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, Config() && MatchesFace(faceName)).first;
    return it->second;
}

bool GetFontMetrics(const FontFace& face, int pixelHeight, FontMetrics& out)
{
    // A zero or negative height would give meaningless scaled metrics.
    if (pixelHeight <= 0)
        return false;
    std::lock_guard<std::mutex> hold(g_lock);
    FT_Face ft = nullptr;
    // Each call opens the face file afresh; every path after a successful open ends in
    // FT_Done_Face.
    if (!Library() || FT_New_Face(Library(), face.path.c_str(), face.index, &ft) != 0)
        return false;
    // A zero em, as FreeType reports for faces without outlines, would divide by zero in Scale.
    const int em = ft->units_per_EM;
    if (em <= 0) {
        FT_Done_Face(ft);
        return false;
    }
    // A Windows text-metric record of a TrueType font takes its cell from the OS/2 table's
    // Windows ascent and descent, and its external leading from whatever part of the
    // horizontal header's line gap that cell does not already cover.
    long ascent = ft->ascender, descent = -ft->descender, leading = ft->height - ascent - descent;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    // FreeType marks a face without a real OS/2 table with version 0xFFFF; Windows ascent and
    // descent that are both zero are ignored, and the horizontal-header values stay in use.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
        if (hhea)
            leading = hhea->Line_Gap - ((ascent + descent) - (hhea->Ascender - hhea->Descender));
    }
    // The cell's ascent and descent round up, while leading and the underline round to nearest.
    out.ascent = Scale(ascent, pixelHeight, em, true);
    out.descent = Scale(descent, pixelHeight, em, true);
    out.externalLeading = std::max(0, Scale(leading, pixelHeight, em, false));
    // FreeType gives the underline's centre; the metric is its top edge.
    const long underlineTop = -ft->underline_position - ft->underline_thickness / 2;
    out.underlinePosition = std::max(1, Scale(underlineTop, pixelHeight, em, false));
    out.underlineThickness = std::max(1, Scale(ft->underline_thickness, pixelHeight, em, false));
    FT_Done_Face(ft);
    return true;
}

}  // namespace plat
