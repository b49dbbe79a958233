// What the guide import keeps in the content folder between imports, so that a channel keeps
// its number and its listings: each channel's number (given in order of first appearance),
// its XMLTV id, its last update number and the checksum of the listings in it, its logo's
// source; and the keyword list, whose positions programmes refer to.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct StoredChannel {
    uint32_t uID = 0;
    std::string strXmltvID;
    uint32_t uUpdate = 0;  // the number of its last update file, 0 before the first
    uint32_t uDigest = 0;  // checksum of that update's listings
    std::string strIcon;  // the logo's source that its logo file was made from
};

class CLineUpStore {
public:
    // Channel numbers stay below the limit of the update list request.
    static constexpr uint32_t kMaxChannelID = 0xFFFFF;

    // A missing file is an empty store; false, with the reason, for a damaged one.
    bool Load(const std::string& path, std::string& error);
    // Written through a temporary file, so a reader sees the old store or the new one.
    bool Save(const std::string& path) const;

    // The channel of an XMLTV id, made with the next number when new; null once the numbers
    // are used up.
    StoredChannel* Channel(const std::string& xmltvID);
    StoredChannel* Find(const std::string& xmltvID);
    const std::vector<StoredChannel>& Channels() const { return m_channels; }
    StoredChannel& At(size_t position) { return m_channels[position]; }

    // The position of a keyword (compared without regard to case), added when new; -1 once the
    // list is full.
    int Keyword(const std::string& word);
    const std::vector<std::string>& Keywords() const { return m_keywords; }

private:
    std::vector<StoredChannel> m_channels;
    std::unordered_map<std::string, size_t> m_byXmltvID;
    uint32_t m_uNextID = 1;
    std::vector<std::string> m_keywords;
    std::unordered_map<std::string, uint16_t> m_keywordIndex;  // by folded word
};
