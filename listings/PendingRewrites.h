// Channel rewrites written but not yet put in place, and what must wait for them: the absorber
// writes the new schedule files of several update files, places them all with one round of
// flushes, and only then deletes those update files.
//
// What it guarantees: when an action given to Then runs, every rewrite added before it has been
// placed (or has failed, and been logged), and the placing is durable: the new files were flushed
// before they were renamed in and the schedule folder after. A channel is held by at most one
// pending rewrite; the writer places the batch before it merges into a channel the batch holds.
#pragma once
#include <functional>
#include <string>
#include <vector>

class CChannelSchedule;

class CPendingRewrites {
public:
    // The folder the schedules' files are in (ending in "/").
    explicit CPendingRewrites(std::string strScheduleFolder) : m_strFolder(std::move(strScheduleFolder)) {}
    CPendingRewrites(const CPendingRewrites&) = delete;
    CPendingRewrites& operator=(const CPendingRewrites&) = delete;
    ~CPendingRewrites() { PlaceAll(); }

    bool Holds(const CChannelSchedule& schedule) const;
    // The schedule's ".new" is written (WriteNewFile); it is placed with the rest.
    void Add(CChannelSchedule& schedule);
    // Runs the action now when nothing is pending, else once what is pending is placed.
    void Then(std::function<void()> action);
    // Whether enough is pending that it should be placed before more is written.
    bool IsFull() const { return m_schedules.size() >= kMaxPending; }
    // Flushes the new files, renames each into place, flushes the folder, deletes the previous
    // files, then runs the waiting actions in the order they were given.
    void PlaceAll();

private:
    // Enough for the flushes of a batch to cost little more than those of one file; few enough
    // that new listings show soon and the batch's files can all be open at once.
    static constexpr size_t kMaxPending = 64;

    const std::string m_strFolder;
    std::vector<CChannelSchedule*> m_schedules;
    std::vector<std::function<void()>> m_actions;
};
