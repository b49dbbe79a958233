// The guide import: read every source into the spool, then work out each channel's listings
// and write what changed.
#include "GuideImport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "LineUpStore.h"
#include "foundation/CRC.h"
#include "foundation/FileUtils.h"
#include "listings/UpdateFile.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "tools/common/GuideCategories.h"
#include "tools/common/GuideRecord.h"
#include "tools/common/GuideText.h"
#include "tools/common/ServiceFiles.h"
#include "tools/common/UpdateFileWriter.h"

namespace {

// The one region the line-up is written into; RegionFile receives it together with every channel
// of the import.
constexpr uint32_t kRegionID = 1;
// A logo larger than 512 KiB is not kept, because FetchSmallFile fails once the bytes pass this
// cap.
constexpr size_t kMaxLogoBytes = 512 * 1024;
// FetchSmallFile passes this value to curl as both the whole-transfer time-out and the stall
// time-out, so a logo fetch may take no longer than ten seconds.
constexpr uint32_t kLogoSeconds = 10;
// guidetext::CutPoint receives this as its limit, and the position it returns is used as the byte
// length of the short name.
constexpr size_t kMaxShortName = 16;
// What one channel's update file may hold, inflated, with room to spare below the reader's cap.
constexpr size_t kMaxPayload = kMaxInflatedUpdateSize - (1 << 20);

// A programme put aside: where its record is in the spool and what the merge needs.
struct Spooled {
    // Start and stop as the reader gave them; PlanChannel rounds both down to the minute before
    // merging.
    int64_t nStart = 0;
    int64_t nStop = 0;
    // False when the guide gave no stop; PlanChannel may then take the start of the channel's next
    // programme as the stop.
    bool bStop = false;
    // Where the record begins in the spool and how many bytes it has, so that PlanChannel can read
    // it back with one seek and one read.
    uint64_t nOffset = 0;
    uint32_t nLength = 0;
    uint32_t uCRC = 0;  // of the record, for exact duplicates
};

// A channel as this import sees it.
struct ImportChannel {
    size_t nStore = 0;  // position in the store
    std::string strName, strShortName, strIcon;
    // True when the source that last named this channel was a file or a command rather than an
    // address; UpdateLogo uses it to decide whether a local logo path may be read.
    bool bLocalSource = false;
    // Every programme for the channel, across all sources, in the order it was read; PlanChannel
    // empties it once the channel is planned.
    std::vector<Spooled> programmes;
};

class CBytesOut {
public:
    // Writes the low byte first and keeps only the low 16 bits of v. CBytesIn reads the same
    // layout, so the two classes must change together.
    void U16(uint32_t v)
    {
        m_b.push_back(char(v));
        m_b.push_back(char(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    void Str(const std::string& s)
    {
        // A string is a 32-bit length followed by its bytes, with no terminator.
        U32(uint32_t(s.size()));
        m_b += s;
    }
    std::string& Get() { return m_b; }

private:
    std::string m_b;
};

// Reads a record in the field order CBytesOut wrote it. It holds a reference to the bytes, so the
// string must outlive the reader.
class CBytesIn {
public:
    explicit CBytesIn(const std::string& b) : m_b(b) {}
    uint32_t U16()
    {
        // The first byte is the low one, which matches CBytesOut::U16.
        uint32_t v = uint8_t(m_b[m_at]) | uint32_t(uint8_t(m_b[m_at + 1])) << 8;
        m_at += 2;
        return v;
    }
    uint32_t U32()
    {
        // The low half is read in a statement of its own, because the two reads inside one
        // expression joined by | would be unsequenced.
        const uint32_t low = U16();
        return low | U16() << 16;
    }
    std::string Str()
    {
        const uint32_t n = U32();
        // The position moves past the string, so the next read starts at the following field.
        std::string s = m_b.substr(m_at, n);
        m_at += n;
        return s;
    }

private:
    const std::string& m_b;
    size_t m_at = 0;
};

// The shortest display-name of two characters or more that is not a number, cut to fit.
std::string ShortName(const xmltv::Channel& channel, const std::string& name)
{
    // best starts as the chosen name, so another display-name replaces it only when it is strictly
    // shorter. For example, with the chosen name "BBC One" and display-names "BBC1", "1" and
    // "101", the result is "BBC1": "1" is too short and "101" holds only digits.
    std::string best = name;
    for (const xmltv::Text& t : channel.names) {
        const std::string n = guidetext::Clean(t.strText, 256);
        if (n.size() >= 2 && n.size() < best.size() && n.find_first_not_of("0123456789 ") != std::string::npos)
            best = n;
    }
    // The name is cut at the byte position that CutPoint returns for kMaxShortName.
    return best.substr(0, guidetext::CutPoint(best, kMaxShortName));
}

bool IsImage(const std::string& bytes)
{
    // Recognises PNG, JPEG and GIF by their leading signature bytes. Any other bytes are refused,
    // including a string shorter than a signature or an empty one.
    return bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0 || bytes.compare(0, 3, "\xFF\xD8\xFF") == 0 ||
           bytes.compare(0, 4, "GIF8") == 0;
}

// Writes a file only when its bytes change, so that its time (which clients compare) stays.
bool WriteIfChanged(const std::string& path, const std::string& bytes, bool& bChanged)
{
    // bChanged ends up true when the file is missing, cannot be read, or differs from the new
    // bytes.
    std::string old;
    bChanged = !(plat::FileExists(path) && ReadWholeFile(path, old) && old == bytes);
    // When nothing changed, the function returns true without touching the file; otherwise it
    // creates the folders first and then replaces the file.
    return !bChanged ||
           (CreateFolderChain(FolderOf(path)) && plat::WriteFileReplacing(path, bytes.data(), bytes.size()));
}

// Packs and writes update files on a thread of its own, so that compressing and waiting for
// the disk overlap with working out the next channel. Each file replaces the channel's older
// ones once it is written.
class CUpdateWriter {
public:
    // The thread starts in the initialiser list. This relies on m_thread being declared after
    // every member that Work uses.
    explicit CUpdateWriter(std::string folder) : m_strFolder(std::move(folder)), m_thread([this] { Work(); }) {}
    // Calling Finish here makes every queued job get written before the object goes away. The
    // error from this call is dropped, so a caller who needs it calls Finish itself first, and the
    // second call then only reads the stored error.
    ~CUpdateWriter()
    {
        std::string error;
        Finish(error);
    }

    // Waits while more than kMaxWaiting bytes wait to be written.
    void Add(std::vector<uint8_t> payload, std::string name, std::vector<std::string> older)
    {
        // Blocks the importing thread while the queue already holds kMaxWaiting bytes or more. An
        // empty queue always admits a job, so a single payload larger than the cap still goes
        // through.
        std::unique_lock<std::mutex> lock(m_lock);
        m_room.wait(lock, [&] { return m_nWaiting < kMaxWaiting || m_jobs.empty(); });
        m_nWaiting += payload.size();
        m_jobs.push_back({std::move(payload), std::move(name), std::move(older)});
        m_work.notify_one();
    }
    // Waits until every file is written; false, with the first failure, when one was not.
    bool Finish(std::string& error)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Work returns only once the queue is empty, so closing still writes every job that
            // was already added.
            m_bClosing = true;
            m_work.notify_one();
        }
        // joinable is false on a second call, so calling Finish again after the destructor or
        // after an earlier Finish does not join twice.
        if (m_thread.joinable())
            m_thread.join();
        // m_strError is read after the join, when no other thread touches it.
        error = m_strError;
        return m_strError.empty();
    }

private:
    // 16 MiB of unpacked payloads may wait before Add blocks.
    static constexpr size_t kMaxWaiting = 16 << 20;
    struct Job {
        std::vector<uint8_t> payload;
        std::string name;
        std::vector<std::string> older;
    };

    void Work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_work.wait(lock, [&] { return !m_jobs.empty() || m_bClosing; });
                // The queue is empty and closing was asked for, so there is nothing left to do.
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // The fastest level: a guide's texts repeat so much that it packs nearly as small as
            // at level 6 (28 MB against 22 MB for a 500 MB guide), in a third of the time.
            const std::vector<uint8_t> file = PackUpdateFile(job.payload, 1);
            // The channel's older files are deleted only after the new file is written, so a
            // failed write never leaves a channel without its listings on disk.
            const bool bWritten = plat::WriteFileReplacing(m_strFolder + job.name, file.data(), file.size());
            if (bWritten)
                for (const std::string& name : job.older)
                    plat::DeleteFile(m_strFolder + name);
            std::lock_guard<std::mutex> lock(m_lock);
            // Only the first failure is kept, and the jobs after it still run.
            if (!bWritten && m_strError.empty())
                m_strError = "cannot write " + m_strFolder + job.name;
            // Room is freed even when the write failed, so that a waiting Add is never stuck.
            m_nWaiting -= job.payload.size();
            m_room.notify_all();
        }
    }

