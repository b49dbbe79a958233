// qvl scheme --theme DIR [--verbose] colour|font|metric|image CLASS-PATH ID-PATH KEY: what the
// scheme of a theme answers a section at those paths, for scheme authors and tests.
#include "foundation/DeploymentKeys.h"
#include "script/theme/FileSource.h"
#include "tools/qvl/Command.h"
#include "ui/SchemeManager.h"

#include <cstdio>
#include <string>

namespace {

// Looks the "scheme" command up by name so the usage text is the registered one.
int Usage()
{
    return qvl::UsageError(*qvl::FindCommand("scheme"));
}

// A theme folder or archive, as the program opens themes; a scheme folder of its own will do.
bool OpenTheme(const std::string& path, CFileSourcePtr& package)
{
    // Tries the path as given first, then with ".qvltheme" appended, so "DIR" also finds
    // "DIR.qvltheme"; the first that opens fills package.
    return OpenFileSource(path, package, true, kThemeArchiveKey) ||
           OpenFileSource(path + ".qvltheme", package, true, kThemeArchiveKey);
}

std::string ColourText(uint32_t colour)
{
    // Red is the lowest byte and alpha the highest, so 0x800000FF prints as "255,0,0,128".
    return std::to_string(colour & 0xFF) + "," + std::to_string(colour >> 8 & 0xFF) + "," +
           std::to_string(colour >> 16 & 0xFF) + "," + std::to_string(colour >> 24 & 0xFF);
}

std::string FontText(const SchemeFont& font)
{
    // Face, size and weight always appear, then " underline" before " italic" when set, e.g.
    // "DejaVu Sans 10 700 italic".
    std::string text =
        std::string(font.szFaceName) + " " + std::to_string(font.nSize) + " " + std::to_string(font.nWeight);
    if (font.bUnderline)
        text += " underline";
    if (font.bItalic)
        text += " italic";
    return text;
}

// Lists the tried keys comma-separated in lookup order; when no key answered, fallBack is the
// caller's wording of the default that was returned instead.
void PrintTrace(const SchemeLookupTrace& trace, const std::string& fallBack)
{
    std::string tried;
    for (const std::string& key : trace.tried)
        tried += (tried.empty() ? "" : ", ") + key;
    std::printf("tried: %s\n", tried.c_str());
    if (trace.answeredBy.empty())
        std::printf("answered by: no key, %s\n", fallBack.c_str());
    else
        std::printf("answered by: %s%s\n", trace.answeredBy.c_str(),
                    trace.bCached ? " (kept under the whole key for the next lookup)" : "");
}

int Run(const qvl::Arguments& args)
{
    std::string theme;
    bool verbose = false;
    qvl::Arguments rest;
    // Options may stand anywhere among the words; everything else is kept in order as kind, class
    // path, id path and key.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--theme" && i + 1 < args.size())
            theme = args[++i];
        else if (args[i] == "--verbose")
            verbose = true;
        else
            rest.push_back(args[i]);
    }
    if (theme.empty() || rest.size() != 4)
        return Usage();
    const std::string& kind = rest[0];
    const std::string& classPath = rest[1];
    const std::string& idPath = rest[2];
    const std::string& key = rest[3];
    // "color" is accepted as another spelling of "colour" and ends in the final else branch below.
    if (kind != "colour" && kind != "color" && kind != "font" && kind != "metric" && kind != "image")
        return Usage();

    CFileSourcePtr package;
    if (!OpenTheme(theme, package)) {
        std::fprintf(stderr, "qvl: there is no theme at %s\n", theme.c_str());
        return qvl::kExitFailure;
    }
    CSchemeManager& scheme = CSchemeManager::Instance();
    // A failed load is reported but the lookup still runs, so an answer is printed either way and
    // only the exit status at the end shows the failure.
    const bool loaded = scheme.LoadScheme(package);
    if (!loaded)
        std::fprintf(stderr,
                     "qvl: the scheme of %s does not load (no scheme.xml, a parse error, or no colour, "
                     "font or metric); the answer is the defaults' and what could be read\n",
                     theme.c_str());

    SchemeLookupTrace trace;
    std::string answer;
    if (kind == "font") {
        answer = FontText(scheme.LookupFont(classPath, idPath, key, &trace));
        if (verbose)
            PrintTrace(trace, "the fall-back font");
    } else if (kind == "metric") {
        int32_t value = 0;
        // A metric that no key answers prints as 0.
        if (!scheme.LookupMetric(classPath, idPath, key, value, &trace))
            value = 0;
        answer = std::to_string(value);
        if (verbose)
            PrintTrace(trace, "0");
    } else if (kind == "image") {
        const CImagePtr image = scheme.LookupImage(classPath, idPath, key, &trace);
        answer = image ? std::to_string(image->GetSize().cx) + "x" + std::to_string(image->GetSize().cy) : "none";
        if (verbose)
            PrintTrace(trace, "no image");
    } else {
        uint32_t colour = 0;
        // The --verbose fall-back text differs by key: a non-empty key is described as answered by
        // red kept under ID-PATH.KEY, an empty key as no colour.
        scheme.LookupColour(classPath, idPath, key, colour, &trace);
        answer = ColourText(colour);
        if (verbose)
            PrintTrace(trace, key.empty() ? "no colour" : "red, kept under " + idPath + "." + key);
    }
    std::printf("%s\n", answer.c_str());
    return loaded ? qvl::kExitOk : qvl::kExitFailure;
}

// The help text promises that the answer is the last line, so the verbose trace from PrintTrace is
// always printed before it.
const qvl::Command kCommand{
    "scheme", "--theme DIR [--verbose] colour|font|metric|image CLASS-PATH ID-PATH KEY",
    "prints what a theme's scheme answers a section at a class path and id path for a key",
    "Loads the scheme.xml of the theme (a folder or archive) as the program does and looks the\n"
    "key up as a section with those paths would. The last line is the answer alone: a colour\n"
    "as \"r,g,b,a\" in decimal, a font as \"face size weight [underline] [italic]\", a metric as\n"
    "a number, an image as \"WIDTHxHEIGHT\" (\"none\" when there is none). With --verbose the\n"
    "lines before it list the keys tried, in order, and the one that answered. Paths and key\n"
    "may be \"\". Exits 1 when the scheme does not load.",
    Run};
const qvl::CommandRegistration kRegistration(kCommand);

}  // namespace
