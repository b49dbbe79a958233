// listings_bench [FOLDER]: makes 300 channels x 14 days of listings as update files, absorbs
// them through the programme database, and times the questions the guide asks against the same
// programmes in an indexed SQLite table. Prints a table of times, the ratios and peak memory.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/listings/BenchListings.h"
#include "listings/ProgrammeDB.h"
#include "listings/UniqueList.h"
#include "listings/UpdateFile.h"
#include "platform/Clock.h"
#include "tools/common/UpdateFileWriter.h"

namespace {

using namespace bench_listings;

// The processor time of the whole process (every thread) that the last Seconds took: on a
// machine shared with other work the wall time also counts the time others had the cores.
double g_lastCpuSeconds = 0;

// Returns the wall time and leaves the processor time in g_lastCpuSeconds, so callers must read
// the global before the next Seconds or Warm call overwrites it; std::clock counts every thread,
// including those whose work the timed lambda waits for.
double Seconds(const std::function<void()>& work)
{
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_lastCpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
    return wall;
}

// The best of several runs.
double Warm(const std::function<void()>& work)
{
    // Five runs are made and the minimum kept, which drops a first run that pays for cold caches
    // and any run slowed by other work; the processor time left behind belongs to the last run,
    // not the best.
    double best = 1e9;
    for (int i = 0; i < 5; ++i)
        best = std::min(best, Seconds(work));
    return best;
}

// VmHWM is the process's peak resident set in kB, covering the generated rows and both databases;
// stol skips the spaces after the six-character field name, and a missing line gives 0.
long PeakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// The keywords column is stored but never read back.
struct SqliteProgramme {
    uint32_t channel, start, end, category, id;
    std::string title, description;
};

// Insert builds the table on a new file, and Prepare must run before Range, Next or All, which
// reuse its three statements.
class CSqliteListings {
public:
    explicit CSqliteListings(const std::string& path) { sqlite3_open(path.c_str(), &m_db); }
    ~CSqliteListings()
    {
        // sqlite3_finalize on a null statement does nothing, so an object whose Prepare never ran
        // can still be destroyed.
        for (sqlite3_stmt* s : {m_range, m_next, m_all})
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    void Exec(const char* sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    // synchronous FULL (SQLite's own default) flushes the journal and the database at the
    // commit, as the programme database flushes each schedule file before it renames it in;
    // OFF flushes nothing.
    void Insert(const std::vector<Row>& rows, bool bFlushed)
    {
        Exec(bFlushed ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
        Exec("CREATE TABLE programmes (channel INTEGER, start INTEGER, end INTEGER, title TEXT, "
             "description TEXT, category INTEGER, id INTEGER, keywords BLOB)");
        // One transaction holds all rows and both indexes, so its commit is the single flush point
        // that the synchronous setting governs; without BEGIN, each INSERT would commit on its
        // own.
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        // With SQLITE_STATIC, SQLite reads the row's buffers without copying them; they stay alive
        // in rows through the step that uses them.
        sqlite3_prepare_v2(m_db, "INSERT INTO programmes VALUES (?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
        for (const Row& r : rows) {
            sqlite3_bind_int64(insert, 1, r.channel);
            sqlite3_bind_int64(insert, 2, r.start);
            sqlite3_bind_int64(insert, 3, r.end);
            sqlite3_bind_text(insert, 4, r.title.c_str(), int(r.title.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, r.description.c_str(), int(r.description.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 6, r.category);
            sqlite3_bind_int64(insert, 7, r.id);
            // Keywords are stored as raw bytes, two per value, in the machine's byte order.
            sqlite3_bind_blob(insert, 8, r.keywords.data(), int(r.keywords.size() * 2), SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The indexes are built after the rows instead of being kept up during the inserts, and
        // both builds fall inside the timed transaction.
        Exec("CREATE INDEX by_channel_end ON programmes (channel, end)");
        Exec("CREATE INDEX by_channel_start ON programmes (channel, start)");
        Exec("COMMIT");
    }
    void Prepare()
    {
        const char* columns = "SELECT channel, start, end, category, id, title, description FROM programmes ";
        // end > from AND start < to finds every programme that overlaps [from, to), including one
        // that started before from and is still running.
        sqlite3_prepare_v2(m_db,
                           (std::string(columns) + "WHERE channel=? AND end>? AND start<? ORDER BY start").c_str(), -1,
                           &m_range, nullptr);
        // The first count programmes that have not ended at from: with a count of 2, the one on
        // now and the one after it.
        sqlite3_prepare_v2(m_db, (std::string(columns) + "WHERE channel=? AND end>? ORDER BY end LIMIT ?").c_str(), -1,
                           &m_next, nullptr);
        sqlite3_prepare_v2(m_db, (std::string(columns) + "WHERE channel=? ORDER BY start").c_str(), -1, &m_all,
                           nullptr);
    }
    size_t Range(uint32_t channel, uint32_t from, uint32_t to, std::vector<SqliteProgramme>& out)
    {
        sqlite3_bind_int64(m_range, 1, channel);
        sqlite3_bind_int64(m_range, 2, from);
        sqlite3_bind_int64(m_range, 3, to);
        return Collect(m_range, out);
    }
    size_t Next(uint32_t channel, uint32_t from, int count, std::vector<SqliteProgramme>& out)
    {
        sqlite3_bind_int64(m_next, 1, channel);
        sqlite3_bind_int64(m_next, 2, from);
        sqlite3_bind_int64(m_next, 3, count);
        return Collect(m_next, out);
    }
    size_t All(uint32_t channel, std::vector<SqliteProgramme>& out)
    {
        sqlite3_bind_int64(m_all, 1, channel);
        return Collect(m_all, out);
    }

private:
    // Appends to out and returns only the rows added by this call, so one vector can gather all
    // channels; the reset lets the next call rebind and run the statement.
    size_t Collect(sqlite3_stmt* s, std::vector<SqliteProgramme>& out)
    {
        const size_t before = out.size();
        while (sqlite3_step(s) == SQLITE_ROW) {
            SqliteProgramme p;
            p.channel = uint32_t(sqlite3_column_int64(s, 0));
            p.start = uint32_t(sqlite3_column_int64(s, 1));
            p.end = uint32_t(sqlite3_column_int64(s, 2));
            p.category = uint32_t(sqlite3_column_int64(s, 3));
            p.id = uint32_t(sqlite3_column_int64(s, 4));
            p.title = reinterpret_cast<const char*>(sqlite3_column_text(s, 5));
            p.description = reinterpret_cast<const char*>(sqlite3_column_text(s, 6));
            out.push_back(std::move(p));
        }
        sqlite3_reset(s);
        return out.size() - before;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_range = nullptr;
    sqlite3_stmt* m_next = nullptr;
    sqlite3_stmt* m_all = nullptr;
};

// A ratio above 1 means the programme database was slower; a SQLite time of zero prints 0 instead
// of dividing by it.
void PrintLine(const char* what, double ours, double sqlite, size_t count)
{
    std::printf("%-34s %10.2f ms %10.2f ms %8.2f %9zu\n", what, ours * 1000, sqlite * 1000,
                sqlite > 0 ? ours / sqlite : 0.0, count);
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    // The folder is wiped at the start and again at the end, so anything already in it is lost.
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qvl-listings-bench";
    fs::remove_all(root);
    fs::create_directories(root / "schedules");
    fs::create_directories(root / "pending");
    const std::string schedules = (root / "schedules").string() + "/";
    const std::string pending = (root / "pending").string() + "/";

    const uint32_t now = uint32_t(plat::NowUnix());
    // Midnight UTC of the current day in Unix seconds, e.g. 1000 seconds past a day's start rounds
    // down to that start.
    const uint32_t firstDay = now / 86400 * 86400;
    std::vector<Row> rows = MakeListings(firstDay);
    std::vector<std::string> files;
    // Rows come out grouped by channel from 1 to 300, so each run of equal channels becomes one
    // update file, 300 files in all.
    for (size_t from = 0; from < rows.size();) {
        size_t to = from;
        while (to < rows.size() && rows[to].channel == rows[from].channel)
            ++to;
        const std::vector<uint8_t> bytes = EncodeChannel(rows, from, to);
        files.push_back(pending + UpdateFileName(rows[from].channel, 1));
        std::ofstream(files.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        from = to;
    }
    std::printf("%zu programmes on %d channels over %d days in %zu update files\n\n", rows.size(), kChannels, kDays,
                files.size());

    // One assignment per channel in channel order; every query below is asked over this line-up.
    std::vector<CChannelAssignmentPtr> lineUp;
    for (int c = 1; c <= kChannels; ++c)
        lineUp.push_back(std::make_shared<CChannelAssignment>(uint32_t(c), uint32_t(c), "", ""));
    std::mutex lock;
    std::condition_variable done;
    size_t finished = 0;
    // Each database gets a fresh set of hooks, but all of them share one counter; onFileProcessed
    // takes the mutex because the timed thread waits on that counter.
    auto hooks = [&] {
        ProgrammeDBHooks h;
        h.fillLineUp = [&](CChannelAssignmentList& list) {
            for (const auto& a : lineUp)
                list.Add(a);
        };
        h.onFileProcessed = [&](const std::string&, const std::string&) {
            std::lock_guard guard(lock);
            ++finished;
            done.notify_all();
        };
        return h;
    };

    // The timed work waits until onFileProcessed has counted every file, so the time covers all
    // the processing even if AbsorbFile returns before it is finished.
    auto database = std::make_unique<CProgrammeDBFlat>(schedules, pending, hooks());
    const double absorb = Seconds([&] {
        for (const std::string& file : files)
            database->AbsorbFile(file);
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return finished == files.size(); });
    });
    const double absorbCpu = g_lastCpuSeconds;
    // The absorbing database is closed and the shared lists released before any query is timed,
    // and each cold figure below starts from a newly built database.
    database->Close();
    CUniqueProgrammeList::ReleaseShared();
    CUniquePersonList::ReleaseShared();

    CSqliteListings sqliteBuild((root / "listings.sqlite").string());
    // The flushed build is the one compared with the absorb; the unflushed build goes to its own
    // file, which is removed, and appears only in the notes.
    const double insert = Seconds([&] { sqliteBuild.Insert(rows, true); });
    const double insertCpu = g_lastCpuSeconds;
    double insertUnflushed = 0;
    {
        CSqliteListings unflushed((root / "unflushed.sqlite").string());
        insertUnflushed = Seconds([&] { unflushed.Insert(rows, false); });
    }
    fs::remove(root / "unflushed.sqlite");

    // Day three (firstDay plus two days) from 18:00 to 23:00 UTC, which falls inside the generated
    // 14 days whatever time the benchmark starts.
    const uint32_t eveningFrom = firstDay + 2 * 86400 + 18 * 3600, eveningTo = eveningFrom + 5 * 3600;
    // Each query starts with one empty list per line-up channel, so counts never carry over from
    // an earlier run.
    auto makeMap = [&] {
        ChannelProgrammeMap map;
        for (const auto& a : lineUp)
            map.emplace_back(a, CProgrammeList());
        return map;
    };
    size_t eveningCount = 0, nextCount = 0, wholeCount = 0, sqlEvening = 0, sqlNext = 0, sqlWhole = 0;
    auto evening = [&](CProgrammeDBFlat& db) {
        ChannelProgrammeMap map = makeMap();
        db.GetChannelProgrammeMap(map, eveningFrom, eveningTo);
        eveningCount = 0;
        for (const auto& [a, list] : map)
            eveningCount += list.GetCount();
    };
    auto nowNext = [&](CProgrammeDBFlat& db) {
        ChannelProgrammeMap map = makeMap();
        db.GetNextProgsChannelProgrammesMap(map, now, 2);
        nextCount = 0;
        for (const auto& [a, list] : map)
            nextCount += list.GetCount();
    };
    auto whole = [&](CProgrammeDBFlat& db) {
        CProgrammeList list;
        // lineUp[150] is channel 151, the same channel that All(151) asks SQLite for, and the
        // range 0 to UINT32_MAX - 1 covers every start.
        db.GetProgrammeList(lineUp[150], 0, UINT32_MAX - 1, list, false);
        wholeCount = list.GetCount();
    };
    auto sqlEveningRun = [&](CSqliteListings& db) {
        std::vector<SqliteProgramme> out;
        for (int c = 1; c <= kChannels; ++c)
            db.Range(uint32_t(c), eveningFrom, eveningTo, out);
        sqlEvening = out.size();
    };
    auto sqlNextRun = [&](CSqliteListings& db) {
        std::vector<SqliteProgramme> out;
        for (int c = 1; c <= kChannels; ++c)
            db.Next(uint32_t(c), now, 2, out);
        sqlNext = out.size();
    };
    auto sqlWholeRun = [&](CSqliteListings& db) {
        std::vector<SqliteProgramme> out;
        db.All(151, out);
        sqlWhole = out.size();
    };

    // Cold: a database just opened (files in the system's cache, nothing in ours).
    struct Figures {
        // Each cold figure is one query on a newly opened database; the warm figures are the best
        // of five on that same database afterwards, and whole is measured warm only, after the
        // now-and-next queries.
        double eveningCold, eveningWarm, nextCold, nextWarm, whole, eveningColdCpu, nextColdCpu;
    } ours{}, theirs{};
    {
        // Evening and now-and-next use separate databases, so each cold figure is the first
        // question its database gets.
        CProgrammeDBFlat db(schedules, pending, hooks());
        ours.eveningCold = Seconds([&] { evening(db); });
        ours.eveningColdCpu = g_lastCpuSeconds;
        ours.eveningWarm = Warm([&] { evening(db); });
    }
    {
        CProgrammeDBFlat db(schedules, pending, hooks());
        ours.nextCold = Seconds([&] { nowNext(db); });
        ours.nextColdCpu = g_lastCpuSeconds;
        ours.nextWarm = Warm([&] { nowNext(db); });
        ours.whole = Warm([&] { whole(db); });
    }
    {
        // SQLite's cold query is its first after opening and preparing, with the file still in the
        // system's cache from the inserts.
        CSqliteListings db((root / "listings.sqlite").string());
        db.Prepare();
        theirs.eveningCold = Seconds([&] { sqlEveningRun(db); });
        theirs.eveningColdCpu = g_lastCpuSeconds;
        theirs.eveningWarm = Warm([&] { sqlEveningRun(db); });
    }
    {
        CSqliteListings db((root / "listings.sqlite").string());
        db.Prepare();
        theirs.nextCold = Seconds([&] { sqlNextRun(db); });
        theirs.nextColdCpu = g_lastCpuSeconds;
        theirs.nextWarm = Warm([&] { sqlNextRun(db); });
        theirs.whole = Warm([&] { sqlWholeRun(db); });
    }

    std::printf("%-34s %13s %13s %8s %9s\n", "", "programme db", "SQLite", "ratio", "rows");
    PrintLine("absorb everything / insert", absorb, insert, rows.size());
    PrintLine("evening 18:00-23:00, cold", ours.eveningCold, theirs.eveningCold, eveningCount);
    PrintLine("evening 18:00-23:00, warm", ours.eveningWarm, theirs.eveningWarm, eveningCount);
    PrintLine("now and next, cold", ours.nextCold, theirs.nextCold, nextCount);
    PrintLine("now and next, warm", ours.nextWarm, theirs.nextWarm, nextCount);
    PrintLine("one channel's whole schedule", ours.whole, theirs.whole, wholeCount);
    std::printf("\n(SQLite rows: evening %zu, now/next %zu, whole %zu; the database's evening rows include "
                "placeholders for gaps)\n",
                sqlEvening, sqlNext, sqlWhole);
    // This ratio divides the absorb by the unflushed insert instead of the flushed one in the
    // table.
    std::printf("(SQLite inserts with synchronous=FULL above; with synchronous=OFF, flushing nothing: %.2f ms, "
                "absorb ratio %.2f)\n",
                insertUnflushed * 1000, insertUnflushed > 0 ? absorb / insertUnflushed : 0.0);
    std::printf("(processor time of all threads, programme db / SQLite: absorb %.0f / %.0f ms, evening cold %.1f / "
                "%.1f ms, now and next cold %.1f / %.1f ms)\npeak memory %ld KiB\n",
                absorbCpu * 1000, insertCpu * 1000, ours.eveningColdCpu * 1000, theirs.eveningColdCpu * 1000,
                ours.nextColdCpu * 1000, theirs.nextColdCpu * 1000, PeakMemoryKiB());
    // The database files, the update files and the SQLite file are all deleted, so a rerun
    // regenerates everything.
    fs::remove_all(root);
    return 0;
}
