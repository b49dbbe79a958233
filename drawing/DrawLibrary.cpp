/*
 * Keeps process-wide font state. FindOrCreateFont turns a scheme font record and a vertical
 * resolution into a pixel height, caches one created font per key and loads it into the single
 * FreeType engine. Bind switches that engine to whichever font is drawn next, and restarts it with
 * an empty glyph cache before its face or signature tables would pass kMaxFaces. AcquireBuffer
 * shares one growing pixel buffer, and Shutdown frees everything.
 */
#include "drawing/DrawLibrary.h"

#include <agg_gamma_functions.h>

#include "platform/PathText.h"

namespace {

// Above this the integer glyph outlines of the engine lose precision; nobody reads such text.
constexpr int kMaxPixelHeight = 2048;
// Pixel heights drawn with FreeType's hinted monochrome glyphs for crisp small text.
constexpr int kMonoLow = 10;
// Inclusive: heights 10 through 13 are mono, so 9 or 14 pixels get 8-bit gray coverage.
constexpr int kMonoHigh = 13;
constexpr double kGlyphGamma = 1.7;
// Also the capacity given to the engine and the glyph cache on each restart.
constexpr unsigned kMaxFaces = 32;

}  // namespace

CDrawLibrary& CDrawLibrary::Get()
{
    static CDrawLibrary library;
    return library;
}

CDrawLibrary::FontKey CDrawLibrary::KeyOf(const SchemeFont& record, int pixelHeight)
{
    return {UpperAscii(record.szFaceName), record.nSize,          record.nWeight, record.bUnderline != 0,
            record.bItalic != 0,           record.bVertical != 0, pixelHeight};
}

void CDrawLibrary::SetFontAddition(int points)
{
    // Cached fonts were sized with the old addition; fonts already handed out stay alive through
    // their shared pointers.
    m_fonts.clear();
    m_fontAddition = points;
}

CFontPtr CDrawLibrary::FindOrCreateFont(const SchemeFont& record, int dpiY, bool printing)
{
    // The record may come from anywhere: make sure its name is terminated.
    SchemeFont safe = record;
    safe.szFaceName[sizeof safe.szFaceName - 1] = 0;

    const int64_t points = static_cast<int64_t>(safe.nSize) + (printing ? 0 : m_fontAddition);
    // Points to pixels at 72 points per inch: 10 points at 96 dpi gives 960 / 72 = 13.33, rounded
    // to 13.
    const int pixelHeight = points < INT32_MIN || points > INT32_MAX ? -1 : MulDiv(static_cast<int>(points), dpiY, 72);
    if (pixelHeight < 1 || pixelHeight > kMaxPixelHeight)
        return nullptr;

    const FontKey key = KeyOf(safe, pixelHeight);
    if (auto it = m_fonts.find(key); it != m_fonts.end())
        return it->second;

    auto font = std::make_shared<CCreatedFont>();
    // Serials start at 1, so a bound serial of 0 matches no font.
    font->serial = m_nextSerial++;
    font->record = safe;
    font->pixelHeight = pixelHeight;
    font->mono = pixelHeight >= kMonoLow && pixelHeight <= kMonoHigh;
    // Nothing is cached on failure, so the next call for the same record tries again.
    if (!plat::FindFont(safe.szFaceName, safe.nWeight, safe.bItalic != 0, font->face) ||
        !plat::GetFontMetrics(font->face, pixelHeight, font->metrics) || !Bind(*font))
        return nullptr;
    font->ascent = font->metrics.ascent;
    font->lineHeight = font->metrics.ascent + font->metrics.descent + font->metrics.externalLeading;
    m_fonts.emplace(key, font);
    return font;
}

GlyphCache* CDrawLibrary::Bind(const CCreatedFont& font)
{
    if (m_engine && m_boundSerial == font.serial)
        return m_glyphs.get();
    m_boundSerial = 0;
    // Restart when a face file not yet opened would overfill the engine's table.
    if (!m_engine || (!m_engineFaces.count(font.face.path) && m_engineFaces.size() >= kMaxFaces))
        StartEngine();
    if (!Load(font))
        return nullptr;
    // The signature is known only after loading, so a new one that would overfill the cache forces
    // a restart and a second load.
    if (!m_cachedSignatures.count(m_engine->font_signature()) && m_cachedSignatures.size() >= kMaxFaces) {
        StartEngine();
        if (!Load(font))
            return nullptr;
    }
    m_cachedSignatures.insert(m_engine->font_signature());
    m_boundSerial = font.serial;
    return m_glyphs.get();
}

void CDrawLibrary::StartEngine()
{
    m_glyphs.reset();
    m_engine = std::make_unique<FontEngine>(kMaxFaces);
    m_glyphs = std::make_unique<GlyphCache>(*m_engine, kMaxFaces);
    m_engine->gamma(agg::gamma_power(kGlyphGamma));
    m_engineFaces.clear();
    m_cachedSignatures.clear();
    m_boundSerial = 0;
}

bool CDrawLibrary::Load(const CCreatedFont& font)
{
    const auto rendering = font.mono ? agg::glyph_ren_native_mono : agg::glyph_ren_agg_gray8;
    if (!m_engine->load_font(font.face.path.c_str(), font.face.index, rendering))
        return false;
    m_engineFaces.insert(font.face.path);
    m_engine->hinting(true);
    m_engine->flip_y(true);  // FreeType's y axis points up, our rows run down
    return m_engine->height(font.pixelHeight);
}

std::shared_ptr<PixelBuffer> CDrawLibrary::AcquireBuffer(size_t bytes)
{
    // Another holder still has the shared buffer: give a separate one rather than resize it under
    // them.
    if (m_buffer && m_buffer.use_count() > 1)
        return std::make_shared<PixelBuffer>(bytes);
    if (!m_buffer)
        m_buffer = std::make_shared<PixelBuffer>();
    if (m_buffer->size() < bytes)
        m_buffer->resize(bytes);
    return m_buffer;
}

void CDrawLibrary::Shutdown()
{
    m_fonts.clear();
    m_glyphs.reset();
    m_engine.reset();
    m_engineFaces.clear();
    m_cachedSignatures.clear();
    m_boundSerial = 0;
    m_buffer.reset();
}