    std::string m_strFolder;
    std::mutex m_lock;
    std::condition_variable m_work, m_room;
    std::deque<Job> m_jobs;
    size_t m_nWaiting = 0;
    bool m_bClosing = false;
    std::string m_strError;
    std::thread m_thread;  // last: it starts once the rest is made
};

// Carries out one import. It loads the line-up store, feeds every source through an XMLTV reader
// whose callbacks spool the programmes, plans and writes each channel's update file, writes the
// reference files, and saves the store last. Run makes those calls in that order, and any failed
// step stops the rest.
class CImport : public xmltv::ISink {
public:
    CImport(const GuideImportOptions& options, GuideImportReport& report) : m_options(options), m_report(report)
    {
        m_strContent = WithSlash(options.strContent);
        m_strImport = m_strContent + kImportFolder;
    }
    // The spool file is removed whenever it was opened, whether Run succeeded or not.
    ~CImport() override
    {
        if (m_spool)
            plat::DeleteFile(m_strSpool);
    }

    bool Run();

    // xmltv::ISink
    void OnChannel(const xmltv::Channel& channel) override;
    // Channels and programmes arrive here while a source is being read, so m_bLocalSource is the
    // kind of the source now being read.
    void OnProgramme(const xmltv::Programme& programme) override;
    void OnSkipped(xmltv::ESkip reason, const xmltv::Programme&) override { ++m_report.skipped[size_t(reason)]; }

private:
    // Stores the error for the report and returns false, so a caller can write "return Fail(...)".
    bool Fail(std::string error)
    {
        m_report.strError = std::move(error);
        return false;
    }
    ImportChannel* ChannelOf(const std::string& xmltvID);
    bool ReadSources();
    // The channel's listings, merged as the database merges them.
    bool PlanChannel(ImportChannel& channel, ChannelPlan& plan);
    bool WriteListings();
    bool WriteReferenceFiles();
    void UpdateLogo(ImportChannel& channel, StoredChannel& stored);

