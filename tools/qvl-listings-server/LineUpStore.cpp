// The store is a text file, one record a line, fields separated by blanks, texts with blanks,
// control characters and "%" written as %XX:
//   qvl-lineup 1
//   next NUMBER
//   channel NUMBER UPDATE DIGEST XMLTV-ID ICON
//   keyword WORD
#include "LineUpStore.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "foundation/FileUtils.h"
#include "foundation/TextFold.h"
#include "platform/File.h"
#include "platform/PathText.h"

namespace {

// Each byte at or below a blank (blanks and control characters), each "%" and DEL become "%" with
// two uppercase hex digits, so "a b" is written "a%20b". Bytes above 0x7F pass through as they
// are, and the result never holds a blank, so each field reads back with one ">>".
std::string Escape(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c <= ' ' || c == '%' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    // An empty field would leave nothing between two blanks, and every later field of the line
    // would shift by one when read back.
    return out.empty() ? "%" : out;  // a lone "%" stands for the empty text
}

// The inverse of Escape; false for a "%" not followed by two uppercase hex digits, which Load
// counts as a damaged line.
bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    if (text == "%")
        return true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
        // "i + 2 >= size" means the second digit is missing: for "%4", i is 0 and size is 2.
        if (i + 2 >= text.size() || hex(text[i + 1]) < 0 || hex(text[i + 2]) < 0)
            return false;
        // "%25" gives 2 * 16 + 5 = 37, the "%" itself.
        out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
        i += 2;
    }
    return true;
}

}  // namespace

// The store is emptied first, so a failed or repeated load keeps nothing from before. Each line is
// told apart by its first word, and an empty line is skipped.
bool CLineUpStore::Load(const std::string& path, std::string& error)
{
    *this = CLineUpStore();
    std::string text;
    if (!plat::FileExists(path))
        return true;
    if (!ReadWholeFile(path, text)) {
        error = "cannot read " + path;
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    size_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        bool bGood = true;
        // The header is compared whole, so another version number or an extra blank rejects the
        // file.
        if (number == 1) {
            bGood = line == "qvl-lineup 1";
        } else if (kind == "next") {
            // 0 is refused, since channel numbers start at 1.
            bGood = bool(fields >> m_uNextID) && m_uNextID > 0;
        } else if (kind == "channel") {
            StoredChannel ch;
            std::string id, icon;
            // A repeated XMLTV id or a number outside 1..kMaxChannelID rejects the whole file.
            bGood = fields >> ch.uID >> ch.uUpdate >> ch.uDigest >> id >> icon && Unescape(id, ch.strXmltvID) &&
                    Unescape(icon, ch.strIcon) && ch.uID > 0 && ch.uID <= kMaxChannelID &&
                    !m_byXmltvID.count(ch.strXmltvID);
            if (bGood) {
                m_byXmltvID[ch.strXmltvID] = m_channels.size();
                // Keeps the next number above every stored one: channel 7 makes it at least 8.
                m_uNextID = std::max(m_uNextID, ch.uID + 1);
                m_channels.push_back(std::move(ch));
            }
        } else if (kind == "keyword") {
            std::string raw, word;
            // The cap keeps every position within uint16_t, as Keyword does. For a word that folds
            // like an earlier one, emplace keeps the earlier position in the index, while the word
            // still takes a place in the list.
            bGood = fields >> raw && Unescape(raw, word) && m_keywords.size() < 0xFFFF;
            if (bGood) {
                m_keywordIndex.emplace(textfold::FoldText(word), uint16_t(m_keywords.size()));
                m_keywords.push_back(word);
            }
        } else if (!kind.empty()) {
            bGood = false;
        }
        // A bad line clears the whole store rather than keeping the lines before it; lines are
        // counted from 1.
        if (!bGood) {
            error = path + " is damaged at line " + std::to_string(number);
            *this = CLineUpStore();
            return false;
        }
    }
    return true;
}

// Channels and keywords are written in their list order, so keyword positions survive a save and
// load. The folder is made first, and the text goes to "PATH.new" before it is moved over the
// store.
bool CLineUpStore::Save(const std::string& path) const
{
    std::string text = "qvl-lineup 1\nnext " + std::to_string(m_uNextID) + "\n";
    for (const StoredChannel& ch : m_channels)
        text += "channel " + std::to_string(ch.uID) + " " + std::to_string(ch.uUpdate) + " " +
                std::to_string(ch.uDigest) + " " + Escape(ch.strXmltvID) + " " + Escape(ch.strIcon) + "\n";
    for (const std::string& word : m_keywords)
        text += "keyword " + Escape(word) + "\n";
    const std::string temporary = path + ".new";
    return CreateFolderChain(FolderOf(path)) && WriteTextFile(temporary, text) &&
           plat::MoveFileReplacing(temporary, path);
}

// The returned pointer points into m_channels, so a later call that adds a channel can invalidate
// it.
StoredChannel* CLineUpStore::Channel(const std::string& xmltvID)
{
    if (StoredChannel* found = Find(xmltvID))
        return found;
    // Once the numbers pass 0xFFFFF no channel is added, but existing ids are still found.
    if (m_uNextID > kMaxChannelID)
        return nullptr;
    StoredChannel ch;
    ch.uID = m_uNextID++;
    ch.strXmltvID = xmltvID;
    m_byXmltvID[xmltvID] = m_channels.size();
    m_channels.push_back(std::move(ch));
    return &m_channels.back();
}

StoredChannel* CLineUpStore::Find(const std::string& xmltvID)
{
    auto it = m_byXmltvID.find(xmltvID);
    return it == m_byXmltvID.end() ? nullptr : &m_channels[it->second];
}

// The word is looked up by its folded form, so "News" finds "news"; a new word is kept as first
// given.
int CLineUpStore::Keyword(const std::string& word)
{
    std::string key = textfold::FoldText(word);
    auto it = m_keywordIndex.find(key);
    if (it != m_keywordIndex.end())
        return it->second;
    // The cap keeps every position within uint16_t.
    if (m_keywords.size() >= 0xFFFF)
        return -1;
    m_keywordIndex.emplace(std::move(key), uint16_t(m_keywords.size()));
    m_keywords.push_back(word);
    return int(m_keywords.size() - 1);
}
