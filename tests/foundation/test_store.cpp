/*
 * Exercises the byte-stream stores: plain and locked file stores opened by flag sets, a memory
 * store over a vector, a little-endian archive that reads and writes through any store, and a gzip
 * file store. Failures are thrown as exception pointers. Catch turns one into an owning pointer
 * that releases it through Delete, and the tests check its m_nCode: 1 for a failed open, 2 for a
 * failed read, write or close, 3 for damaged archive data and 11 for a write to a read-only memory
 * store.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CompressedFile.h"
#include "foundation/Exceptions.h"
#include "foundation/FileStore.h"
#include "foundation/FileUtils.h"
#include "foundation/MemoryStore.h"
#include "foundation/StoreArchive.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Runs f and hands back the exception it threw as E (nullptr when it threw nothing), owned by
// the caller; other exception classes are let through.
template <class E, class F>
std::unique_ptr<E, void (*)(E*)> Catch(F f)
{
    // The deleter releases a caught exception through its own Delete member.
    auto del = [](E* e) {
        if (e)
            e->Delete();
    };
    try {
        f();
    } catch (E* e) {
        // The exception is thrown as a pointer and is caught as one.
        return {e, del};
    }
    return {nullptr, del};
}

std::string Contents(const std::string& path)
{
    std::string s;
    EXPECT_TRUE(ReadWholeFile(path, s)) << path;
    return s;
}

std::string ReadAll(CStore& store, uint32_t nPiece)
{
    std::string s;
    std::vector<char> piece(nPiece);
    // Reads nPiece bytes at a time until Read returns 0; anything a read throws passes on to the
    // caller.
    while (uint32_t n = store.Read(piece.data(), nPiece))
        s.append(piece.data(), n);
    return s;
}

}  // namespace

TEST(FileStore, ModeStrings)
{
    // Without read, write or append the mode is "rb", and write or create alone gives "wb". Read
    // with write gives "r+b", append gives "a+b" with or without read, and the text flag turns the
    // "b" into a "t".
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "rb"},
        {storeRead, "rb"},
        {storeRead | storeBinary, "rb"},
        {storeWrite, "wb"},
        {storeWrite | storeBinary, "wb"},
        {storeWrite | storeCreate | storeBinary, "wb"},
        {storeCreate, "wb"},
        {storeRead | storeWrite, "r+b"},
        {storeAppend, "a+b"},
        {storeRead | storeAppend, "a+b"},
        {storeRead | storeText, "rt"},
    };
    for (auto [nFlags, pMode] : cases)
        EXPECT_EQ(CStreamFileStore::ModeForFlags(nFlags), pMode) << nFlags;
}

TEST(FileStore, ReadsPositionsAndEnd)
{
    CScratchFolder dir;
    const std::string path = dir / "data.bin";
    {
        CFileStore out(path, storeWrite | storeBinary);
        out.Write("abcdefgh", 8);
        // A zero-byte write is accepted.
        out.Write("", 0);
        out.Close();
    }
    CFileStore in(path, storeRead);
    EXPECT_EQ(in.GetLength(), 8u);
    EXPECT_FALSE(in.IsEOF());
    char buf[8] = {};
    EXPECT_EQ(in.Read(buf, 5), 5u);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    EXPECT_EQ(in.GetPosition(), 5u);
    EXPECT_EQ(in.Read(buf, 3), 3u);
    // Reading all 8 bytes already sets end-of-file, before any failed read.
    EXPECT_TRUE(in.IsEOF());
    EXPECT_EQ(in.Read(buf, 0), 0u);  // reading nothing at the end is fine

    // A read that cannot fill the whole request throws code 2 instead of returning fewer bytes;
    // the memory store below behaves differently.
    auto e = Catch<CFileStoreException>([&] { in.Read(buf, 1); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_nCode, 2);
    EXPECT_STREQ(e->GetText(), "File read failed to read the required size");

    in.SetPosition(0);
    EXPECT_FALSE(in.IsEOF());
    EXPECT_EQ(in.GetPosition(), 0u);

    // A temporary store is opened and closed at once, leaving an empty file.
    CFileStore(dir / "empty", storeWrite).Close();
    CFileStore empty(dir / "empty", storeRead);
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_EQ(empty.GetLength(), 0u);
}

TEST(FileStore, VersionWords)
{
    CScratchFolder dir;
    const std::string path = dir / "versions";
    {
        CFileStore out(path, storeWrite);
        // Each version is written as a 4-byte little-endian word: 0 gives 00 00 00 00, 5 gives 05
        // 00 00 00, and 0x08070605 gives 05 06 07 08.
        out.SetVersion(0);
        out.SetVersion(5);
        out.SetVersion(0x08070605);
        EXPECT_EQ(out.GetVersion(), 0x08070605u);  // cached: no read on a write-only store
        out.Close();
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, std::string("\0\0\0\0\5\0\0\0\5\6\7\10", 12));

    CFileStore in(path, storeRead);
    // The first read gives 0, which is not cached; the second read moves on to 5 at position 8. A
    // forced read then takes the third word and moves to position 12.
    EXPECT_EQ(in.GetVersion(), 0u);  // cache 0: read again next time
    EXPECT_EQ(in.GetVersion(), 5u);
    EXPECT_EQ(in.GetVersion(), 5u);  // cached: nothing read
    EXPECT_EQ(in.GetPosition(), 8u);
    EXPECT_EQ(in.GetVersion(true), 0x08070605u);
    EXPECT_EQ(in.GetPosition(), 12u);
}

TEST(FileStore, OpenFailureNamesFileAndReason)
{
    CScratchFolder dir;
    const std::string path = dir / "missing.dat";
    auto e = Catch<CFileStoreException>([&] { CFileStore store(path, storeRead); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_nCode, 1);
    // The message quotes the path and adds the reason after "\r\nReason:\r\n".
    EXPECT_EQ(std::string(e->GetText()), "Failed to open file '" + path + "': \r\nReason:\r\n" + FormatLastError(2));

    // The locked store throws its own exception class, with the same code.
    auto locked = Catch<CFileStoreLockedException>([&] { CFileStoreLocked store(path, storeRead); });
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->m_nCode, 1);
}

TEST(FileStore, CloseReportsDataThatCouldNotBeWritten)
{
    // /dev/full accepts the buffered bytes and refuses them when they are flushed.
    CFileStore store("/dev/full", storeAppend);
    store.Write("abc", 3);
    auto e = Catch<CFileStoreException>([&] { store.Close(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_nCode, 2);
    // The store counts as closed even though Close threw.
    EXPECT_FALSE(store.IsOpen());
}

TEST(FileStoreLocked, ShareModesKeepUsersApart)
{
    CScratchFolder dir;
    const std::string path = dir / "shared";
    ASSERT_TRUE(WriteTextFile(path, "contents"));

    struct Case {
        uint32_t first, second;
        bool secondOpens;
    } cases[] = {
        {storeRead, storeRead, true},    {storeRead, storeWrite, false},  {storeWrite, storeRead, false},
        {storeWrite, storeWrite, false}, {storeAppend, storeRead, false},
    };
    for (const Case& c : cases) {
        {
            CFileStoreLocked first(path, c.first);
            // The first user writes the eight bytes itself, so the check below catches only a
            // truncation by the refused second open.
            if (c.first != storeRead)
                first.Write("contents", 8);
            auto e = Catch<CFileStoreLockedException>([&] { CFileStoreLocked second(path, c.second); });
            EXPECT_EQ(!e, c.secondOpens) << c.first << " then " << c.second;
            if (e) {
                EXPECT_EQ(e->m_nCode, 1);
            }
            first.Close();
        }
        std::string s;
        ASSERT_TRUE(ReadWholeFile(path, s));
        EXPECT_EQ(s.substr(0, 8), "contents") << "a refused open must not truncate";
        // The contents are restored for the next case.
        ASSERT_TRUE(WriteTextFile(path, "contents"));
    }

    // A plain store that wants to write is shut out by a locked reader too, with its own class;
    // once the reader closes, writers get in.
    CFileStoreLocked reader(path, storeRead);
    auto e = Catch<CFileStoreException>([&] { CFileStore writer(path, storeWrite); });
    EXPECT_TRUE(e);
    reader.Close();
    // With the locked reader closed, a locked writer opens.
    CFileStoreLocked writer(path, storeWrite);
    writer.Write("x", 1);
    writer.Close();
}

TEST(MemoryStore, ReadsWritesAndEnd)
{
    std::vector<uint8_t> data;
    // The store works on the caller's vector, so writes show up in data directly.
    CMemoryStore store(data);
    // An empty store is at its end from the start.
    EXPECT_TRUE(store.IsEOF());
    store.Write("hello", 5);
    store.SetPosition(1);
    // Writing at position 1 overwrites in place and does not insert.
    store.Write("EL", 2);
    EXPECT_EQ(std::string(data.begin(), data.end()), "hELlo");
    store.SetPosition(7);  // past the end: the gap is filled with zeros
    store.Write("!", 1);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("hELlo\0\0!", 8));
    EXPECT_EQ(store.GetLength(), 8u);

    store.SetPosition(6);
    char buf[8] = {};
    EXPECT_EQ(store.Read(buf, 8), 2u);  // straddles the end: what is left
    EXPECT_EQ(buf[1], '!');
    EXPECT_TRUE(store.IsEOF());
    EXPECT_EQ(store.Read(buf, 8), 0u);
    // A read from past the end returns 0 and does not throw.
    store.SetPosition(100);
    EXPECT_EQ(store.Read(buf, 8), 0u);

    const std::vector<uint8_t> fixed = {1, 2, 3};
    // A store over a const vector is read-only. A write throws code 11 and leaves the vector
    // unchanged.
    CMemoryStore readOnly(fixed);
    auto e = Catch<CBaseException>([&] { readOnly.Write("x", 1); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->m_nCode, 11);
    EXPECT_EQ(fixed.size(), 3u);
}

TEST(StoreArchive, LittleEndianValuesAndTexts)
{
    std::vector<uint8_t> data;
    CMemoryStore store(data);
    CStoreArchive ar(&store);
    ar << true << uint8_t(0xAB) << int16_t(-2) << uint16_t(0x1234) << int32_t(-3) << uint32_t(0xDEADBEEF)
       << uint64_t(0x0102030405060708ull) << char('z');
    ar.WriteString("caf\xC3\xA9");
    ar.WriteString("");
    // Every value is little-endian: -2 as int16 is FE FF, and 0xDEADBEEF is EF BE AD DE. A string
    // is a 4-byte length followed by its bytes with no terminator: "café" in UTF-8 is 5 bytes, so
    // 05 00 00 00 then the bytes, and "" is just 00 00 00 00.
    const std::vector<uint8_t> expected = {1,    0xAB, 0xFE, 0xFF, 0x34, 0x12, 0xFD, 0xFF, 0xFF, 0xFF, 0xEF, 0xBE,
                                           0xAD, 0xDE, 8,    7,    6,    5,    4,    3,    2,    1,    'z',  5,
                                           0,    0,    0,    'c',  'a',  'f',  0xC3, 0xA9, 0,    0,    0,    0};
    EXPECT_EQ(data, expected);

    store.SetPosition(0);
    bool b = false;
    uint8_t u8 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    char c = 0;
    ar >> b >> u8 >> i16 >> u16 >> i32 >> u32 >> u64 >> c;
    EXPECT_TRUE(b);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i32, -3);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(ar.ReadString(), "caf\xC3\xA9");
    EXPECT_EQ(ar.ReadString(), "");
    EXPECT_TRUE(store.IsEOF());
}

TEST(StoreArchive, DamagedInputThrowsInsteadOfInventingData)
{
    const std::vector<uint8_t> negative = {0xFF, 0xFF, 0xFF, 0xFF, 'x'};  // count -1: empty
    CMemoryStore negStore(negative);
    EXPECT_EQ(CStoreArchive(&negStore).ReadString(), "");
    // Only the 4-byte count is used up; the 'x' is still unread.
    EXPECT_EQ(negStore.GetPosition(), 4u);

    // Counts are little-endian, so F0 FF FF 7F is 0x7FFFFFF0.
    const std::vector<uint8_t> cases[] = {
        {0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b'},  // a count far beyond the data
        {3, 0, 0, 0, 'a', 'b'},  // one byte short
        {1, 2, 3},  // an integer cut short
    };
    for (const auto& bytes : cases) {
        CMemoryStore store(bytes);
        auto e = Catch<CBaseException>([&] {
            CStoreArchive ar(&store);
            // The 3-byte case reads an integer; the others read strings.
            if (bytes.size() == 3) {
                uint32_t u = 0;
                ar >> u;
            } else {
                ar.ReadString();
            }
        });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->m_nCode, 3);
    }
}

TEST(CompressedFile, RoundTripAndFailures)
{
    CScratchFolder dir;
    const std::string path = dir / "data.gz";
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\n";
    {
        CCompressedFile out(path, storeWrite | storeBinary);
        // The text is written in two pieces, and reading it back must give the whole text.
        out.Write(text.data(), 1000);
        out.Write(text.data() + 1000, static_cast<uint32_t>(text.size() - 1000));
        // A zero-length write throws code 2.
        auto e = Catch<CCompressedFileException>([&] { out.Write(text.data(), 0); });
        ASSERT_TRUE(e) << "a write that stores nothing must fail";
        EXPECT_EQ(e->m_nCode, 2);
        out.Close();
    }
    std::string raw;
    ASSERT_TRUE(ReadWholeFile(path, raw));
    ASSERT_GE(raw.size(), 2u);
    // A gzip stream starts with the two bytes 1f 8b.
    EXPECT_EQ(raw.substr(0, 2), "\x1f\x8b");
    // The repeated lines compress to less than a quarter of their size.
    EXPECT_LT(raw.size(), text.size() / 4);

    CCompressedFile in(path, storeRead);
    EXPECT_EQ(ReadAll(in, 1024), text);
    EXPECT_TRUE(in.IsEOF());

    // Opening a missing file with read and write together fails with code 1. The message, unlike
    // the plain file store's, carries no reason.
    auto open = Catch<CCompressedFileException>([&] { CCompressedFile f(dir / "none.gz", storeRead | storeWrite); });
    ASSERT_TRUE(open);
    EXPECT_EQ(open->m_nCode, 1);
    EXPECT_EQ(std::string(open->GetText()), "Failed to open file '" + dir / "none.gz" + "'");

    // The compressed bytes are refused only when flushed, so Close must throw code 2.
    CCompressedFile full("/dev/full", storeWrite);
    full.Write(text.data(), 100);
    auto closing = Catch<CCompressedFileException>([&] { full.Close(); });
    ASSERT_TRUE(closing) << "lost compressed data must not pass silently";
    EXPECT_EQ(closing->m_nCode, 2);
}

TEST(CompressedFile, CutStreamsFail)
{
    // Wherever a stream is cut after its header, trailer included, reading fails rather than
    // ending early as if complete. (zlib's gzread lets some of these cuts through.)
    CScratchFolder dir;
    const std::string text(50000, 'z');
    {
        CCompressedFile out(dir / "full.gz", storeWrite);
        out.Write(text.data(), static_cast<uint32_t>(text.size()));
        out.Close();
    }
    const std::string raw = Contents(dir / "full.gz");
    // A gzip header is 10 bytes, so every cut from just after the header up to one byte short of
    // the whole file is tried.
    for (size_t n = 10; n < raw.size(); ++n) {
        ASSERT_TRUE(WriteTextFile(dir / "cut.gz", raw.substr(0, n)));
        CCompressedFile cut(dir / "cut.gz", storeRead);
        auto e = Catch<CCompressedFileException>([&] { ReadAll(cut, 1024); });
        ASSERT_TRUE(e) << "cut at " << n << " of " << raw.size();
        EXPECT_EQ(e->m_nCode, 2);
    }
    // The uncut file reads back in full.
    CCompressedFile whole(dir / "full.gz", storeRead);
    EXPECT_EQ(ReadAll(whole, 1024), text);
}

TEST(CompressedFile, ConcatenatedMembersAndPlainFiles)
{
    CScratchFolder dir;
    auto pack = [&](const std::string& name, const std::string& text) {
        CCompressedFile out(dir / name, storeWrite);
        out.Write(text.data(), static_cast<uint32_t>(text.size()));
        out.Close();
        return Contents(dir / name);
    };
    // Two separately written gzip members joined end to end read as one text.
    const std::string both = pack("a.gz", "first;") + pack("b.gz", "second");
    const struct {
        std::string file, expected;
    } cases[] = {
        {both, "first;second"},
        {both + "trailing bytes", "first;second"},  // what follows the last member is ignored
        {"plain text, not gzip", "plain text, not gzip"},
        {"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteTextFile(dir / "in", c.file));
        CCompressedFile in(dir / "in", storeRead);
        // Reading 4 bytes at a time makes some reads cross from one member into the next, since
        // "first;" is 6 bytes.
        EXPECT_EQ(ReadAll(in, 4), c.expected);
        EXPECT_TRUE(in.IsEOF());
    }
}