    const GuideImportOptions& m_options;
    GuideImportReport& m_report;
    std::string m_strContent, m_strImport, m_strSpool;
    CLineUpStore m_store;
    // Run opens it as "w+b". OnProgramme appends records to it and PlanChannel seeks back into it
    // to read them.
    std::unique_ptr<FILE, int (*)(FILE*)> m_spool{nullptr, std::fclose};
    // The offset of the next record, which is the sum of the lengths of all records written so
    // far.
    uint64_t m_nSpoolSize = 0;
    // Channels appear here only when the store knows their id.
    std::vector<ImportChannel> m_channels;  // in order of first appearance
    // Holds indices rather than pointers, because m_channels moves its elements as it grows.
    std::unordered_map<std::string, size_t> m_byXmltvID;
    // Set by ReadSources for each source and copied into every channel that source creates or
    // names.
    bool m_bLocalSource = false;
    // Set by OnProgramme on a short write. ReadSources makes the reader's feed return false once
    // it is set, and reports it first.
    bool m_bSpoolFailed = false;
    std::string m_strRecord;
};

ImportChannel* CImport::ChannelOf(const std::string& xmltvID)
{
    // A channel seen earlier in this import, from any source, is reused.
    auto it = m_byXmltvID.find(xmltvID);
    if (it != m_byXmltvID.end())
        return &m_channels[it->second];
    // An id the store returns no channel for yields null, and the caller counts its programmes as
    // skipped.
    StoredChannel* stored = m_store.Channel(xmltvID);
    if (!stored)
        return nullptr;
    ImportChannel& ch = m_channels.emplace_back();
    // The store index is the pointer's offset into Channels(), so Channel must return a pointer
    // into that same vector.
    ch.nStore = size_t(stored - m_store.Channels().data());
    // Until a channel element supplies a name, both names are the cleaned id.
    ch.strName = ch.strShortName = guidetext::Clean(xmltvID, 256);
    ch.bLocalSource = m_bLocalSource;
    m_byXmltvID[xmltvID] = m_channels.size() - 1;
    return &ch;
}

