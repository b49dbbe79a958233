// The sorted programme list: adding in order and the comparison of each sort mode.
#include <algorithm>

#include "listings/ChannelGroups.h"
#include "listings/MarkerManager.h"
#include "listings/Programme.h"
#include "platform/PathText.h"

namespace {

// Collapses a difference to -1, 0 or 1, so each sort mode gives only an order and never a
// magnitude.
int Sign(int64_t n)
{
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// A programme with no channel assignment gets an empty name, which sorts before any named channel
// in ascending order.
std::string AssignmentName(const CProgramme& programme)
{
    const CChannelAssignmentPtr& pAssignment = programme.GetChannelAssignment();
    return pAssignment ? GetDisplayName(*pAssignment) : std::string();
}

std::string AssignmentEPG(const CProgramme& programme)
{
    const CChannelAssignmentPtr& pAssignment = programme.GetChannelAssignment();
    return pAssignment ? pAssignment->GetEPG() : std::string();
}

bool AllDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// EPG numbers as "9" followed by the text: a longer text is a larger number, and texts of one
// length compare digit by digit, so there is nothing to overflow.
int CompareEPG(const std::string& a, const std::string& b)
{
    // If either text has a non-digit, both are compared as plain text; an empty text counts as all
    // digits and so sorts before any number.
    if (!AllDigits(a) || !AllDigits(b))
        return Sign(a.compare(b));
    // For example, "99" against "101": the lengths are 2 and 3, so "99" comes first, where plain
    // text order would put it after.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return Sign(a.compare(b));
}

int CategoryPosition(const CProgramme& programme)
{
    const CCategoryPtr& pCategory = programme.GetCategory();
    // No category gives -1, which sorts before every listed position, assuming positions start at
    // 0.
    return pCategory ? CCategoryList::Instance().GetPosition(pCategory->GetID()) : -1;
}

int MinuteOfDay(const CDateTime& time)
{
    // Only the clock time counts, so 21:30 on any day gives 1290 and programmes from different
    // days interleave.
    return time.GetHour() * 60 + time.GetMinute();
}

}  // namespace

int CProgrammeList::Compare(int nSortMode, const CProgramme& a, const CProgramme& b)
{
    switch (nSortMode) {
    case 1:
        return CompareFolded(AssignmentName(a), AssignmentName(b));
    case 5:
        return Sign(CategoryPosition(a) - CategoryPosition(b));
    case 6:
        return CompareFolded(a.GetTitle(), b.GetTitle());
    case 7:
    // Modes 7 and 18 order by the same start time.
    case 18:
        return Sign(int64_t(a.GetStartTime()) - int64_t(b.GetStartTime()));
    case 8:
        return Sign(MinuteOfDay(a.GetStart()) - MinuteOfDay(b.GetStart()));
    case 9:
        return Sign(MinuteOfDay(a.GetEnd()) - MinuteOfDay(b.GetEnd()));
    case 10:
        return Sign(int(a.GetDuration()) - int(b.GetDuration()));
    case 12:
        return CompareEPG(AssignmentEPG(a), AssignmentEPG(b));
    case 13:
        return Sign(a.GetStart().GetDayOfWeek() - b.GetStart().GetDayOfWeek());
    case 14: {
        const CMarkerManager& markers = CMarkerManager::Instance();
        return Sign(int64_t(markers.GetMatchingMarkers(a).size()) - int64_t(markers.GetMatchingMarkers(b).size()));
    }
    case 15:
        // The 16-bit numbers widen to int before the subtraction, so it cannot wrap.
        return Sign(a.GetDetails().GetSeriesNumber() - b.GetDetails().GetSeriesNumber());
    case 16:
        return Sign(a.GetDetails().GetEpisodeNumber() - b.GetDetails().GetEpisodeNumber());
    case 17:
        // Ascending, programmes on now come first; Add's direction reverses this when descending.
        if (a.IsOnNow() != b.IsOnNow())
            return a.IsOnNow() ? -1 : 1;
        // Among programmes alike in being on now, the end time of day decides.
        return Compare(9, a, b);
    case 19:
        return CompareFolded(a.GetDetails().GetEpisodeName(), b.GetDetails().GetEpisodeName());
    case 20:
        return CompareFolded(a.GetDetails().GetCertificate(), b.GetDetails().GetCertificate());
    case 21:
        return Sign(a.GetDetails().GetStarRating() - b.GetDetails().GetStarRating());
    default:
        return 0;  // unsorted, and the modes kept for older lists
    }
}

void CProgrammeList::Add(CProgrammePtr pProgramme)
{
    // Unsorted lists keep arrival order. Sorted lists need m_items already in this mode and
    // direction.
    if (m_nSortMode == 0) {
        m_items.push_back(std::move(pProgramme));
        return;
    }
    // Binary search; landing on an equal element inserts before it.
    const int nDirection = m_bAscending ? 1 : -1;
    size_t nLow = 0;
    size_t nHigh = m_items.size();
    while (nLow < nHigh) {
        const size_t nMiddle = nLow + (nHigh - nLow) / 2;
        // The direction factor makes one search serve both orders.
        const int nOrder = nDirection * Compare(m_nSortMode, *pProgramme, *m_items[nMiddle]);
        if (nOrder == 0) {
            // Stopping at the first equal element found puts the new one just before it.
            nLow = nHigh = nMiddle;
            break;
        }
        if (nOrder < 0)
            nHigh = nMiddle;
        else
            nLow = nMiddle + 1;
    }
    // For example, inserting 25 into 10, 20, 30: the middle is 20, so nLow becomes 2; the middle
    // is then 30, so nHigh becomes 2, and 25 goes in at index 2.
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(nLow), std::move(pProgramme));
}
