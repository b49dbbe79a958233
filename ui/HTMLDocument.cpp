/*
 * Turns HTML markup into an HTMLDocument tree: the tokenizer feeds text and tag events to
 * CBuilder, which keeps a stack of open containers and a stack of font states. Text collects in a
 * pending string and is flushed as one text item into the current paragraph whenever a tag changes
 * the font, the link or the structure, so each item carries a single font and link index. Nesting
 * deeper than the font, table, list or quote limits is counted rather than built, so the matching
 * end tags are absorbed without closing real containers. Lengths, pixel sizes and point sizes are
 * clamped as they are read.
 */
#include "ui/HTMLDocument.h"

#include <algorithm>
#include <map>

#include "ui/HTMLText.h"
#include "ui/ParseColour.h"
#include "ui/SchemeManager.h"

namespace {

// Points of the HTML sizes 0 to 7 (rows) at the zoom levels 0 to 4 (columns).
constexpr int kSizePoints[kHTMLMaxSize + 1][kHTMLMaxZoom + 1] = {
    {5, 6, 7, 8, 9},      {6, 7, 8, 9, 10},     {8, 9, 10, 11, 12},   {10, 11, 12, 13, 14},
    {12, 13, 14, 15, 16}, {14, 15, 16, 17, 18}, {16, 17, 18, 19, 20}, {16, 17, 18, 19, 20},
};

// The headings: spacing before and after (half lines), alignment, size, bold, italic.
struct HeadingStyle {
    int nSpace;
    int nAlign;
    int nSize;
    bool bBold, bItalic;
};
constexpr HeadingStyle kHeadings[6] = {
    {2, 1, 7, true, false}, {2, 0, 5, true, false}, {2, 0, 5, false, true},
    {1, 0, 3, true, false}, {1, 0, 3, false, true}, {1, 0, 2, true, false},
};

// Font states deeper than this are not kept (their tags change nothing).
constexpr size_t kMaxFontDepth = 256;

int ClampPixels(int nValue)
{
    return std::clamp(nValue, 0, kHTMLMaxPixels);
}

bool IsBlankText(std::string_view text)
{
    // Only spaces count as blank here; empty text is blank.
    return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string_view Trim(std::string_view text)
{
    // Strips spaces and tabs at both ends; input that is all blank gives an empty view.
    const size_t nFirst = text.find_first_not_of(" \t");
    if (nFirst == std::string_view::npos)
        return {};
    return text.substr(nFirst, text.find_last_not_of(" \t") - nFirst + 1);
}

// A width or height attribute: pixels within bounds, or a percentage within 0 to 100.
HTMLLength ReadLength(const std::string* pValue)
{
    // An absent or non-numeric value leaves bSet false, so callers can tell a missing length from
    // 0; a percentage is held within 0..100, so 150 becomes 100.
    HTMLLength length;
    int nValue = 0;
    if (!pValue || !ParseMarkupNumber(*pValue, nValue))
        return length;
    length.bSet = true;
    length.bPercent = IsMarkupPercentage(*pValue);
    length.nValue = length.bPercent ? std::clamp(nValue, 0, 100) : ClampPixels(nValue);
    return length;
}

// A pixel attribute (border, spacing, padding) or the default when absent or not a number.
int ReadPixels(const HTMLTagEvent& tag, HTMLAttribute nCode, int nDefault)
{
    int nValue = 0;
    const std::string* pValue = tag.Find(nCode);
    return pValue && ParseMarkupNumber(*pValue, nValue) ? ClampPixels(nValue) : nDefault;
}

bool FlowIsEmpty(const HTMLFlow& flow)
{
    // True for a flow with no blocks, or with only paragraphs that hold no items; any table, list
    // or quote block makes it non-empty.
    return std::all_of(flow.blocks.begin(), flow.blocks.end(), [](const HTMLBlock& block) {
        return block.kind == HTMLBlock::kParagraph && block.items.empty();
    });
}

class CBuilder final : public IHTMLTokenSink {
public:
    // The base font stays at the bottom of the font stack and the document stays at index 0 of the
    // container stack for the builder's whole life; the first paragraph is opened at once so text
    // always has somewhere to go.
    CBuilder(const HTMLBuildSettings& settings, HTMLDocument& document) : m_settings(settings), m_document(document)
    {
        m_document.baseFont = settings.baseFont;
        m_fonts.push_back(settings.baseFont);
        m_uLinkColour = settings.uLinkColour;
        m_uHoverColour = settings.uHoverColour;
        m_stack.push_back({kDocument, &m_document.flow, nullptr, nullptr});
        NewParagraph(0, 0, 0);
    }

    void OnText(std::string_view text) override
    {
        if (Top().kind == kTable && IsBlankText(text))
            return;  // the blanks between table tags
        // Collapses one space at a boundary: when what came before already ends in a blank, a
        // leading space is dropped, so "a " followed by " b" becomes "a b".
        if (!text.empty() && text.front() == ' ' && FollowsBlank())
            text.remove_prefix(1);
        m_strPending += text;
    }

    void OnTag(const HTMLTagEvent& tag) override
    {
        switch (tag.nTag) {
        case kTagBody:
            OnBody(tag);
            break;
        case kTagFont:
            // font, b, i and u share one stack, so any of their end tags pops whatever state is on
            // top.
            tag.bEnd ? PopFont() : PushFont(tag);
            break;
        case kTagBold:
        case kTagItalic:
        case kTagUnderline:
            tag.bEnd ? PopFont() : PushStyle(tag.nTag);
            break;
        case kTagH1:
        case kTagH2:
        case kTagH3:
        case kTagH4:
        case kTagH5:
        case kTagH6:
            // tag.nTag - kTagH1 gives the heading level 0..5 used to index kHeadings, which
            // requires kTagH1..kTagH6 to be consecutive.
            tag.bEnd ? EndHeading() : BeginHeading(tag.nTag - kTagH1);
            break;
        case kTagParagraph:
            if (!tag.bEnd)
                OnParagraph(tag);
            break;
        case kTagBreak:
            // A line break stays inside the pending text as '\n' rather than becoming a separate
            // item.
            if (!tag.bEnd)
                m_strPending += '\n';
            break;
        case kTagRule:
            if (!tag.bEnd)
                OnRule(tag);
            break;
        case kTagImage:
            if (!tag.bEnd)
                OnImage(tag);
            break;
        case kTagAnchor:
            tag.bEnd ? EndLink() : OnAnchor(tag);
            break;
        case kTagTable:
            tag.bEnd ? EndTable() : BeginTable(tag);
            break;
        case kTagRow:
            // An end row tag closes the open cell, just as an end cell tag does.
            tag.bEnd ? EndCell() : BeginRow();
            break;
        case kTagCell:
        case kTagHeaderCell:
            tag.bEnd ? EndCell() : BeginCell(tag);
            break;
        case kTagUnorderedList:
        case kTagOrderedList:
            tag.bEnd ? EndList() : BeginList(tag);
            break;
        case kTagListItem:
            if (!tag.bEnd)
                OnListItem();
            break;
        case kTagBlockQuote:
            tag.bEnd ? EndQuote() : BeginQuote();
            break;
        default:
            break;
        }
    }

    void Finish() { Flush(); }

private:
    enum Kind { kDocument, kTable, kCell, kList, kItem, kQuote };
    // Each kind uses exactly one pointer: pFlow for the document, a cell, an item or a quote;
    // pTable for a table; pList for a list.
    struct Container {
        Kind kind;
        HTMLFlow* pFlow;
        HTMLTable* pTable;
        HTMLList* pList;
    };

    Container& Top() { return m_stack.back(); }
    const HTMLFontState& Font() const { return m_fonts.back(); }

    uint32_t Colour(const std::string& strValue, uint32_t uDefault) const
    {
        return ParseMarkupColour(strValue, uDefault, m_settings.pScheme);
    }
    void ReadColour(const HTMLTagEvent& tag, HTMLAttribute nCode, HTMLColour& colour) const
    {
        // The colour counts as set as soon as the attribute is present, even when parsing keeps
        // the current value.
        if (const std::string* pValue = tag.Find(nCode)) {
            colour.uValue = Colour(*pValue, colour.uValue);
            colour.bSet = true;
        }
    }
    void ReadSideColours(const HTMLTagEvent& tag, HTMLSideColours& colours) const
    {
        ReadColour(tag, kAttrBgColor, colours.background);
        ReadColour(tag, kAttrBgColorLeft, colours.left);
        ReadColour(tag, kAttrBgColorRight, colours.right);
        ReadColour(tag, kAttrBgColorTop, colours.top);
        ReadColour(tag, kAttrBgColorBottom, colours.bottom);
    }

    // "bordercolor" sets both border colours; "bordercolorlight" and "bordercolordark" each one.
    void ReadBorderColours(const HTMLTagEvent& tag, uint32_t& uLight, uint32_t& uDark) const
    {
        // Order matters: bordercolor first sets both colours, then bordercolorlight and
        // bordercolordark override their own side.
        if (const std::string* pValue = tag.Find(kAttrBorderColor))
            uLight = uDark = Colour(*pValue, uDark);
        if (const std::string* pValue = tag.Find(kAttrBorderColorLight))
            uLight = Colour(*pValue, uLight);
        if (const std::string* pValue = tag.Find(kAttrBorderColorDark))
            uDark = Colour(*pValue, uDark);
    }

    // The innermost container of the kind, searching down from the top; none when a container
    // of the stop kind (or the document) comes first.
    int FindOpen(Kind kind, Kind stop) const
    {
        // Index 0, the document, is never examined or returned, so it can never be popped.
        for (int i = static_cast<int>(m_stack.size()) - 1; i > 0; --i) {
            if (m_stack[i].kind == kind)
                return i;
            if (m_stack[i].kind == stop)
                return -1;
        }
        return -1;
    }
    int CountOpen(Kind a, Kind b) const
    {
        // Counts containers of either kind anywhere in the stack, across cells too; the depth
        // limits rely on this.
        return static_cast<int>(std::count_if(m_stack.begin(), m_stack.end(),
                                              [&](const Container& c) { return c.kind == a || c.kind == b; }));
    }
    // Keeps indexes 0..nIndex; for example with [document, table, cell], PopAbove(1) drops the
    // cell.
    void PopAbove(int nIndex) { m_stack.resize(static_cast<size_t>(nIndex) + 1); }

    // The flow text goes into now; text straight inside a table gets a cell of its own.
    HTMLFlow& CurrentFlow()
    {
        // Text or blocks arriving directly in a table open an implicit cell with no attributes, so
        // this call can push onto the stack and never returns a table.
        if (Top().kind == kTable)
            OpenCell(HTMLTagEvent{});
        return *Top().pFlow;
    }

    int ResolveAlign(int nAlign)
    {
        // Resolved in this order: the explicit value, then the current font state's alignment (set
        // by headings), then the flow's default (set by a cell's align).
        if (nAlign >= 0)
            return nAlign;
        return Font().nAlign >= 0 ? Font().nAlign : CurrentFlow().nDefaultAlign;
    }

    HTMLBlock& NewParagraph(int nBefore, int nAfter, int nAlign)
    {
        nAlign = ResolveAlign(nAlign);
        HTMLBlock& block = CurrentFlow().blocks.emplace_back();
        block.nSpaceBefore = nBefore;
        block.nSpaceAfter = nAfter;
        block.nAlign = nAlign;
        return block;
    }

    // The open paragraph of the current flow; a new one after a table, list or quote.
    HTMLBlock& CurrentParagraph()
    {
        HTMLFlow& flow = CurrentFlow();
        // Text after a table, list or quote starts a new paragraph below it instead of joining an
        // earlier one.
        if (flow.blocks.empty() || flow.blocks.back().kind != HTMLBlock::kParagraph)
            return NewParagraph(0, 0, -1);
        return flow.blocks.back();
    }

    bool CurrentParagraphEmpty() { return m_strPending.empty() && CurrentParagraph().items.empty(); }

    // Whether text placed now follows a blank (or a line start), so a leading blank would
    // double it.
    bool FollowsBlank()
    {
        // Pending text decides first. Otherwise the search looks back through the last paragraph's
        // items, passing over named anchors, which hold no text; an image or a rule ends it with
        // false. A table on top, an empty flow or a last block that is not a paragraph all count
        // as the start of a line.
        if (!m_strPending.empty())
            return m_strPending.back() == ' ' || m_strPending.back() == '\n';
        if (Top().kind == kTable)
            return true;
        const HTMLFlow& flow = *Top().pFlow;
        if (flow.blocks.empty() || flow.blocks.back().kind != HTMLBlock::kParagraph)
            return true;
        for (auto it = flow.blocks.back().items.rbegin(); it != flow.blocks.back().items.rend(); ++it) {
            if (it->kind == HTMLInline::kText)
                return it->strText.empty() || it->strText.back() == ' ' || it->strText.back() == '\n';
            if (it->kind != HTMLInline::kAnchor)
                return false;
        }
        return true;
    }

    void Flush()
    {
        if (m_strPending.empty())
            return;
        // Moving out and then clearing leaves m_strPending in a defined empty state, since a
        // moved-from string is only valid but unspecified.
        std::string strText = std::move(m_strPending);
        m_strPending.clear();
        // Each text item takes the link index and a copy of the font as they are at flush time,
        // which is why every font or link change flushes first.
        HTMLInline& item = CurrentParagraph().items.emplace_back();
        item.kind = HTMLInline::kText;
        item.nLink = m_nLink;
        item.strText = std::move(strText);
        item.font = Font();
    }

    HTMLInline& AddItem(HTMLInline::Kind kind)
    {
        HTMLInline& item = CurrentParagraph().items.emplace_back();
        item.kind = kind;
        item.nLink = m_nLink;
        item.font = Font();
        return item;
    }

    // ---- Fonts ----

    void PushFont(const HTMLTagEvent& tag)
    {
        // Flushing before the push keeps the text before the tag in the old font.
        Flush();
        HTMLFontState* pFont = PushFontState();
        if (!pFont)
            return;
        HTMLFontState& font = *pFont;
        if (const std::string* pValue = tag.Find(kAttrColor))
            font.uColour = Colour(*pValue, font.uColour);
        ReadColour(tag, kAttrBgColor, font.background);
        if (const std::string* pValue = tag.Find(kAttrSize))
            ReadSize(*pValue, font);
        if (const std::string* pValue = tag.Find(kAttrFace))
            ReadFace(*pValue, font);
        // A class attribute looks the font up in the scheme under the scheme client's class and id
        // paths. The face is cut to kHTMLMaxFaceName, a weight of 700 or more means bold, and the
        // size is stored negative, which HTMLSizeToPoints reads as points.
        if (const std::string* pValue = tag.Find(kAttrClass); pValue && m_settings.pScheme) {
            auto* pScheme = const_cast<CSchemeClient*>(m_settings.pScheme);
            SchemeFont scheme;
            if (CSchemeManager::Instance().PeekFont(pScheme->GetClassPath(), pScheme->GetIdPath(), *pValue, scheme)) {
                font.strFace = CutUtf8(scheme.szFaceName, kHTMLMaxFaceName);
                font.nSize = -std::clamp<int>(scheme.nSize, kHTMLMinPoints, kHTMLMaxPoints);
                font.bBold = scheme.nWeight >= 700;
                font.bUnderline = scheme.bUnderline != 0;
            }
        }
    }

    static void ReadSize(const std::string& strValue, HTMLFontState& font)
    {
        int nValue = 0;
        if (!ParseMarkupNumber(strValue, nValue))
            return;
        // A "pt" anywhere means points: the number plus 2, held within
        // kHTMLMinPoints..kHTMLMaxPoints and stored negative; for example a value read as 10 gives
        // -12.
        if (LowerAscii(strValue).find("pt") != std::string::npos) {
            font.nSize = -std::clamp<int>(static_cast<int>(std::min<int64_t>(int64_t{nValue} + 2, kHTMLMaxPoints)),
                                          kHTMLMinPoints, kHTMLMaxPoints);
            return;
        }
        const std::string_view trimmed = Trim(strValue);
        // A leading sign makes the size relative to 3, so a value read as -1 gives 2; the result
        // is held within 0..kHTMLMaxSize.
        const bool bRelative = !trimmed.empty() && (trimmed.front() == '+' || trimmed.front() == '-');
        const int64_t nSize = bRelative ? 3 + int64_t{nValue} : nValue;
        font.nSize = static_cast<int>(std::clamp<int64_t>(nSize, 0, kHTMLMaxSize));
    }

    void ReadFace(std::string_view list, HTMLFontState& font)
    {
        // Takes the first non-empty face in the comma list that isFaceProvided accepts, or any
        // face when that check is empty; if no face qualifies, the face is left unchanged.
        while (!list.empty()) {
            const size_t nComma = list.find(',');
            const std::string face = std::string(CutUtf8(Trim(list.substr(0, nComma)), kHTMLMaxFaceName));
            list = nComma == std::string_view::npos ? std::string_view{} : list.substr(nComma + 1);
            if (!face.empty() && (!m_settings.isFaceProvided || m_settings.isFaceProvided(face))) {
                font.strFace = face;
                return;
            }
        }
    }

    void PushStyle(int nTag)
    {
        Flush();
        if (HTMLFontState* pFont = PushFontState())
            (nTag == kTagBold ? pFont->bBold : nTag == kTagItalic ? pFont->bItalic : pFont->bUnderline) = true;
    }

    void PopFont()
    {
        Flush();
        // Ignored pushes are undone first, so an end tag for a state past the depth limit pops
        // nothing real.
        if (m_nIgnoredFonts > 0)
            --m_nIgnoredFonts;
        else if (m_fonts.size() > 1)  // the base state stays, whatever the end tags say
            m_fonts.pop_back();
    }

    // A copy of the current font state on top of the stack, for the tag to change; none when
    // the states nest too deep (those are counted, so that their end tags match).
    HTMLFontState* PushFontState()
    {
        // Once one push is ignored, every later push is ignored too until it is popped, which
        // keeps start and end tags paired; for example at depth 256 two more start tags raise the
        // count to 2, and their two end tags bring it back to 0.
        if (m_fonts.size() >= kMaxFontDepth || m_nIgnoredFonts > 0) {
            ++m_nIgnoredFonts;
            return nullptr;
        }
        HTMLFontState copy = Font();
        m_fonts.push_back(std::move(copy));
        return &m_fonts.back();
    }

    // ---- Blocks of text ----

    void OnBody(const HTMLTagEvent& tag)
    {
        if (tag.bEnd)
            return;
        // Body colours apply to the whole document; link and alink only affect links started after
        // this tag, because each link stores its colours when it is created.
        ReadSideColours(tag, m_document.colours);
        if (const std::string* pValue = tag.Find(kAttrLink))
            m_uLinkColour = Colour(*pValue, m_uLinkColour);
        if (const std::string* pValue = tag.Find(kAttrALink))
            m_uHoverColour = Colour(*pValue, m_uHoverColour);
    }

    void BeginHeading(int nLevel)
    {
        const HeadingStyle& style = kHeadings[nLevel];
        Flush();
        // An empty current paragraph is restyled rather than followed by a new one, so a heading
        // at the very top adds no blank block.
        if (CurrentParagraphEmpty()) {
            HTMLBlock& block = CurrentParagraph();
            block.nSpaceBefore = block.nSpaceAfter = style.nSpace;
            block.nAlign = style.nAlign;
        } else {
            NewParagraph(style.nSpace, style.nSpace, style.nAlign);
        }
        // Bold and italic are ORed in, so a heading inside b stays bold; the alignment goes on the
        // font state, which ResolveAlign consults for paragraphs opened inside the heading.
        if (HTMLFontState* pFont = PushFontState()) {
            pFont->nSize = style.nSize;
            pFont->bBold = pFont->bBold || style.bBold;
            pFont->bItalic = pFont->bItalic || style.bItalic;
            pFont->nAlign = style.nAlign;
        }
    }

    void EndHeading()
    {
        // Popping before the break makes the next paragraph's alignment resolve from the outer
        // font state rather than the heading's.
        PopFont();
        BreakParagraph(0, 0);  // what follows a heading starts on a line of its own
    }

    // A new paragraph unless the current one is still empty.
    void BreakParagraph(int nBefore, int nAfter)
    {
        if (!CurrentParagraphEmpty())
            NewParagraph(nBefore, nAfter, -1);
    }

    void OnParagraph(const HTMLTagEvent& tag)
    {
        Flush();
        const std::string* pAlign = tag.Find(kAttrAlign);
        // Alignment values above 2 are dropped to -1, which ResolveAlign then resolves.
        int nAlign = pAlign ? ParseAlignment(*pAlign, -1) : -1;
        if (nAlign > 2)
            nAlign = -1;
        // A p tag in an empty paragraph only sets its alignment; otherwise it opens a paragraph
        // with 1 half line of space before and after.
        if (CurrentParagraphEmpty())
            CurrentParagraph().nAlign = ResolveAlign(nAlign);
        else
            NewParagraph(1, 1, nAlign);
    }

    void OnRule(const HTMLTagEvent& tag)
    {
        Flush();
        // A rule gets a paragraph of its own: one is started before it unless the current one is
        // empty, and another after it for the text that follows.
        if (!CurrentParagraphEmpty())
            NewParagraph(1, 1, -1);
        HTMLInline& rule = AddItem(HTMLInline::kRule);
        const std::string* pAlign = tag.Find(kAttrAlign);
        rule.nAlign = pAlign ? ParseAlignment(*pAlign, 0) : 0;
        if (rule.nAlign > 2)
            rule.nAlign = 0;
        rule.bNoShade = tag.Has(kAttrNoShade);
        int nSize = 2;
        // Without a size attribute the size is 2; a parsed number of 0 or below becomes 3.
        if (const std::string* pValue = tag.Find(kAttrSize); pValue && ParseMarkupNumber(*pValue, nSize) && nSize <= 0)
            nSize = 3;
        rule.nRuleSize = ClampPixels(nSize);
        rule.width = ReadLength(tag.Find(kAttrWidth));
        if (!rule.width.bSet || rule.width.nValue == 0)
            rule.width = {100, true, true};
        ReadColour(tag, kAttrColor, rule.ruleColour);
        NewParagraph(1, 1, -1);
    }

    void OnImage(const HTMLTagEvent& tag)
    {
        Flush();
        HTMLInline& image = AddItem(HTMLInline::kImage);
        const std::string* pAlign = tag.Find(kAttrAlign);
        image.nAlign = pAlign ? ParseAlignment(*pAlign, 5) : 5;
        image.width = ReadLength(tag.Find(kAttrWidth));
        image.height = ReadLength(tag.Find(kAttrHeight));
        image.nBorder = ReadPixels(tag, kAttrBorder, 0);
        if (const std::string* pSource = tag.Find(kAttrSrc)) {
            image.strSource = *pSource;
            image.pImage = LoadImage(*pSource);
        }
    }

    CImagePtr LoadImage(const std::string& strSource)
    {
        // Each source string is loaded through the settings callback once per build and cached in
        // m_images, including a failed load, so a repeated src is not loaded again.
        if (strSource.empty() || !m_settings.loadImage)
            return nullptr;
        const auto it = m_images.find(strSource);
        if (it != m_images.end())
            return it->second;
        CImagePtr pImage = m_settings.loadImage(strSource);
        m_images.emplace(strSource, pImage);
        return pImage;
    }

    void OnAnchor(const HTMLTagEvent& tag)
    {
        Flush();
        const std::string* pTarget = tag.Find(kAttrHref);
        // An href opens a link: a new entry in the document's links, carrying the current link and
        // hover colours, whose index tags every item until the end tag. A name attribute adds an
        // anchor item, with or without an href.
        if (pTarget && !pTarget->empty()) {
            const std::string* pTitle = tag.Find(kAttrTitle);
            m_document.links.push_back({*pTarget, pTitle ? *pTitle : std::string(), m_uLinkColour, m_uHoverColour});
            m_nLink = static_cast<int>(m_document.links.size()) - 1;
        }
        if (const std::string* pName = tag.Find(kAttrName); pName && !pName->empty())
            AddItem(HTMLInline::kAnchor).strName = *pName;
    }

    void EndLink()
    {
        Flush();
        // Any end anchor clears the link, so a nested anchor does not restore the outer one.
        m_nLink = -1;
    }

    // ---- Tables ----

    void BeginTable(const HTMLTagEvent& tag)
    {
        Flush();
        // Tables deeper than kHTMLMaxTableDepth, or inside one already skipped, are only counted;
        // while the count is non-zero, row and cell tags close nothing.
        if (m_nIgnoredTables > 0 || CountOpen(kTable, kTable) >= kHTMLMaxTableDepth) {
            ++m_nIgnoredTables;  // too deep: what it holds joins the flow
            return;
        }
        HTMLBlock& block = CurrentFlow().blocks.emplace_back();
        block.kind = HTMLBlock::kTable;
        block.pTable = std::make_unique<HTMLTable>();
        HTMLTable& table = *block.pTable;
        ReadSideColours(tag, table.colours);
        if (const std::string* pAlign = tag.Find(kAttrAlign))
            table.nAlign = ParseAlignment(*pAlign, 3);
        table.width = ReadLength(tag.Find(kAttrWidth));
        if (const std::string* pBorder = tag.Find(kAttrBorder)) {
            int nBorder = 1;  // a bare "border" asks for one
            ParseMarkupNumber(*pBorder, nBorder);
            table.nBorder = ClampPixels(nBorder);
        }
        // Spacing and padding default to 1 pixel when absent or not a number.
        table.nSpacing = ReadPixels(tag, kAttrCellSpacing, 1);
        table.nPadding = ReadPixels(tag, kAttrCellPadding, 1);
        ReadBorderColours(tag, table.uLight, table.uDark);
        // The table container has no flow; CurrentFlow opens an implicit cell when text arrives.
        m_stack.push_back({kTable, nullptr, &table, nullptr});
    }

    // Closes what stands open above the innermost container of the kind (one found before any
    // of the stop kind), and with bAndIt that container too. False, and nothing changes, when
    // there is none, or while the tags of tables too deep to be made are being skipped.
    bool CloseTo(Kind kind, Kind stop, bool bAndIt)
    {
        if (m_nIgnoredTables > 0)
            return false;
        const int nOpen = FindOpen(kind, stop);
        if (nOpen < 0)
            return false;
        Flush();
        // With bAndIt the found container is popped too (keeping nOpen - 1); otherwise it stays on
        // top. For example a row tag in [document, table, cell, item] returns to the table.
        PopAbove(bAndIt ? nOpen - 1 : nOpen);
        return true;
    }

    void EndTable()
    {
        // A skipped table's end tag only lowers the count; a real one closes everything up to and
        // including the innermost table, even past open cells and lists.
        if (m_nIgnoredTables > 0)
            --m_nIgnoredTables;
        else
            CloseTo(kTable, kDocument, true);
    }

    void BeginRow()
    {
        // Row and cell tags are dropped when no table is open; a row tag first closes any open
        // cell.
        if (CloseTo(kTable, kDocument, false))
            Top().pTable->rows.emplace_back();
    }

    void BeginCell(const HTMLTagEvent& tag)
    {
        if (CloseTo(kTable, kDocument, false))
            OpenCell(tag);
    }

    // The search stops at the nearest table, so an end cell tag cannot close a cell of an outer
    // table.
    void EndCell() { CloseTo(kCell, kTable, true); }

    // A cell in the last row of the table at the top.
    void OpenCell(const HTMLTagEvent& tag)
    {
        // A cell that comes before any row tag gets an implicit first row.
        HTMLTable& table = *Top().pTable;
        if (table.rows.empty())
            table.rows.emplace_back();
        HTMLCell& cell = table.rows.back().emplace_back();
        // Cells inherit the table's colours and border colours, and their own attributes then
        // override them.
        cell.colours = table.colours;
        cell.uLight = table.uLight;
        cell.uDark = table.uDark;
        ReadSideColours(tag, cell.colours);
        if (const std::string* pAlign = tag.Find(kAttrAlign)) {
            const int nAlign = ParseAlignment(*pAlign, 0);
            // Cell alignments above 2 are replaced by 0.
            cell.flow.nDefaultAlign = nAlign <= 2 ? nAlign : 0;
        }
        cell.width = ReadLength(tag.Find(kAttrWidth));
        cell.height = ReadLength(tag.Find(kAttrHeight));
        cell.bNoWrap = tag.Has(kAttrNoWrap);
        ReadBorderColours(tag, cell.uLight, cell.uDark);
        m_stack.push_back({kCell, &cell.flow, nullptr, nullptr});
        // The cell's first paragraph takes its alignment.
        HTMLBlock& block = cell.flow.blocks.emplace_back();
        // The first paragraph is made here directly so that it takes the cell's default alignment,
        // unless the current font state (a heading) sets one.
        block.nAlign = Font().nAlign >= 0 ? Font().nAlign : cell.flow.nDefaultAlign;
    }

    // ---- Lists and quotes ----

    // A list or quote nested deeper than allowed is counted instead of made: its content stays
    // in the flow, on a paragraph of its own. True when the start tag was skipped so.
    bool SkipTooDeep(int& nIgnored, int nSpace)
    {
        // Lists and quotes share one depth count. At the limit, a further ul only raises
        // m_nIgnoredLists and breaks the paragraph, and its items become lines of their own.
        if (nIgnored == 0 && CountOpen(kList, kQuote) < kHTMLMaxListDepth)
            return false;
        ++nIgnored;
        BreakParagraph(nSpace, nSpace);
        return true;
    }

    // The end tag of a list or quote: a skipped one's first, else the innermost one open in the
    // current cell.
    void EndNested(Kind kind, int& nIgnored, int nSpace)
    {
        Flush();
        if (nIgnored > 0) {
            --nIgnored;
            BreakParagraph(nSpace, nSpace);
            return;
        }
        // The search stops at the nearest cell, so an end tag never closes a list or quote outside
        // the cell it is in; an unmatched end tag changes nothing.
        if (const int nOpen = FindOpen(kind, kCell); nOpen >= 0)
            PopAbove(nOpen - 1);
    }

    // Text goes into the item from now on; with a marker in the current font.
    void OpenItem(HTMLListItem& item, bool bMarker)
    {
        item.bMarker = bMarker;
        item.markerFont = Font();
        m_stack.push_back({kItem, &item.flow, nullptr, nullptr});
    }

    void BeginList(const HTMLTagEvent& tag)
    {
        Flush();
        if (SkipTooDeep(m_nIgnoredLists, 0))
            return;
        HTMLBlock& block = CurrentFlow().blocks.emplace_back();
        block.kind = HTMLBlock::kList;
        block.pList = std::make_unique<HTMLList>();
        HTMLList& list = *block.pList;
        list.bOrdered = tag.nTag == kTagOrderedList;
        list.bCompact = tag.Has(kAttrCompact);
        m_stack.push_back({kList, nullptr, nullptr, &list});
        // An item is opened at once so that text before the first li has a place to go.
        OpenItem(list.items.emplace_back(), false);  // the first item starts at once
    }

    void OnListItem()
    {
        Flush();
        // While lists are being skipped, every li is treated as outside a list.
        const int nList = m_nIgnoredLists > 0 ? -1 : FindOpen(kList, kCell);
        if (nList < 0) {
            BreakParagraph(0, 0);  // outside a list: a line of its own
            return;
        }
        // Closes the previous item and anything open inside it, leaving the list on top.
        PopAbove(nList);
        HTMLList& list = *Top().pList;
        // The first "li" of a list still empty only marks the item the list started with.
        const bool bMarksFirst = list.items.size() == 1 && !list.items[0].bMarker && FlowIsEmpty(list.items[0].flow);
        OpenItem(bMarksFirst ? list.items[0] : list.items.emplace_back(), true);
    }

    void EndList() { EndNested(kList, m_nIgnoredLists, 0); }

    void BeginQuote()
    {
        Flush();
        if (SkipTooDeep(m_nIgnoredQuotes, 1))
            return;
        HTMLBlock& block = CurrentFlow().blocks.emplace_back();
        block.kind = HTMLBlock::kQuote;
        block.pQuote = std::make_unique<HTMLFlow>();
        // A quote is a nested flow block whose text goes into paragraphs of its own.
        m_stack.push_back({kQuote, block.pQuote.get(), nullptr, nullptr});
    }

    void EndQuote() { EndNested(kQuote, m_nIgnoredQuotes, 1); }

    // Both references must outlive the builder; BuildHTMLDocument keeps the settings with its
    // caller and the document in its own pointer.
    const HTMLBuildSettings& m_settings;
    HTMLDocument& m_document;
    std::vector<Container> m_stack;
    std::vector<HTMLFontState> m_fonts;
    std::string m_strPending;
    // -1 means no link is open; otherwise this is an index into m_document.links.
    int m_nLink = -1;
    uint32_t m_uLinkColour = 0;
    uint32_t m_uHoverColour = 0;
    // The number of start tags skipped past each depth limit; each matching end tag only lowers
    // its count.
    int m_nIgnoredFonts = 0;
    int m_nIgnoredTables = 0;
    int m_nIgnoredLists = 0;
    int m_nIgnoredQuotes = 0;
    std::map<std::string, CImagePtr> m_images;
};

}  // namespace

int HTMLSizeToPoints(int nSize, int nZoom)
{
    // A negative size is points given directly: for example -12 gives 12, held within
    // kHTMLMinPoints..kHTMLMaxPoints, with the negation done in 64 bits. A size of 0 or more
    // indexes the table, with the size capped at kHTMLMaxSize and the zoom clamped; for example
    // size 3 at zoom 2 gives 12.
    if (nSize < 0)
        return static_cast<int>(std::clamp<int64_t>(-int64_t{nSize}, kHTMLMinPoints, kHTMLMaxPoints));
    return kSizePoints[std::min(nSize, kHTMLMaxSize)][std::clamp(nZoom, 0, kHTMLMaxZoom)];
}

std::unique_ptr<HTMLDocument> BuildHTMLDocument(std::string_view markup, const HTMLBuildSettings& settings)
{
    // The builder writes into the document as tokens arrive; Finish flushes the trailing pending
    // text, which would otherwise be lost.
    auto pDocument = std::make_unique<HTMLDocument>();
    CBuilder builder(settings, *pDocument);
    TokenizeHTML(markup, builder);
    builder.Finish();
    return pDocument;
}