void CImport::OnChannel(const xmltv::Channel& channel)
{
    ImportChannel* ch = ChannelOf(channel.strID);
    if (!ch)
        return;
    if (const xmltv::Text* name = PickText(channel.names, m_options.strLang)) {
        const std::string clean = guidetext::Clean(name->strText, 256);
        // A name that cleans to nothing leaves the earlier names in place.
        if (!clean.empty()) {
            ch->strName = clean;
            ch->strShortName = ShortName(channel, clean);
        }
    }
    // The icon is replaced every time, even by an empty one, and the channel takes the kind of the
    // source that named it last.
    ch->strIcon = guidetext::Clean(channel.strIcon, 2048);
    ch->bLocalSource = m_bLocalSource;
}

void CImport::OnProgramme(const xmltv::Programme& programme)
{
    ImportChannel* ch = ChannelOf(programme.strChannel);
    if (!ch) {
        ++m_report.skipped[size_t(xmltv::ESkip::NoChannel)];
        return;
    }
    // Only the listings fields go into the spool; start, stop and the stop flag are kept in memory
    // in Spooled.
    const GuideRecord record = MakeGuideRecord(programme, m_options.strLang);
    CBytesOut out;
    // The field order here is the order PlanChannel reads back: category, title, description,
    // keyword count, the keywords, and the programme id.
    out.U16(record.nCategoryID);
    out.Str(record.strTitle);
    out.Str(record.strDescription);
    out.U32(uint32_t(record.keywords.size()));
    for (const std::string& word : record.keywords)
        out.Str(word);
    // The programme's id: its channel and start, which a guide keeps for a programme.
    const std::string key = programme.strChannel + "@" + std::to_string(programme.nStart);
    // The low bit is forced to 1, so the id is never 0. The same channel and start give the same
    // id across imports.
    out.U32(CalculateCRC(key.data(), key.size()) | 1u);
    const std::string& bytes = out.Get();
    Spooled s;
    s.nStart = programme.nStart;
    s.nStop = programme.nStop;
    s.bStop = programme.bStop;
    // The record's place in the spool.
    s.nOffset = m_nSpoolSize;
    s.nLength = uint32_t(bytes.size());
    // This CRC covers the whole record, programme id included. PlanChannel therefore treats two
    // programmes as duplicates only when they share channel, start, texts and keywords, besides
    // start and stop.
    s.uCRC = CalculateCRC(bytes.data(), bytes.size());
    // A short write is only noted here; the next call to the feed callback in ReadSources sees the
    // flag and stops the source.
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_spool.get()) != bytes.size())
        m_bSpoolFailed = true;
    // The offset advances even after a failed write, which is harmless because the import then
    // fails.
    m_nSpoolSize += bytes.size();
    ch->programmes.push_back(s);
}

