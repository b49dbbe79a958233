/*
 * Reads a crash page back for tests: it finds form field values, report elements and stack items
 * by the fixed text around them and decodes the character references inside, so tests compare
 * decoded values with the raw inputs. DecodeReferences inverts the writer's escaping, turning
 * numeric references back into UTF-8 through AppendUtf8. The lookups answer "<missing>" when their
 * marker is absent, keeping an absent place distinct from an empty value. MarkupProblems parses
 * the whole page with a small tag parser and answers "" when it passes, otherwise a message naming
 * the first problem and its byte offset.
 */
#include "tests/crash/PageReader.h"

#include <algorithm>
#include <cstdint>
#include <regex>

namespace {

// Picks 1 to 4 bytes by range; e.g. 233 is below 0x800, so it gives 0xC0 | 233 >> 6 = 0xC3 and
// 0x80 | (233 & 0x3F) = 0xA9.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The length of the reference at text[at] ('&' included), 0 when none starts there.
size_t ReferenceLength(const std::string& text, size_t at)
{
    // Only the five named references the writer uses plus decimal and hex numeric ones count; '^'
    // anchors the match at the '&'.
    static const std::regex reference("^&(amp|lt|gt|quot|#39|#[0-9]+|#x[0-9a-fA-F]+);");
    std::smatch match;
    // Only the next 16 bytes are searched, so a reference longer than that is not recognised.
    const std::string rest = text.substr(at, 16);
    return std::regex_search(rest, match, reference) ? static_cast<size_t>(match.length(0)) : 0;
}

}  // namespace

std::string DecodeReferences(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // An '&' that starts no recognised reference is copied as a literal character.
        const size_t length = text[i] == '&' ? ReferenceLength(text, i) : 0;
        if (!length) {
            out += text[i++];
            continue;
        }
        // The text between '&' and ';', e.g. "#233" for "&#233;".
        const std::string name = text.substr(i + 1, length - 2);
        // "#39" has no named branch: name[1] is not 'x', so it goes through the decimal branch and
        // gives the apostrophe, like any other decimal reference.
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name[1] == 'x')
            AppendUtf8(out, static_cast<uint32_t>(std::stoul(name.substr(2), nullptr, 16)));
        else
            AppendUtf8(out, static_cast<uint32_t>(std::stoul(name.substr(1))));
        i += length;
    }
    return out;
}

// Only the first such pair counts, and the value ends at the next single quote, which holds
// because the writer escapes every quote; without a closing quote the rest of the page is taken.
std::string FieldValue(const std::string& page, const std::string& name)
{
    const std::string marker = "name='" + name + "' value='";
    const size_t at = page.find(marker);
    if (at == std::string::npos)
        return "<missing>";
    const size_t start = at + marker.size();
    return DecodeReferences(page.substr(start, page.find('\'', start) - start));
}

// Decodes the text between the first opening tag and the first closing tag after it.
std::string ReportElement(const std::string& page, const std::string& name)
{
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    const size_t at = page.find(open);
    if (at == std::string::npos)
        return "<missing>";
    const size_t start = at + open.size();
    const size_t end = page.find(close, start);
    if (end == std::string::npos)
        return "<missing>";
    return DecodeReferences(page.substr(start, end - start));
}

std::vector<std::vector<std::string>> ReportStacks(const std::string& page)
{
    std::vector<std::vector<std::string>> stacks;
    // Each stack runs from its "\r\n<stack>" to the next "\r\n</stack>"; an empty stack yields an
    // empty list, so the list count equals the stack elements written, and an unclosed stack ends
    // the scan.
    for (size_t at = page.find("\r\n<stack>"); at != std::string::npos; at = page.find("\r\n<stack>", at + 1)) {
        const size_t end = page.find("\r\n</stack>", at);
        if (end == std::string::npos)
            break;
        std::vector<std::string> items;
        const std::string body = page.substr(at, end - at);
        for (size_t item = body.find("<stack-item>"); item != std::string::npos;
             item = body.find("<stack-item>", item + 1)) {
            // 12 is the length of "<stack-item>".
            const size_t start = item + 12;
            items.push_back(DecodeReferences(body.substr(start, body.find("</stack-item>", start) - start)));
        }
        stacks.push_back(items);
    }
    return stacks;
}

