// Schemes: the skin of the interface. A scheme is the "scheme.xml" of the theme package, a set of
// named colours, fonts, metrics and images; sections look their looks up by key and the scheme
// answers with the entry that best fits the section's class path, then its id path.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawing/SchemeFont.h"
#include "foundation/KRXML.h"
#include "foundation/NameHash.h"
#include "images/Image.h"
#include "script/theme/FileSource.h"

// Colour values: red in the lowest byte, then green, blue and alpha (0 opaque).
inline constexpr uint32_t kSchemeRed = 0x000000FF;

// Anything that looks its looks up in the scheme by its place in the section tree: a section
// gives its class path and id path (dotted, outermost first) and gets the shorthands below.
class CSchemeClient {
public:
    virtual ~CSchemeClient() = default;

    // Dotted paths such as "popup-message.banner"; not const so a section may cache them.
    virtual std::string GetClassPath() = 0;
    virtual std::string GetIdPath() = 0;

    // Red when the key is unknown.
    uint32_t GetSchemeColour(std::string_view key) const;
    // The conspicuous fall-back font when the key is unknown.
    SchemeFont GetSchemeFont(std::string_view key) const;
    // 0 when the key is unknown.
    int32_t GetSchemeMetric(std::string_view key) const;
    // Null when the key is unknown.
    CImagePtr GetSchemeImage(std::string_view key) const;
};

// What a lookup found: the entry that answered it and how. For scheme authors (qvl scheme).
struct SchemeLookupTrace {
    std::vector<std::string> tried;  // every key looked at, in order
    std::string answeredBy;  // the key whose entry answered; empty when none did
    bool bCached = false;  // the answer was stored under the composed key
    bool bKnownMiss = false;  // a walk stopped at its composed key, known to find nothing after it
};

// The process-wide scheme: loaded on the interface thread when a theme loads, read there.
class CSchemeManager {
public:
    static CSchemeManager& Instance();

    // Replaces colours, fonts and metrics with those of the package's "scheme.xml"; images and
    // info entries of earlier schemes stay unless redefined. True when the scheme defined at
    // least one colour, one font and one metric.
    bool LoadScheme(CFileSourcePtr package);
    bool IsLoaded() const { return m_bLoaded; }

    // Lookups by class path, id path and key (the key may be empty): the class path's composed
    // key, then its shorter suffixes, then the same with the id path. A colour key found nowhere
    // answers red, which is then kept under the id path's key; a font found nowhere the
    // fall-back font; a metric found nowhere 0 and false; an image found nowhere null.
    bool LookupColour(std::string_view classPath, std::string_view idPath, std::string_view key, uint32_t& out,
                      SchemeLookupTrace* pTrace = nullptr);
    SchemeFont LookupFont(std::string_view classPath, std::string_view idPath, std::string_view key,
                          SchemeLookupTrace* pTrace = nullptr);
    bool LookupMetric(std::string_view classPath, std::string_view idPath, std::string_view key, int32_t& out,
                      SchemeLookupTrace* pTrace = nullptr);
    CImagePtr LookupImage(std::string_view classPath, std::string_view idPath, std::string_view key,
                          SchemeLookupTrace* pTrace = nullptr);
    // The same walks for keys that come from outside the theme (markup): nothing is stored,
    // neither a suffix's answer nor the red of a miss, so such keys can never grow the tables.
    bool PeekColour(std::string_view classPath, std::string_view idPath, std::string_view key, uint32_t& out);
    bool PeekFont(std::string_view classPath, std::string_view idPath, std::string_view key, SchemeFont& out);

    // Lookups remember the composed keys whose walk found nothing, until the table changes, so
    // that a key the scheme lacks costs one search (on by default; off to compare with).
    void KeepMisses(bool bKeep) { m_bKeepMisses = bKeep; }

    // The font a key cannot be resolved to: face "tahoma", 13 points, bold, underlined, italic.
    static SchemeFont FallbackFont();