bool CImport::ReadSources()
{
    for (const std::string& name : m_options.sources) {
        const CGuideSource source(name);
        // Anything that is not an address counts as local, and that allows local logo paths for
        // the channels this source names.
        m_bLocalSource = source.Kind() != CGuideSource::EKind::Http;
        // Each source gets a new reader, so one source's state and errors do not carry into the
        // next.
        xmltv::CReader reader(*this, m_options.readerLimits);
        std::string error;
        const bool bRead = source.Read(
            [&](const char* data, size_t length) {
                m_report.nBytes += length;
                // Returning false stops the source's read. A spool failure is checked first below,
                // so its message wins over the source's message.
                return reader.Feed(data, length) && !m_bSpoolFailed;
            },
            m_options.limits, error);
        if (m_bSpoolFailed)
            return Fail("cannot write " + m_strSpool);
        // The source's own error comes first. An empty one means the reader refused the bytes, so
        // the reader's error is used.
        if (!bRead)
            return Fail(name + ": " + (error.empty() ? reader.Error() : error));
        // Finish is reached only after the whole source has been read without error.
        if (!reader.Finish())
            return Fail(name + ": " + reader.Error());
        // Repairs are added only from sources that were read to their end.
        m_report.nRepairs += reader.Repairs();
    }
    return true;
}

