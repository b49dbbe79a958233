/*
 * Decides whether a marker picks out a programme, and whether a single-showing marker has expired.
 * Matches tries the title, category, channel, start-time and series/episode filters first and
 * fails at the first miss. Only when SetSearchTerms compiled terms does it then collect the chosen
 * programme texts and pass them together to the compiled search.
 */
#include "listings/Marker.h"

#include "foundation/TextFold.h"
#include "listings/ProgrammeDetails.h"

namespace {

constexpr int64_t kExpiryDelay = 86400;  // a showing's marker lasts a day past its start

bool StartMatches(const MarkerTime& time, const CProgramme& programme)
{
    // Only kExactStart compares raw start seconds; the other kinds use the local day and the
    // minute of the day.
    if (time.m_nKind == MarkerTime::kExactStart)
        return int64_t(programme.GetStartTime()) == time.m_nStart;
    const CDateTime start = programme.GetStart();
    const int day = start.GetDayOfWeek();
    const int minutes = start.GetHour() * 60 + start.GetMinute();
    switch (time.m_nKind) {
    case MarkerTime::kDaysOfWeek:
        if (!(time.m_uDays & (1u << day)))
            return false;
        if (!time.m_bWindow)
            return true;
        // With from <= to the window is the half-open [from, to), so equal ends match no start.
        // From 1320 to 120 wraps midnight: it takes 23:30 (1410) and 01:00 (60) but not 12:00
        // (720).
        if (time.m_nWindowFrom <= time.m_nWindowTo)
            return minutes >= time.m_nWindowFrom && minutes < time.m_nWindowTo;
        return minutes >= time.m_nWindowFrom || minutes < time.m_nWindowTo;
    case MarkerTime::kTimeOfDay:
        return start.GetHour() == time.m_nHour && start.GetMinute() == time.m_nMinute;
    case MarkerTime::kDayAndTime:
        return day == time.m_nDayOfWeek && start.GetHour() == time.m_nHour && start.GetMinute() == time.m_nMinute;
    default:
        return false;
    }
}

std::string JoinPeople(const CProgrammeDetails& details)
{
    std::string joined;
    for (const char* role : kRoleLabels)
        for (const std::string& name : details.GetPeople(role))
            joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

}  // namespace

void CMarker::SetSearchTerms(const std::string& strTerms, CSearchExpression::MatchMode mode)
{
    std::shared_ptr<const CSearchExpression> pSearch;
    // The expression is built before either member changes, so a throwing constructor leaves the
    // earlier terms in place. Empty terms leave no search, which Matches treats as a pass.
    if (!strTerms.empty())
        pSearch = std::make_shared<const CSearchExpression>(strTerms, mode);
    m_pSearch = std::move(pSearch);
    m_strSearchTerms = strTerms;
}

bool CMarker::Matches(const CProgramme& programme, const Names& names) const
{
    if (!m_strTitle.empty() && !textfold::EqualFolded(programme.GetTitle(), m_strTitle))
        return false;
    if (!m_bAllCategories && !m_categories.count(programme.GetCategoryID()))
        return false;
    if (!m_bAllChannels && !m_channels.count(programme.GetChannelID()))
        return false;
    if (!StartMatches(m_time, programme))
        return false;
    // Details are fetched only when a series or episode number must be compared.
    if (m_series || m_episode) {
        const CProgrammeDetails& details = programme.GetDetails();
        if (m_series && details.GetSeriesNumber() != *m_series)
            return false;
        if (m_episode && details.GetEpisodeNumber() != *m_episode)
            return false;
    }
    if (!m_pSearch)
        return true;

    // Texts follow the SearchText bit order. A null category, an unset channel-name function or a
    // missing keyword list just drops that text.
    std::vector<std::string> texts;
    if (m_uSearchTexts & kSearchTitle)
        texts.push_back(programme.GetTitle());
    if (m_uSearchTexts & kSearchScheduleDescription)
        texts.push_back(programme.GetScheduleDescription());
    if (m_uSearchTexts & kSearchDescription)
        texts.push_back(programme.GetDetails().GetDescription());
    if (m_uSearchTexts & kSearchPeople)
        texts.push_back(JoinPeople(programme.GetDetails()));
    if ((m_uSearchTexts & kSearchCategory) && programme.GetCategory())
        texts.push_back(programme.GetCategory()->GetName());
    if ((m_uSearchTexts & kSearchChannel) && names.m_channelName)
        texts.push_back(names.m_channelName(programme.GetChannelID()));
    if ((m_uSearchTexts & kSearchKeywords) && names.m_pKeywords)
        for (const uint16_t index : programme.GetKeywords())
            texts.push_back(names.m_pKeywords->GetKeyword(index));
    return m_pSearch->Matches(texts);
}

bool CMarker::IsExpired(int64_t nNow) const
{
    // The test is strictly more than a day: with m_nStart 1000 the marker is expired from nNow
    // 87401 on.
    return m_time.m_nKind == MarkerTime::kExactStart && m_time.m_nStart + kExpiryDelay < nNow;
}
