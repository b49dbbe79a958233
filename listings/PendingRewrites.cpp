// The absorber's batch of channel rewrites.
#include "listings/PendingRewrites.h"

#include <algorithm>
#include <utility>

#include "foundation/Log.h"
#include "listings/ChannelSchedule.h"
#include "platform/File.h"

bool CPendingRewrites::Holds(const CChannelSchedule& schedule) const
{
    return std::find(m_schedules.begin(), m_schedules.end(), &schedule) != m_schedules.end();
}

void CPendingRewrites::Add(CChannelSchedule& schedule)
{
    m_schedules.push_back(&schedule);
}

void CPendingRewrites::Then(std::function<void()> action)
{
    if (m_schedules.empty())
        action();
    else
        m_actions.push_back(std::move(action));
}

void CPendingRewrites::PlaceAll()
{
    std::vector<CChannelSchedule*> schedules = std::exchange(m_schedules, {});
    std::vector<std::function<void()>> actions = std::exchange(m_actions, {});
    if (!schedules.empty()) {
        std::vector<std::string> paths;
        paths.reserve(schedules.size());
        for (const CChannelSchedule* schedule : schedules)
            paths.push_back(schedule->GetNewFilePath());
        const std::vector<bool> flushed = plat::FlushFiles(paths);
        std::vector<CChannelSchedule*> placed;
        for (size_t i = 0; i < schedules.size(); ++i) {
            // A new file that may not be on the disk is never renamed in: the channel keeps its
            // listings, as when a write fails.
            if (!flushed[i])
                LogWarning("CPendingRewrites::PlaceAll - Could not flush %s, channel %u not updated", paths[i].c_str(),
                           schedules[i]->GetChannelID());
            else if (schedules[i]->PlaceNewFile())
                placed.push_back(schedules[i]);
            else
                LogWarning("CPendingRewrites::PlaceAll - Failed to update channel %u", schedules[i]->GetChannelID());
        }
        plat::FlushFolder(m_strFolder);
        for (CChannelSchedule* schedule : placed)
            schedule->DeleteOldFile();
    }
    for (const std::function<void()>& action : actions)
        action();
}