bool CImport::PlanChannel(ImportChannel& channel, ChannelPlan& plan)
{
    std::vector<Spooled>& items = channel.programmes;
    auto skip = [&](xmltv::ESkip reason) { ++m_report.skipped[size_t(reason)]; };
    // A missing stop is the start of the next programme of the channel.
    std::vector<size_t> byStart(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        byStart[i] = i;
    // Sorts positions by start. The sort is stable, so programmes with the same start keep their
    // guide order.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](size_t a, size_t b) { return items[a].nStart < items[b].nStart; });
    for (size_t k = 0; k < byStart.size(); ++k) {
        Spooled& s = items[byStart[k]];
        if (s.bStop)
            continue;
        for (size_t next = k + 1; next < byStart.size(); ++next) {
            // The first later programme that starts strictly after this one gives its stop, and
            // equal starts are passed over. For example, starts 100, 100 and 200 with no stops:
            // both programmes at 100 stop at 200, while the one at 200 keeps no stop and is
            // skipped below.
            if (items[byStart[next]].nStart > s.nStart) {
                s.nStop = items[byStart[next]].nStart;
                s.bStop = true;
                break;
            }
        }
    }
    // To the minute, which listings count in; then the database's merge rule in guide order:
    // the later programme wins every overlap, an exact duplicate counts once.
    std::vector<Spooled> merged;
    // The loop walks the guide order, not the sorted order, so a programme read later replaces an
    // earlier one it overlaps.
    for (Spooled s : items) {
        if (!s.bStop) {
            skip(xmltv::ESkip::NoLength);
            continue;
        }
        // Both times are rounded down to the minute. Start 125 and stop 3719 become 120 and 3660,
        // which is 59 minutes.
        s.nStart -= s.nStart % 60;
        s.nStop -= s.nStop % 60;
        // A programme shorter than a minute after rounding is dropped; 130 to 170 becomes 120 to
        // 120.
        if (s.nStop <= s.nStart) {
            skip(xmltv::ESkip::NotPositive);
            continue;
        }
        // The duration must fit the 16-bit field below, so it may be at most 65535 minutes.
        if ((s.nStop - s.nStart) / 60 > 0xFFFF) {
            skip(xmltv::ESkip::OutOfRange);
            continue;
        }
        // merged stays sorted by start with no overlaps. at is the first entry that starts at or
        // after the new one.
        auto at = std::lower_bound(merged.begin(), merged.end(), s.nStart,
                                   [](const Spooled& m, int64_t start) { return m.nStart < start; });
        // Same start, stop and record CRC: the earlier copy stays and the new one is only counted.
        if (at != merged.end() && at->nStart == s.nStart && at->nStop == s.nStop && at->uCRC == s.uCRC) {
            ++m_report.nDuplicates;
            continue;
        }
        // A different programme at the same start is replaced.
        if (at != merged.end() && at->nStart == s.nStart)
            at = merged.erase(at);
        at = merged.insert(at, s);
        auto next = at + 1;
        // Every later entry that starts before the new one stops is removed whole, not trimmed.
        while (next != merged.end() && next->nStart < s.nStop)
            next = merged.erase(next);
        at = std::lower_bound(merged.begin(), merged.end(), s.nStart,
                              [](const Spooled& m, int64_t start) { return m.nStart < start; });
        // Earlier entries that run past the new start are removed, one at a time, from just before
        // it. For example, merged holds 60 to 180 and 120 to 240 arrives: 60 to 180 goes.
        while (at != merged.begin() && (at - 1)->nStop > s.nStart)
            at = merged.erase(at - 1);
    }
    // Swapping with an empty vector frees the channel's spooled items now, not at the end of the
    // import.
    std::vector<Spooled>().swap(items);

    plan.uChannelID = m_store.Channels()[channel.nStore].uID;
    std::string bytes;
    for (const Spooled& s : merged) {
        bytes.resize(s.nLength);
        // Each kept record is read back from its place in the spool. A failed seek or a short read
        // fails the whole import.
        if (std::fseek(m_spool.get(), long(s.nOffset), SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, bytes.size(), m_spool.get()) != bytes.size())
            return Fail("cannot read " + m_strSpool);
        CBytesIn in(bytes);
        PlannedProgramme& p = plan.programmes.emplace_back();
        p.bStartValid = true;
        // Only the low 32 bits of the start are kept.
        p.uStart = uint32_t(s.nStart);
        // Fits in 16 bits because longer programmes were skipped above.
        p.nDuration = uint16_t((s.nStop - s.nStart) / 60);
        p.nCategoryID = uint16_t(in.U16());
        p.strTitle = in.Str();
        p.strDescription = in.Str();
        const uint32_t keywords = in.U32();
        for (uint32_t k = 0; k < keywords; ++k) {
            // A keyword for which the store returns a negative index is left out of the programme.
            const int index = m_store.Keyword(in.Str());
            if (index >= 0)
                p.keywords.push_back(uint16_t(index));
        }
        // Read last, because OnProgramme wrote the id last.
        p.uProgrammeID = in.U32();
    }
    // nProgrammes is counted before any cuts for size; WriteListings subtracts what it drops.
    m_report.nProgrammes += plan.programmes.size();
    return true;
}

bool CImport::WriteListings()
{
    const std::string updates = m_strContent + "updates/";
    // The updates folder is made even when no channel will be written.
    if (!CreateFolderChain(updates))
        return Fail("cannot make " + updates);
    // The update files there are, by channel.
    std::unordered_map<uint32_t, std::vector<std::pair<uint32_t, std::string>>> onDisk;
    // Names that ParseUpdateFileName does not accept, and folders, are ignored and left in place.
    for (const plat::FileInfo& f : plat::FindFiles(updates + "*.up")) {
        uint32_t id = 0, update = 0;
        if (!f.isDirectory && ParseUpdateFileName(f.name, id, update))
            onDisk[id].emplace_back(update, f.name);
    }
    // Packing and writing run on the writer's thread while later channels are still being planned.
    CUpdateWriter writer(updates);
    for (ImportChannel& channel : m_channels) {
        // A channel with no programmes in this import gets no new file and keeps its files on
        // disk.
        if (channel.programmes.empty())
            continue;
        ChannelPlan plan;
        if (!PlanChannel(channel, plan))
            return false;
        std::vector<uint8_t> payload = EncodeUpdatePayload({plan});
        while (payload.size() > kMaxPayload && !plan.programmes.empty()) {
            // Too much for one update file: the far end goes.
            const size_t drop = std::max<size_t>(1, plan.programmes.size() / 10);
            plan.programmes.resize(plan.programmes.size() - drop);
            m_report.skipped[size_t(xmltv::ESkip::TooMany)] += drop;
            m_report.nProgrammes -= drop;
            payload = EncodeUpdatePayload({plan});
        }
        StoredChannel& stored = m_store.At(channel.nStore);
        const uint32_t digest = CalculateCRC(payload.data(), payload.size());
        // The highest update number on disk counts too, in case the store was not saved.
        uint32_t last = stored.uUpdate;
        bool bLastThere = false;
        std::vector<std::string> older;
        // Every file already on disk for the channel is deleted after the new one is written.
        for (const auto& [update, name] : onDisk[stored.uID]) {
            last = std::max(last, update);
            older.push_back(name);
        }
        // Whether a file with the number last really exists; it does not when the store's number
        // is higher than any file on disk.
        for (const auto& [update, name] : onDisk[stored.uID])
            bLastThere = bLastThere || update == last;
        // The channel is skipped only when the payload is unchanged, the store's number is the
        // highest, and that file is present. For example, if the store says 7 and the disk holds 5
        // and 6, last is 7 but no file 7 exists, so file 8 is written.
        if (digest == stored.uDigest && stored.uUpdate == last && bLastThere)
            continue;
        const uint32_t update = last + 1;
        writer.Add(std::move(payload), UpdateFileName(stored.uID, update), std::move(older));
        // The store is updated as soon as the job is queued. If the write then fails, Finish fails
        // the import and Run does not save the store.
        stored.uUpdate = update;
        stored.uDigest = digest;
        ++m_report.nUpdateFiles;
    }
    std::string error;
    // Finish waits for every queued file, and its first failure becomes the import's error.
    return writer.Finish(error) || Fail(error);
}

void CImport::UpdateLogo(ImportChannel& channel, StoredChannel& stored)
{
    const std::string path = m_strContent + "files/channel-images-folder/" + std::to_string(stored.uID) + ".ch";
    // A guide from an address may not name the server's own files.
    const bool bAddress = channel.strIcon.rfind("http://", 0) == 0 || channel.strIcon.rfind("https://", 0) == 0;
    // There is no icon, or a local path came from an address source. In either case the old logo
    // file is removed and the store forgets the icon.
    if (channel.strIcon.empty() || (!bAddress && !channel.bLocalSource)) {
        if (!stored.strIcon.empty())
            plat::DeleteFile(path);
        stored.strIcon.clear();
        return;
    }
    // The same icon is already stored and its file is present, so nothing is fetched.
    if (channel.strIcon == stored.strIcon && plat::FileExists(path))
        return;
    std::string bytes;
    bool bChanged = false;
    // The logo is fetched, must be a PNG, JPEG or GIF, and is written only if its bytes changed.
    // The stored icon is recorded only on success.
    if (FetchSmallFile(channel.strIcon, channel.bLocalSource, kMaxLogoBytes, kLogoSeconds, bytes) && IsImage(bytes) &&
        WriteIfChanged(path, bytes, bChanged)) {
        stored.strIcon = channel.strIcon;
        return;
    }
    plat::DeleteFile(path);  // none rather than a stale one; tried again next time
    stored.strIcon.clear();
}

bool CImport::WriteReferenceFiles()
{
    std::vector<ServiceChannel> lineUp;
    for (ImportChannel& channel : m_channels) {
        StoredChannel& stored = m_store.At(channel.nStore);
        // Every channel of this import is listed with its store id, in order of first appearance;
        // the fourth field is left empty.
        lineUp.push_back({stored.uID, channel.strName, channel.strShortName, ""});
        if (m_options.bLogos)
            UpdateLogo(channel, stored);
    }
    std::string region = m_options.strRegionName;
    // With no region name given, the first source's name is used, for example a file's name
    // without its folder and endings.
    if (region.empty() && !m_options.sources.empty())
        region = CGuideSource(m_options.sources.front()).Name();
    const std::vector<uint8_t> channels = EncodeChannelsFile(lineUp);
    const std::vector<uint8_t> categories = EncodeCategoryFile(GuideCategories());
    const std::vector<uint8_t> keywords = EncodeKeywordsFile(m_store.Keywords());
    const std::string files = m_strContent + "files/";
    const std::pair<std::string, std::string> written[] = {
        {files + "channels-folder/channels", std::string(channels.begin(), channels.end())},
        {files + "default-theme-folder/region.dat", RegionFile(kRegionID, guidetext::Clean(region, 256), lineUp)},
        {files + "app-folder/category", std::string(categories.begin(), categories.end())},
        {files + "app-folder/keywords", std::string(keywords.begin(), keywords.end())},
    };
    // The loop stops at the first file that cannot be written; the files before it have already
    // been replaced.
    for (const auto& [path, bytes] : written) {
        bool bChanged = false;
        if (!WriteIfChanged(path, bytes, bChanged))
            return Fail("cannot write " + path);
    }
    return true;
}

bool CImport::Run()
{
    std::string error;
    // The store is loaded before anything is created, so a store that fails to load leaves the
    // content untouched.
    if (!m_store.Load(m_strImport + "lineup", error))
        return Fail(error);
    m_strSpool = m_strImport + "spool";
    if (!CreateFolderChain(m_strImport))
        return Fail("cannot make " + m_strImport);
    // "w+b" truncates any spool left from an earlier run and allows the spool to be read back.
    m_spool.reset(std::fopen(m_strSpool.c_str(), "w+b"));
    if (!m_spool)
        return Fail("cannot write " + m_strSpool);
    if (!ReadSources())
        return false;
    // Flushing before the read-back makes any buffered write failure show up here.
    if (std::fflush(m_spool.get()) != 0)
        return Fail("cannot write " + m_strSpool);
    // Listings go first because they set the store's update numbers and digests. The reference
    // files follow and may change the store's icons.
    if (!WriteListings() || !WriteReferenceFiles())
        return false;
    // The store is saved only after every file has been written.
    if (!m_store.Save(m_strImport + "lineup"))
        return Fail("cannot write " + m_strImport + "lineup");
    m_report.nChannels = m_channels.size();
    return true;
}

}  // namespace

