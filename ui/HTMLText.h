// Reading the markup of HTML sections: character entities and the tokenizer that turns the
// markup into text and tag events. Everything here is pure text work; the document is built
// from the events elsewhere (ui/HTMLDocument.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Characters ----

// Appends the code point as UTF-8; code points that are no characters (above U+10FFFF, or
// surrogates) append U+FFFD.
void AppendUtf8(std::string& strOut, uint32_t uCodePoint);

// The code point of an entity name: the exact name first ("Ccedil" 199, "ccedil" 231), then,
// for a name of no exact match, the same name without regard to case. False for an unknown
// name.
bool LookupEntity(std::string_view name, uint32_t& uCodePoint);

// Reads the character reference that starts at text[pos] (an "&"). On success appends what it
// stands for (nothing for "&#0;" and the control characters below U+0020 and U+007F), moves pos
// past the ";" and answers true. An unknown or unterminated reference (no ";" within
// kMaxEntityLength characters) answers false and leaves pos and the output alone. Numeric
// references are decimal ("&#8364;") or hexadecimal ("&#x20AC;"); their parse saturates, so huge
// numbers give U+FFFD; 128 to 159 are read as the Windows-1252 characters they stand for in
// older texts.
bool DecodeEntity(std::string_view text, size_t& pos, std::string& strOut);
inline constexpr size_t kMaxEntityLength = 255;

// The text with every character reference decoded; unknown ones stay as they are.
std::string DecodeEntities(std::string_view text);

// The text cut to at most nMax bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t nMax);
// The text with its ASCII capitals made small (names compared without regard to case).
std::string LowerAscii(std::string_view text);

// ---- Tags and attributes ----

enum HTMLTag : int {
    kTagUnknown = 0,
    kTagBody,
    kTagFont,
    kTagBold,
    kTagUnderline,
    kTagItalic,
    kTagImage,
    kTagCell,
    kTagRow,
    kTagHeaderCell,
    kTagTable,
    kTagRule,
    kTagParagraph,
    kTagBreak,
    kTagAnchor,
    kTagH1,
    kTagH2,
    kTagH3,
    kTagH4,
    kTagH5,
    kTagH6,
    kTagListItem,
    kTagOrderedList,
    kTagUnorderedList,
    kTagBlockQuote,
};

enum HTMLAttribute : int {
    kAttrUnknown = 0,
    kAttrAlign,
    kAttrVAlign,
    kAttrNoShade,
    kAttrSize,
    kAttrWidth,
    kAttrHeight,
    kAttrName,
    kAttrHref,
    kAttrTitle,
    kAttrSrc,
    kAttrColor,
    kAttrBgColor,
    kAttrBgColorLeft,
    kAttrBgColorRight,
    kAttrBgColorTop,
    kAttrBgColorBottom,
    kAttrFace,
    kAttrClass,
    kAttrAlt,
    kAttrBorder,
    kAttrNoWrap,
    kAttrCellSpacing,
    kAttrCellPadding,
    kAttrBorderColor,
    kAttrBorderColorLight,
    kAttrBorderColorDark,
    kAttrLink,
    kAttrALink,
    kAttrValue,
    kAttrType,
    kAttrCompact,
};

// Names longer than this are unknown; values longer than kMaxAttributeValue bytes are cut on a
// character boundary.
inline constexpr size_t kMaxTagName = 20;
inline constexpr size_t kMaxAttributeValue = 256;

// The code of a tag or attribute name, without regard to case; unknown names give 0. "strong"
// is bold, "em" italic, "dir" and "menu" unordered lists.
HTMLTag LookupTag(std::string_view name);
HTMLAttribute LookupAttribute(std::string_view name);

// One tag as the tokenizer read it. Attribute values have their character references decoded.
struct HTMLTagEvent {
    struct Attribute {
        HTMLAttribute nCode = kAttrUnknown;
        std::string strValue;
    };

    HTMLTag nTag = kTagUnknown;
    bool bEnd = false;  // "</...>"
    std::vector<Attribute> attributes;  // known attributes only, in order

    // The value of the last attribute of that code; null when it is absent.
    const std::string* Find(HTMLAttribute nCode) const;
    bool Has(HTMLAttribute nCode) const { return Find(nCode) != nullptr; }
};

// Receives the tokenizer's events in order.
class IHTMLTokenSink {
public:
    // A run of text with its references decoded; white space already collapsed to one space.
    virtual void OnText(std::string_view text) = 0;
    // A tag of a known name (unknown tags are not reported).
    virtual void OnTag(const HTMLTagEvent& tag) = 0;

protected:
    ~IHTMLTokenSink() = default;
};

// Reads the markup: carriage returns are dropped, tabs and line feeds are spaces, a run of white
// space in text is one space; "&" starts a character reference (a character it produces never
// starts a tag); "<" ends the text and starts a tag that runs to the next ">" or "<" outside
// double quotes (or to the end of the markup). Never fails.
void TokenizeHTML(std::string_view markup, IHTMLTokenSink& sink);

// Numbers in markup: decimal digits after optional blanks and sign, the parse saturating at
// the limits of int. A value with "%" is a percentage. False when there are no digits.
bool ParseMarkupNumber(std::string_view text, int& nValue);
bool IsMarkupPercentage(std::string_view text);

// An alignment word, without regard to case: "left" 0, "center" 1, "right" 2, "top" 3,
// "middle" 4, "bottom" 5; nDefault for any other text.
int ParseAlignment(std::string_view text, int nDefault);