    // The info entries of the schemes loaded ("" for a name never given).
    std::string GetInfo(std::string_view name) const;
    const std::string& GetBaseFontName() const { return m_strBaseFontName; }
    int32_t GetBaseFontSize() const { return m_nBaseFontSize; }
    int32_t GetBaseFontWeight() const { return m_nBaseFontWeight; }
    int32_t GetVersion() const { return m_nVersion; }
    int32_t GetWantDebug() const { return m_nWantDebug; }

    // Metrics are kept within this range, so a border, padding or margin of a scheme can never
    // ask for more than a window's worth of pixels; font sizes within 1 to 200 points.
    static constexpr int32_t kMinMetric = -4096;
    static constexpr int32_t kMaxMetric = 4096;
    static constexpr int32_t kMinFontSize = 1;
    static constexpr int32_t kMaxFontSize = 200;

private:
    CSchemeManager() = default;

    template <typename T>
    using Table = std::unordered_map<std::string, T, NameHashFn, NameEqualFn>;
    // The misses are kept by the exact text of their whole keys: a key spelt in another case
    // has an entry of its own, with the same answer, and the standard hash of long keys that
    // share their endings is far cheaper than NameHash's, which keeps only the last 32 letters.
    using MissTable = std::unordered_map<std::string, size_t>;

    // A "sameas" waiting for the second half of the load.
    struct Reference {
        std::string target;
        std::string key;
        int32_t nPercent = 0;
    };
    struct FontHeight {
        std::string key;
        std::string fontKey;
        int32_t nAdjust = 0;
        bool bAdjust = false;
    };

    void Reset();
    void ReadRoot(const KRXML::CElement& root);
    void ReadElements(const KRXML::CElement& parent, const std::string& prefix);
    void ReadEntry(const KRXML::CElement& child, const std::string& prefix);
    void ResolveColourReferences();
    void ResolveFontHeights();
    void ResolveMetricReferences();
    // A picture file of the package being loaded, decoded once per load; null when it cannot
    // be read or decoded.
    CImagePtr LoadPackageImage(const std::string& file);
    // The face to use for a "face" attribute: itself when the system provides it, otherwise
    // the base font name.
    std::string UsableFace(const std::string& face) const;

    // The shared walk of a lookup: the entry that answers, or null; stores a suffix's answer
    // under the composed key when bCache, and the composed keys whose walk found nothing in
    // pMisses when given.
    template <typename T>
    const T* Find(Table<T>& table, MissTable* pMisses, std::string_view classPath, std::string_view idPath,
                  std::string_view key, bool bCache, SchemeLookupTrace* pTrace);

    bool m_bLoaded = false;
    int32_t m_nWantDebug = 0;
    std::string m_strBaseFontName = "arial";
    std::string m_strFallbackBaseFontName = "arial";
    int32_t m_nBaseFontSize = 10;
    int32_t m_nBaseFontWeight = 400;
    int32_t m_nVersion = 0;

    Table<uint32_t> m_colours;
    Table<SchemeFont> m_fonts;
    Table<int32_t> m_metrics;
    Table<CImagePtr> m_images;
    Table<std::string> m_info;

    // The composed keys none of whose suffixes is in the table, each with the size the table had
    // then. Entries are only ever added to a table between two loads, and adding is what can
    // turn a miss into a hit, so a miss holds while the size is the same; a load forgets them.
    bool m_bKeepMisses = true;
    MissTable m_colourMisses;
    MissTable m_fontMisses;
    MissTable m_metricMisses;
    MissTable m_imageMisses;

    // While loading only.
    std::vector<Reference> m_colourReferences;
    std::vector<Reference> m_metricReferences;
    std::vector<FontHeight> m_fontHeights;
    Table<CImagePtr> m_decoded;  // the package's picture files by name
    CFileSourcePtr m_pPackage;  // only while loading
};