std::string GuideImportReport::Line() const
{
    // A failed import reports only its error.
    if (!bImported)
        return "import failed: " + strError + "; serving the content as it was";
    char head[256];
    // snprintf cuts the head at 256 bytes if it were ever longer.
    std::snprintf(head, sizeof head,
                  "imported %llu channels, %llu programmes (%.1f MB in %.1f s); %llu update files written",
                  (unsigned long long)nChannels, (unsigned long long)nProgrammes, double(nBytes) / 1e6, dSeconds,
                  (unsigned long long)nUpdateFiles);
    std::string line = head;
    uint64_t total = 0;
    std::string reasons;
    // Each nonzero skip reason is listed as its count and name, in the order of the reasons.
    // Counts of 3 and 2 give "skipped 5 programmes (3 ..., 2 ...)".
    for (size_t i = 0; i < skipped.size(); ++i) {
        if (skipped[i] == 0)
            continue;
        total += skipped[i];
        reasons += (reasons.empty() ? "" : ", ") + std::to_string(skipped[i]) + " " + xmltv::SkipName(xmltv::ESkip(i));
    }
    if (total > 0)
        line += "; skipped " + std::to_string(total) + " programmes (" + reasons + ")";
    if (nDuplicates > 0)
        line += "; " + std::to_string(nDuplicates) + " duplicates counted once";
    if (nRepairs > 0)
        line += "; " + std::to_string(nRepairs) + " bad bytes replaced";
    return line;
}

GuideImportReport ImportGuides(const GuideImportOptions& options)
{
    GuideImportReport report;
    const auto start = std::chrono::steady_clock::now();
    {
        // The import lives in its own scope, so its destructor removes the spool before the time
        // is taken and the report is returned.
        CImport import(options, report);
        report.bImported = import.Run();
    }
    report.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}
