// qvl now: what is on now and next on each channel of the line-up, for people at a terminal:
// channel names, local times, columns aligned, and how long the programme on now has left.
// qvl db now keeps the tab-separated form for scripts.
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "foundation/TextFold.h"
#include "listings/ChannelManager.h"
#include "listings/ProgrammeDB.h"
#include "listings/ProgrammeDBManager.h"
#include "platform/Clock.h"
#include "tools/qvl/Command.h"
#include "tools/qvl/ListingsOptions.h"

namespace {

int RunNow(const qvl::Arguments& args);

const qvl::Command kNow = {
    "now",
    "[--at TIME] [--channel ID]... [--schedule-folder DIR] [--pending-folder DIR] [--app-folder DIR]",
    "shows what is on now and next on each channel",
    "One line per channel of the line-up: its name, the programme on now with its local start\n"
    "and end and how long it has left, and the one after it. TIME is as for qvl db (\"now\",\n"
    "now+2h, 2026-12-11T20:00Z). qvl db now prints the same programmes tab-separated for scripts.",
    RunNow,
};

// Programme titles are cut to this many columns by Fit; channel names are cut to 24.
constexpr size_t kMaxTitleColumns = 40;

// Columns a code point takes on a terminal: two for the wide East Asian scripts.
size_t Columns(uint32_t c)
{
    const bool bWide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                       (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                       (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
    // Control codes below 0x20 take no columns; every other code point takes one, or two when it
    // falls in one of the wide ranges.
    return c < 0x20 ? 0 : bWide ? 2 : 1;
}

size_t Width(const std::string& text)
{
    size_t width = 0;
    for (size_t i = 0; i < text.size();)
        width += Columns(textfold::DecodeUTF8(text, i));
    return width;
}

// The text cut to the columns given, with "…" where it was cut.
std::string Fit(const std::string& text, size_t columns)
{
    // Text that fits is returned untouched. Otherwise whole code points are kept while they and
    // one column for "…" still fit, e.g. "abcdefg" cut to 5 columns becomes "abcd…", and a wide
    // character is never split.
    if (Width(text) <= columns)
        return text;
    std::string out;
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const uint32_t c = textfold::DecodeUTF8(text, i);
        if (width + Columns(c) + 1 > columns)
            break;
        width += Columns(c);
        out.append(text, start, i - start);
    }
    return out + "…";
}

std::string Pad(const std::string& text, size_t columns)
{
    const size_t width = Width(text);
    // Padding is by display width, so wide characters line up; text already wider than the column
    // is left unpadded.
    return width >= columns ? text : text + std::string(columns - width, ' ');
}

std::string LocalClock(uint32_t time)
{
    std::tm local{};
    // Unix seconds are turned into the local clock, so the times follow the machine's time zone,
    // unlike qvl db.
    plat::UtcToLocal(time, local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
    return text;
}

std::string Left(uint32_t seconds)
{
    // Minutes are rounded up, so 61 s left shows as 2 min; 3600 s gives "1 h left" and 5430 s (91
    // min) gives "1 h 31 min left".
    const uint32_t minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return std::to_string(minutes) + " min left";
    return std::to_string(minutes / 60) + " h" + (minutes % 60 ? " " + std::to_string(minutes % 60) + " min" : "") +
           " left";
}

std::string Title(const CProgramme& p)
{
    std::string title = qvl::Field(p.GetTitle());
    return Fit(title, kMaxTitleColumns);
}

int RunNow(const qvl::Arguments& args)
{
    qvl::ListingsOptions options;
    std::string at;
    for (size_t i = 0; i < args.size(); ++i) {
        bool bBad = false;
        // TakeListingsOption consumes the shared listings options and moves i past their values;
        // bBad means it knew the option but its value was wrong.
        if (qvl::TakeListingsOption(args, i, options, bBad)) {
            if (bBad)
                return qvl::UsageError(kNow);
        } else if (args[i] == "--at" && i + 1 < args.size()) {
            at = args[++i];
        } else {
            return qvl::UsageError(kNow);
        }
    }
    // Defaults to the current time; --at only replaces it when it parses.
    uint32_t uAt = uint32_t(plat::NowUnix());
    if (!at.empty() && !qvl::ParseTime(at, uAt))
        return qvl::UsageError(kNow);
    std::vector<CChannelAssignmentPtr> lineUp;
    if (!qvl::LoadListingsLineUp(options, lineUp))
        return qvl::kExitFailure;
    ProgrammeDBHooks hooks;
    // The hook captures the line-up by value, so the database gets its own copy of the same
    // channels it is asked about below.
    hooks.fillLineUp = [lineUp](CChannelAssignmentList& list) {
        for (const CChannelAssignmentPtr& pAssignment : lineUp)
            list.Add(pAssignment);
    };
    CProgrammeDBFlat database(options.strScheduleFolder, options.strPendingFolder, std::move(hooks));
    // One row per channel: name, on now (times, title), time left, next (time, title).
    std::vector<std::array<std::string, 4>> rows;
    const auto channels = CChannelManager::Get();
    for (const CChannelAssignmentPtr& pAssignment : lineUp) {
        // The programmes from the one on at that time to two days on.
        CProgrammeList list;
        // Asks for two days (172800 s) from uAt, which is enough to hold the programme on now and
        // the one after.
        database.GetProgrammeList(pAssignment, uAt, uAt + 2 * 86400, list, false);
        std::array<std::string, 4> row;
        const uint32_t id = pAssignment->GetChannelID();
        row[0] = pAssignment->GetName();
        // A channel name falls back from the assignment's name to the channel manager's name, then
        // to "channel ID".
        if (row[0].empty()) {
            const CChannelPtr channel = channels ? channels->GetChannel(id) : nullptr;
            row[0] = channel && !channel->GetName().empty() ? channel->GetName() : "channel " + std::to_string(id);
        }
        row[0] = Fit(qvl::Field(row[0]), 24);
        const CProgramme* now = nullptr;
        const CProgramme* next = nullptr;
        // The first programme covering uAt (start at or before it, end after it) is the one on
        // now, the first starting after it is next; e.g. at 20:30 a 20:00-21:00 programme is now
        // and a 21:00 one next.
        for (const CProgrammePtr& p : list) {
            if (p->GetStartTime() <= uAt && uAt < p->GetEndTime() && !now)
                now = p.get();
            else if (p->GetStartTime() > uAt && !next)
                next = p.get();
        }
        if (now) {
            row[1] = LocalClock(now->GetStartTime()) + "-" + LocalClock(now->GetEndTime()) + "  " + Title(*now);
            // The end is after uAt because the programme covers uAt, so the subtraction cannot
            // wrap.
            row[2] = Left(now->GetEndTime() - uAt);
        } else {
            row[1] = "(nothing on now)";
        }
        row[3] = next ? "next " + LocalClock(next->GetStartTime()) + "  " + Title(*next) : "";
        rows.push_back(std::move(row));
    }
    // Each column is as wide as its widest cell; the last column is never padded.
    std::array<size_t, 4> widths{};
    for (const auto& row : rows)
        for (size_t c = 0; c < 4; ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    for (const auto& row : rows) {
        std::string line =
            Pad(row[0], widths[0]) + "  " + Pad(row[1], widths[1]) + "  " + Pad(row[2], widths[2]) + "  " + row[3];
        // Trailing spaces are cut, e.g. from rows with no next programme or nothing on now.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
    // An empty line-up gives no rows, so a hint is printed instead of nothing.
    if (rows.empty())
        std::printf("no channels: select a region (qvl settings set user-selected-region-id N --type uint)\n");
    return qvl::kExitOk;
}

const qvl::CommandRegistration kRegistration(kNow);

}  // namespace
