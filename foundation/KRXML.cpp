// Parsing with expat into the element model, and the file functions of the full variant.
#include "foundation/KRXML.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include <expat.h>

#include "foundation/FileUtils.h"

namespace KRXML {

namespace {

// Builds the tree from expat's events. Handlers run inside expat's C code, so nothing may be
// thrown out of them: failures stop the parser and are remembered here.
struct CTreeBuilder {
    // Set by Parse before any handler runs; Abort needs it to stop the parser from inside a
    // handler.
    XML_Parser m_parser = nullptr;
    CElement* m_pCurrent = nullptr;
    int m_nDepth = 0;
    // Points to a string literal, so it outlives the parser. Parse prefers it to expat's own error
    // text.
    const char* m_pszAbort = nullptr;  // our own reason for stopping the parser

    void Abort(const char* reason)
    {
        m_pszAbort = reason;
        // A non-resumable stop makes the running XML_Parse return an error. Parse's loop then ends
        // and reads m_pszAbort.
        XML_StopParser(m_parser, XML_FALSE);
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        auto* self = static_cast<CTreeBuilder*>(data);
        // Depth counts open elements below the root. An element that would open when kMaxXMLDepth
        // are already open is refused, and the parse ends.
        if (self->m_nDepth >= kMaxXMLDepth) {
            self->Abort("elements nested too deeply");
            return;
        }
        try {
            CElement* child = self->m_pCurrent->AddChild(name);
            // expat passes attributes as one flat, null-terminated array of name and value pairs.
            for (size_t i = 0; attributes[i]; i += 2)
                child->SetAttribute(attributes[i], attributes[i + 1]);
            // Current element and depth move together, so OnEnd can undo both.
            self->m_pCurrent = child;
            ++self->m_nDepth;
        } catch (const std::bad_alloc&) {
            self->Abort("out of memory");
        }
    }

    static void XMLCALL OnEnd(void* data, const XML_Char* name)
    {
        auto* self = static_cast<CTreeBuilder*>(data);
        // The root has no parent, so an end event never climbs above it, and a name that differs
        // from the current element leaves the position unchanged.
        CElement* parent = self->m_pCurrent->GetParent();
        if (parent && self->m_pCurrent->m_strName == name) {
            self->m_pCurrent = parent;
            --self->m_nDepth;
        }
    }

    static void XMLCALL OnText(void* data, const XML_Char* text, int length)
    {
        auto* self = static_cast<CTreeBuilder*>(data);
        try {
            // expat may hand one text run over in several calls; appending joins them. Text on
            // both sides of a child element ends up in one value of the parent.
            self->m_pCurrent->m_strValue.append(text, static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            self->Abort("out of memory");
        }
    }
};

// Runs expat over the text; an empty result means success, otherwise the error message.
std::string Parse(const char* text, size_t length, CElement* root)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return "XML Parse error at line 0, column 0: out of memory";
    CTreeBuilder builder;
    builder.m_parser = parser;
    builder.m_pCurrent = root;
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, CTreeBuilder::OnStart, CTreeBuilder::OnEnd);
    XML_SetCharacterDataHandler(parser, CTreeBuilder::OnText);

    // expat takes an int length: hand very large texts over in pieces.
    constexpr size_t kPiece = INT_MAX / 2;
    XML_Status status = XML_STATUS_OK;
    do {
        // An empty text still makes one call, with the final flag set, so expat reports the
        // missing element instead of succeeding.
        const size_t piece = length < kPiece ? length : kPiece;
        length -= piece;
        status = XML_Parse(parser, text, static_cast<int>(piece), length == 0);
        text += piece;
    } while (status == XML_STATUS_OK && length > 0);

    std::string message;
    if (status != XML_STATUS_OK) {
        // After an abort expat only reports that parsing was aborted, so the handler's own reason
        // is used when there is one.
        const char* reason = builder.m_pszAbort ? builder.m_pszAbort : XML_ErrorString(XML_GetErrorCode(parser));
        char prefix[96];
        std::snprintf(prefix, sizeof prefix,
                      "XML Parse error at line %d, column %d: ", static_cast<int>(XML_GetCurrentLineNumber(parser)),
                      static_cast<int>(XML_GetCurrentColumnNumber(parser)));
        message = prefix;
        message += reason ? reason : "unknown error";
    }
    // Freed only after the line and column have been read, since they come from the parser.
    XML_ParserFree(parser);
    return message;
}

}  // namespace

const char* CException::GetText() const
{
    return m_strText.c_str();
}

bool ParseText(const char* text, ptrdiff_t length, bool bThrow, CElement*& out)
{
    out = nullptr;
    if (!text)
        text = "";
    // A null text is parsed as an empty one. A negative length means the text runs to its
    // terminating zero.
    const size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
    // The root is freed on failure and handed to out only on success.
    CElementPtr root(new CElement());
    std::string message = Parse(text, size, root.get());
    if (message.empty()) {
        out = root.release();
        return true;
    }
    if (bThrow)
        throw new CException(std::move(message));
    return false;
}

bool ParseFile(const std::string& path, bool bThrow, CElement*& out)
{
    out = nullptr;
    std::string text;
    // An unreadable file gives false without a message, even with bThrow.
    if (!ReadWholeFile(path, text))
        return false;
    return ParseText(text.data(), static_cast<ptrdiff_t>(text.size()), bThrow, out);
}

bool SaveFile(const CElement* element, const std::string& path, XMLStyle style)
{
    std::string text;
    // When WriteChildren fails, the file is not touched.
    return element->WriteChildren(text, style, xmlControlsDropped) && WriteTextFile(path, text);
}

std::string EscapeText(std::string_view text)
{
    std::string out;
    // Control characters are dropped here, since expat would refuse them when the text is read
    // back.
    xmlmodel::AppendEscaped(text, xmlControlsDropped, out);
    return out;
}

}  // namespace KRXML