std::string MarkupProblems(const std::string& page)
{
    // br and input take no end tag; the listed blocks end an open paragraph, as HTML's paragraph
    // rule does.
    static const std::vector<std::string> voidElements = {"br", "input"};
    static const std::vector<std::string> blocks = {"p", "form", "h1", "h2", "h3", "textarea"};
    // An attribute is a lowercase name, optionally equal to a single-quoted value with no quote or
    // '<' inside, or to a bare number such as rows=3.
    static const std::regex attribute("^\\s+([a-z]+)(=('[^'<]*'|[0-9]+))?");
    std::vector<std::string> open;
    for (size_t i = 0; i < page.size();) {
        if (page[i] == '&') {
            if (!ReferenceLength(page, i))
                return "an '&' that starts no reference at " + std::to_string(i);
            // Only the '&' is skipped; the rest of a valid reference is letters, digits, '#' and
            // ';', which pass as plain text.
            ++i;
            continue;
        }
        // A bare '>' in text is rejected, stricter than HTML, so escaping of '>' is checked too.
        if (page[i] == '>')
            return "a '>' in text at " + std::to_string(i);
        if (page[i] != '<') {
            ++i;
            continue;
        }
        const bool closing = page.compare(i, 2, "</") == 0;
        size_t at = i + (closing ? 2 : 1);
        const size_t nameEnd = page.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789", at);
        const std::string name = page.substr(at, nameEnd - at);
        if (name.empty())
            return "a '<' in text at " + std::to_string(i);
        at = nameEnd;
        if (!closing) {
            std::smatch match;
            std::string rest = page.substr(at, 4096);
            // Each match moves at past one attribute; the first non-matching byte must then be the
            // tag's '>'.
            while (std::regex_search(rest, match, attribute)) {
                at += static_cast<size_t>(match.length(0));
                rest = page.substr(at, 4096);
            }
        }
        if (at >= page.size() || page[at] != '>')
            return "the tag <" + name + "> does not parse at " + std::to_string(i);
        i = at + 1;
        if (closing) {
            if (!open.empty() && open.back() == "p" && name != "p")
                open.pop_back();  // a paragraph ends with the element around it
            if (open.empty() || open.back() != name)
                return "</" + name + "> closes " + (open.empty() ? std::string("nothing") : "<" + open.back() + ">");
            open.pop_back();
            continue;
        }
        if (std::find(voidElements.begin(), voidElements.end(), name) != voidElements.end())
            continue;
        // A text area does not end an open paragraph, matching the expected page where the
        // paragraph holding a text area closes after it.
        if (std::find(blocks.begin(), blocks.end(), name) != blocks.end() && !open.empty() && open.back() == "p" &&
            name != "textarea")
            open.pop_back();
        if (name == "style" || name == "textarea") {
            // Raw text up to the element's end; inside it no "</" may start early.
            const size_t end = page.find("</" + name + ">", i);
            if (end == std::string::npos)
                return "<" + name + "> is not closed";
            const std::string body = page.substr(i, end - i);
            // Inside a text area every '&' must still start a reference, so escaped report text is
            // checked there as well.
            if (name == "textarea" && body.find('&') != std::string::npos) {
                for (size_t a = body.find('&'); a != std::string::npos; a = body.find('&', a + 1))
                    if (!ReferenceLength(body, a))
                        return "an '&' that starts no reference in the text area at " + std::to_string(i + a);
            }
            // 3 is the length of "</" and ">" around the name.
            i = end + name.size() + 3;
            continue;
        }
        open.push_back(name);
    }
    // Only the innermost unclosed element is named.
    if (!open.empty())
        return "<" + open.back() + "> is not closed";
    return "";
}
