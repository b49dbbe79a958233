// The XMLTV test guide (tests/data/xmltv/guide.xml) with its days filled in, and a collector of
// what the XMLTV reader hands on.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/common/XmltvReader.h"

// The guide with @D0@ made the day of `day` (seconds since 1970, UTC) and @D1@ the day after.
std::string GuideFixture(int64_t day);
// "YYYYMMDD" of the day of a time.
std::string DayText(int64_t time);

class CCollected : public xmltv::ISink {
public:
    std::vector<xmltv::Channel> channels;
    std::vector<xmltv::Programme> programmes;
    std::map<xmltv::ESkip, int> skipped;

    void OnChannel(const xmltv::Channel& channel) override { channels.push_back(channel); }
    void OnProgramme(const xmltv::Programme& programme) override { programmes.push_back(programme); }
    void OnSkipped(xmltv::ESkip reason, const xmltv::Programme&) override { ++skipped[reason]; }

    const xmltv::Programme* Find(const std::string& title) const;
};

// Reads a whole document in pieces of the size given; the reader's error, "" when it read.
std::string ReadGuide(const std::string& document, CCollected& out, size_t nPiece = 4096, xmltv::Limits limits = {});
