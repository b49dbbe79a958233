/*
 * Fills the XMLTV test guide's day tokens with real dates, and reads any document into a
 * CCollected sink. GuideFixture loads the guide file and puts DayText of the given day in place of
 * each @D0@ and of the next day in place of each @D1@. ReadGuide feeds one CReader in fixed-size
 * pieces, so tests can check that the size of the pieces does not change what the reader hands on.
 */
#include "tests/xmltv/GuideFixture.h"

#include <algorithm>

#include "foundation/FileUtils.h"
#include "tools/common/XmltvTime.h"

std::string DayText(int64_t time)
{
    int64_t year = 0;
    unsigned month = 0, day = 0;
    xmltv::UnixDayToCivil(time / 86400, year, month, day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u%02u", int(year), month, day);
    return text;
}

std::string GuideFixture(int64_t day)
{
    std::string guide;
    ReadWholeFile(QVL_TEST_DATA "/xmltv/guide.xml", guide);
    for (auto [token, text] : {std::pair{"@D0@", DayText(day)}, std::pair{"@D1@", DayText(day + 86400)}})
        for (size_t at = guide.find(token); at != std::string::npos; at = guide.find(token, at))
            guide.replace(at, 4, text);
    return guide;
}

const xmltv::Programme* CCollected::Find(const std::string& title) const
{
    for (const xmltv::Programme& p : programmes)
        for (const xmltv::Text& t : p.titles)
            if (t.strText == title)
                return &p;
    return nullptr;
}

std::string ReadGuide(const std::string& document, CCollected& out, size_t nPiece, xmltv::Limits limits)
{
    xmltv::CReader reader(out, limits);
    for (size_t at = 0; at < document.size(); at += nPiece)
        if (!reader.Feed(document.data() + at, std::min(nPiece, document.size() - at)))
            return reader.Error();
    return reader.Finish() ? "" : reader.Error();
}
