/*
 * Reads a scheme package's XML into tables of colours, fonts, metrics and images keyed by dotted
 * paths, and answers lookups that sections make through CSchemeClient. LoadScheme empties the
 * tables, reads the root's entries, then resolves colour references, font-height metrics and
 * metric references in that order before dropping its scratch state. A lookup builds "path.key"
 * from the section's class path and then from its id path, dropping leading segments until a table
 * entry matches. Suffix hits can be stored under the whole key, and walks that found nothing can
 * be remembered until the table changes size.
 */
#include "ui/SchemeManager.h"

#include <algorithm>
#include <limits>

#include "drawing/DrawDC.h"
#include "platform/Fonts.h"
#include "ui/ParseColour.h"

namespace {

// A decimal integer as schemes write it (blanks and a sign before the digits, anything after
// them ignored), held at the ends of the 32-bit range instead of wrapping; 0 without digits.
int32_t ParseInteger(const char* text)
{
    // Leading blanks are skipped and one sign taken: " -12px" gives -12, while "+" or "abc" gives
    // 0.
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    const bool bNegative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int64_t nValue = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        nValue = std::min<int64_t>(nValue * 10 + (*p - '0'), int64_t{1} << 32);
    if (bNegative)
        nValue = -nValue;
    return static_cast<int32_t>(
        std::clamp<int64_t>(nValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The attribute as an integer; false when it is absent.
bool IntegerAttribute(const KRXML::CElement& element, std::string_view name, int32_t& out)
{
    const char* value = element.GetAttribute(name);
    // Absent leaves out untouched, so the caller's default stays.
    if (!value)
        return false;
    out = ParseInteger(value);
    return true;
}

int32_t ClampMetric(int64_t nValue)
{
    // Takes 64 bits so a sum such as a line height plus an adjustment is clamped before narrowing.
    return static_cast<int32_t>(std::clamp<int64_t>(nValue, CSchemeManager::kMinMetric, CSchemeManager::kMaxMetric));
}

int32_t ClampFontSize(int32_t nSize)
{
    return std::clamp(nSize, CSchemeManager::kMinFontSize, CSchemeManager::kMaxFontSize);
}

// Red, green and blue each changed by percent of themselves and kept within 0 to 255; the alpha
// byte becomes 0.
uint32_t ApplyPercent(uint32_t uColour, int32_t nPercent)
{
    uint32_t uOut = 0;
    // Only the bytes at shifts 0, 8 and 16 are visited: a component of 128 at +50 gives 192, at
    // -150 gives 0, and 200 at +50 is capped at 255.
    for (int nShift = 0; nShift < 24; nShift += 8) {
        const int64_t nComponent = uColour >> nShift & 0xFF;
        const int64_t nChanged = std::clamp<int64_t>(nComponent + nComponent * nPercent / 100, 0, 255);
        uOut |= static_cast<uint32_t>(nChanged) << nShift;
    }
    return uOut;
}

// The key of an entry in a path: "path.key", just the key at the top.
std::string JoinKey(const std::string& prefix, std::string_view id)
{
    if (prefix.empty())
        return std::string(id);
    std::string key;
    key.reserve(prefix.size() + 1 + id.size());
    // E.g. prefix "popup" and id "title" give "popup.title".
    key.append(prefix).append(1, '.').append(id);
    return key;
}

// The text a lookup starts from: "path.key", or the path alone when there is no key.
std::string ComposeKey(std::string_view path, std::string_view key)
{
    std::string composed;
    composed.reserve(path.size() + 1 + key.size());
    composed.append(path);
    // "list.item" with key "spacing" gives "list.item.spacing"; an empty key leaves the path
    // alone, as reference resolution uses it.
    if (!key.empty())
        composed.append(1, '.').append(key);
    return composed;
}

// A measuring context of the drawing library, without the font-size addition of the screen's
// contexts, as the system's own fonts would measure; made when a load first needs it.
class CMeasuringContext {
public:
    ~CMeasuringContext()
    {
        if (m_pDC)
            KRDC_DestroyDC(m_pDC);
    }

    // The line height of the font (cell height plus external leading); 0 when it cannot be made.
    int LineHeight(const SchemeFont& font)
    {
        // Made on first use; when creation fails it is tried again on the next call.
        if (!m_pDC)
            m_pDC = KRDC_CreateDC(nullptr, nullptr, true);
        // Also 0 when the font cannot be selected.
        return m_pDC && m_pDC->SelectFont(font) ? m_pDC->GetLineHeight() : 0;
    }

private:
    CDrawDC* m_pDC = nullptr;
};

}  // namespace

uint32_t CSchemeClient::GetSchemeColour(std::string_view key) const
{
    // Sections keep their paths in caches they fill on first use; the object itself is never
    // const, only the view ParseColour has of it.
    auto* self = const_cast<CSchemeClient*>(this);
    // Red stays when nothing matches; LookupColour also stores red itself for a non-empty key.
    uint32_t uColour = kSchemeRed;
    CSchemeManager::Instance().LookupColour(self->GetClassPath(), self->GetIdPath(), key, uColour);
    return uColour;
}

SchemeFont CSchemeClient::GetSchemeFont(std::string_view key) const
{
    auto* self = const_cast<CSchemeClient*>(this);
    return CSchemeManager::Instance().LookupFont(self->GetClassPath(), self->GetIdPath(), key);
}

int32_t CSchemeClient::GetSchemeMetric(std::string_view key) const
{
    auto* self = const_cast<CSchemeClient*>(this);
    int32_t nValue = 0;
    // 0 when no metric matches, whatever LookupMetric left in nValue.
    if (!CSchemeManager::Instance().LookupMetric(self->GetClassPath(), self->GetIdPath(), key, nValue))
        return 0;
    return nValue;
}

CImagePtr CSchemeClient::GetSchemeImage(std::string_view key) const
{
    auto* self = const_cast<CSchemeClient*>(this);
    return CSchemeManager::Instance().LookupImage(self->GetClassPath(), self->GetIdPath(), key);
}

CSchemeManager& CSchemeManager::Instance()
{
    // Made on first call and shared by every client.
    static CSchemeManager manager;
    return manager;
}

SchemeFont CSchemeManager::FallbackFont()
{
    SchemeFont font;
    // Returned whenever a font lookup fails: a bold, underlined, italic face at size 13.
    font.SetFaceName("tahoma");
    font.nSize = 13;
    font.nWeight = 700;
    font.bUnderline = 1;
    font.bItalic = 1;
    font.bVertical = 0;
    return font;
}

std::string CSchemeManager::GetInfo(std::string_view name) const
{
    const auto it = m_info.find(name);
    // Empty for names the scheme's info did not give.
    return it == m_info.end() ? std::string() : it->second;
}

void CSchemeManager::Reset()
{
    // Base font values go back to 10, 400 and the fallback face, and every table a load builds,
    // with its misses and pending references, is emptied.
    m_bLoaded = false;
    m_nBaseFontSize = 10;
    m_nBaseFontWeight = 400;
    m_strBaseFontName = m_strFallbackBaseFontName;
    m_colours.clear();
    m_fonts.clear();
    m_metrics.clear();
    m_colourMisses.clear();
    m_fontMisses.clear();
    m_metricMisses.clear();
    m_imageMisses.clear();
    m_colourReferences.clear();
    m_metricReferences.clear();
    m_fontHeights.clear();
}

bool CSchemeManager::LoadScheme(CFileSourcePtr package)
{
    // The package is held only while this load runs.
    Reset();
    m_pPackage = std::move(package);
    m_decoded.clear();

    std::vector<uint8_t> data;
    KRXML::CElement* pDocument = nullptr;
    // A failure at any step leaves m_bLoaded false from Reset.
    if (m_pPackage && m_pPackage->HasFile("scheme.xml") && m_pPackage->LoadFile("scheme.xml", data) &&
        KRXML::ParseText(reinterpret_cast<const char*>(data.data()), static_cast<ptrdiff_t>(data.size()), false,
                         pDocument)) {
        // Owns the parsed document, freed at the end of this block.
        const KRXML::CElementPtr document(pDocument);
        // Each matching top-level element is read in turn; later ones overwrite earlier keys.
        for (const KRXML::CElement* pTop : document->GetChildren())
            if (NamesEqual(pTop->m_strName, "quilvo-scheme"))
                ReadRoot(*pTop);

        // Metric references come after font heights, so a reference to a font-height metric finds
        // its value.
        ResolveColourReferences();
        ResolveFontHeights();
        ResolveMetricReferences();
        // Loaded only with at least one colour, font and metric; images and info are not required.
        m_bLoaded = !m_colours.empty() && !m_fonts.empty() && !m_metrics.empty();
    }

    // Scratch state goes whether or not the load worked, and the package is released.
    m_colourReferences.clear();
    m_metricReferences.clear();
    m_fontHeights.clear();
    m_decoded.clear();
    m_pPackage.reset();
    return m_bLoaded;
}

void CSchemeManager::ReadRoot(const KRXML::CElement& root)
{
    // Reset first so an absent attribute means 0.
    m_nWantDebug = 0;
    IntegerAttribute(root, "wantdebug", m_nWantDebug);
    const char* pszBaseFont = root.GetAttribute("base-font-name");
    // The base face is used only when non-empty and installed; otherwise the fallback face.
    m_strBaseFontName = pszBaseFont && *pszBaseFont && plat::IsFaceProvided(pszBaseFont) ? std::string(pszBaseFont)
                                                                                         : m_strFallbackBaseFontName;
    // The size is clamped only when given; the weight is taken as written.
    if (IntegerAttribute(root, "base-font-size", m_nBaseFontSize))
        m_nBaseFontSize = ClampFontSize(m_nBaseFontSize);
    IntegerAttribute(root, "base-font-weight", m_nBaseFontWeight);
    m_nVersion = 0;
    IntegerAttribute(root, "version", m_nVersion);

    for (const KRXML::CElement* pChild : root.GetChildren())
        if (NamesEqual(pChild->m_strName, "info"))
            for (const KRXML::CElement* pEntry : pChild->GetChildren())
                m_info[pEntry->m_strName] = pEntry->m_strValue;
    for (const KRXML::CElement* pChild : root.GetChildren())
        if (NamesEqual(pChild->m_strName, "elements"))
            for (const KRXML::CElement* pElement : pChild->GetChildren()) {
                const char* pszId = pElement->GetAttribute("id");
                ReadElements(*pElement, pszId ? pszId : "");
            }
}

void CSchemeManager::ReadElements(const KRXML::CElement& parent, const std::string& prefix)
{
    for (const KRXML::CElement* pChild : parent.GetChildren())
        ReadEntry(*pChild, prefix);
}

void CSchemeManager::ReadEntry(const KRXML::CElement& child, const std::string& prefix)
{
    const char* pszId = child.GetAttribute("id");
    const std::string key = JoinKey(prefix, pszId ? pszId : "");
    const std::string& kind = child.m_strName;

    if (NamesEqual(kind, "element")) {
        // Nested elements extend the path for their children.
        ReadElements(child, key);
    } else if (NamesEqual(kind, "color")) {
        if (const char* pszColour = child.GetAttribute("color")) {
            m_colours[key] = ParseColour(pszColour, 0);
        } else if (const char* pszTarget = child.GetAttribute("sameas")) {
            // Without "color" but with "sameas", the colour waits for ResolveColourReferences;
            // percent defaults to 0, an unchanged copy.
            Reference reference{pszTarget, key, 0};
            IntegerAttribute(child, "percent", reference.nPercent);
            m_colourReferences.push_back(std::move(reference));
        }
    } else if (NamesEqual(kind, "font")) {
        SchemeFont font;
        const char* pszFace = child.GetAttribute("face");
        // A missing or uninstalled face falls back to the base face.
        font.SetFaceName(pszFace ? UsableFace(pszFace) : m_strBaseFontName);
        font.nSize = m_nBaseFontSize;
        if (IntegerAttribute(child, "size", font.nSize))
            font.nSize = ClampFontSize(font.nSize);
        font.nWeight = m_nBaseFontWeight;
        IntegerAttribute(child, "weight", font.nWeight);
        int32_t nFlag = 0;
        // Each flag is true only when present and non-zero; nFlag is reused between them.
        font.bUnderline = IntegerAttribute(child, "underline", nFlag) && nFlag != 0;
        font.bItalic = IntegerAttribute(child, "italic", nFlag) && nFlag != 0;
        font.bVertical = IntegerAttribute(child, "vertical", nFlag) && nFlag != 0;
        m_fonts[key] = font;
    } else if (NamesEqual(kind, "metric")) {
        int32_t nValue = 0;
        // "size" wins over "sameas", which wins over "font-height".
        if (IntegerAttribute(child, "size", nValue)) {
            m_metrics[key] = ClampMetric(nValue);
        } else if (const char* pszTarget = child.GetAttribute("sameas")) {
            Reference reference{pszTarget, key, 0};
            IntegerAttribute(child, "percent", reference.nPercent);
            m_metricReferences.push_back(std::move(reference));
        } else if (const char* pszFont = child.GetAttribute("font-height")) {
            FontHeight height{key, pszFont};
            // Records whether "adjust" was present at all.
            height.bAdjust = IntegerAttribute(child, "adjust", height.nAdjust);
            m_fontHeights.push_back(std::move(height));
        }
    } else if (NamesEqual(kind, "image")) {
        const char* pszFile = child.GetAttribute("filename");
        CImagePtr pImage = pszFile ? LoadPackageImage(pszFile) : nullptr;
        int32_t x = 0, y = 0, cx = 0, cy = 0;
        // Cropped only when all four of x, y, cx and cy are present.
        if (pImage && IntegerAttribute(child, "x", x) && IntegerAttribute(child, "y", y) &&
            IntegerAttribute(child, "cx", cx) && IntegerAttribute(child, "cy", cy))
            pImage = pImage->Crop(x, y, cx, cy);
        // A failed image is stored as an empty one, so the key still answers lookups.
        m_images[key] = pImage ? pImage : std::make_shared<CImage>();
    }
}

CImagePtr CSchemeManager::LoadPackageImage(const std::string& file)
{
    // Strips of pictures are cut into many sub-images: each file is decoded once per load.
    if (const auto it = m_decoded.find(file); it != m_decoded.end())
        return it->second;
    CImagePtr pImage;
    std::vector<uint8_t> data;
    if (m_pPackage && m_pPackage->LoadFile(file, data)) {
        auto pDecoded = std::make_shared<CImage>();
        CImageReader reader(data.data(), data.size());
        if (pDecoded->Load(reader))
            pImage = std::move(pDecoded);
    }
    m_decoded[file] = pImage;
    return pImage;
}

std::string CSchemeManager::UsableFace(const std::string& face) const
{
    return !face.empty() && plat::IsFaceProvided(face) ? face : m_strBaseFontName;
}

void CSchemeManager::ResolveColourReferences()
{
    std::vector<bool> resolved(m_colourReferences.size(), false);
    // Two passes let a reference resolve through one that comes after it: with A same as B and B
    // same as a defined colour, in that order, the first pass resolves B and the second A.
    for (int nPass = 0; nPass < 2; ++nPass)
        for (size_t i = 0; i < m_colourReferences.size(); ++i) {
            const Reference& reference = m_colourReferences[i];
            uint32_t uColour = 0;
            // The target serves as both paths with an empty key, so "x.y" may be answered by "y",
            // and a miss stores no red.
            if (resolved[i] || !LookupColour(reference.target, reference.target, "", uColour))
                continue;
            m_colours[reference.key] = ApplyPercent(uColour, reference.nPercent);
            resolved[i] = true;
        }
}

void CSchemeManager::ResolveFontHeights()
{
    if (m_fontHeights.empty())
        return;
    CMeasuringContext context;
    for (const FontHeight& height : m_fontHeights) {
        // A missing font measures as FallbackFont.
        const SchemeFont font = LookupFont(height.fontKey, height.fontKey, "");
        // Line height 16 with adjust -2 gives 14, clamped to the metric range.
        m_metrics[height.key] = ClampMetric(int64_t{context.LineHeight(font)} + (height.bAdjust ? height.nAdjust : 0));
    }
}

void CSchemeManager::ResolveMetricReferences()
{
    // The percent of a metric reference is kept but not applied: the value is copied.
    std::vector<bool> resolved(m_metricReferences.size(), false);
    for (int nPass = 0; nPass < 2; ++nPass)
        for (size_t i = 0; i < m_metricReferences.size(); ++i) {
            const Reference& reference = m_metricReferences[i];
            int32_t nValue = 0;
            if (resolved[i] || !LookupMetric(reference.target, reference.target, "", nValue))
                continue;
            m_metrics[reference.key] = nValue;
            resolved[i] = true;
        }
}

template <typename T>
const T* CSchemeManager::Find(Table<T>& table, MissTable* pMisses, std::string_view classPath, std::string_view idPath,
                              std::string_view key, bool bCache, SchemeLookupTrace* pTrace)
{
    // Misses are recorded only when m_bKeepMisses is set.
    if (!m_bKeepMisses)
        pMisses = nullptr;
    // The class path is walked before the id path; the first match anywhere wins.
    for (std::string_view path : {classPath, idPath}) {
        const std::string composed = ComposeKey(path, key);
        std::string_view candidate = composed;
        // Path "popup.item" with key "time" tries "popup.item.time", "item.time", then "time".
        for (;;) {
            if (pTrace)
                pTrace->tried.emplace_back(candidate);
            if (const auto it = table.find(candidate); it != table.end()) {
                if (pTrace)
                    pTrace->answeredBy = it->first;
                // Exact matches, and every match when bCache is false, leave the table as it is.
                if (!bCache || candidate.size() == composed.size())
                    return &it->second;
                // Found by a suffix: kept under the whole key, so the next lookup finds it at once.
                if (pTrace)
                    pTrace->bCached = true;
                const T value = it->second;
                // Storing under the composed key grows the table, which makes every recorded miss
                // stale.
                return &(table[composed] = value);
            }
            if (pMisses && candidate.size() == composed.size()) {
                // The suffixes of a key whose walk found nothing are not tried again while the
                // table holds the same entries.
                if (const auto it = pMisses->find(composed); it != pMisses->end() && it->second == table.size()) {
                    if (pTrace)
                        pTrace->bKnownMiss = true;
                    break;
                }
            }
            const size_t nDot = candidate.find('.');
            if (nDot == std::string_view::npos) {
                // Recorded only once the whole walk of this path has failed.
                if (pMisses)
                    (*pMisses)[composed] = table.size();
                break;
            }
            candidate.remove_prefix(nDot + 1);
        }
    }
    return nullptr;
}

bool CSchemeManager::LookupColour(std::string_view classPath, std::string_view idPath, std::string_view key,
                                  uint32_t& out, SchemeLookupTrace* pTrace)
{
    if (const uint32_t* pColour = Find(m_colours, &m_colourMisses, classPath, idPath, key, true, pTrace)) {
        out = *pColour;
        return true;
    }
    // With an empty key nothing is stored, so a reference can succeed on the second pass.
    if (key.empty())
        return false;
    // A colour nobody defined shows up red, and keeps doing so without another search.
    m_colours[ComposeKey(idPath, key)] = kSchemeRed;
    if (pTrace)
        pTrace->bCached = true;
    out = kSchemeRed;
    return false;
}

bool CSchemeManager::PeekColour(std::string_view classPath, std::string_view idPath, std::string_view key,
                                uint32_t& out)
{
    // Peeks neither copy suffix hits nor record misses, so the tables stay as they are.
    const uint32_t* pColour = Find(m_colours, nullptr, classPath, idPath, key, false, nullptr);
    if (pColour)
        out = *pColour;
    return pColour != nullptr;
}

bool CSchemeManager::PeekFont(std::string_view classPath, std::string_view idPath, std::string_view key,
                              SchemeFont& out)
{
    const SchemeFont* pFont = Find(m_fonts, nullptr, classPath, idPath, key, false, nullptr);
    if (pFont)
        out = *pFont;
    return pFont != nullptr;
}

SchemeFont CSchemeManager::LookupFont(std::string_view classPath, std::string_view idPath, std::string_view key,
                                      SchemeLookupTrace* pTrace)
{
    const SchemeFont* pFont = Find(m_fonts, &m_fontMisses, classPath, idPath, key, true, pTrace);
    // The fallback font is returned but not stored.
    return pFont ? *pFont : FallbackFont();
}

bool CSchemeManager::LookupMetric(std::string_view classPath, std::string_view idPath, std::string_view key,
                                  int32_t& out, SchemeLookupTrace* pTrace)
{
    const int32_t* pValue = Find(m_metrics, &m_metricMisses, classPath, idPath, key, true, pTrace);
    if (!pValue)
        return false;
    out = *pValue;
    return true;
}

CImagePtr CSchemeManager::LookupImage(std::string_view classPath, std::string_view idPath, std::string_view key,
                                      SchemeLookupTrace* pTrace)
{
    // Image suffix hits are not copied under the whole key; null when nothing matches.
    const CImagePtr* pImage = Find(m_images, &m_imageMisses, classPath, idPath, key, false, pTrace);
    return pImage ? *pImage : nullptr;
}
