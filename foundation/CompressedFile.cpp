/*
 * Reads and writes gzip files. A write-only open goes through zlib's gz functions at level 9, and
 * every other open reads by running inflate over the raw file bytes. The reader is a small state
 * machine: at the start and after each member it looks for the gzip magic and inflates members
 * back to back. A file without the magic at its start passes through unchanged, and bytes after
 * the last member that do not begin a new member end the stream. A truncated member throws instead
 * of returning short, and every failure throws a heap-allocated CCompressedFileException.
 */
#include "foundation/CompressedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "foundation/Exceptions.h"
#include "foundation/FileStore.h"
#include "platform/Error.h"
#include "platform/File.h"

// Reading runs inflate over the file itself rather than gzread: gzread takes a stream that
// stops short for one still being written and, depending on where it stops, ends without
// any error, which would pass a cut download off as complete.
struct CCompressedFile::CReader {
    // Start and BetweenMembers test for a header, Member inflates, Raw copies bytes, and End stops
    // all reading.
    enum class State { Start, Member, BetweenMembers, Raw, End };

    FILE* pFile = nullptr;
    z_stream strm{};
    // Set only after inflateInit2 succeeds, so the destructor ends only an initialised stream.
    bool bInflateReady = false;
    State state = State::Start;
    std::vector<uint8_t> input = std::vector<uint8_t>(64 * 1024);

    ~CReader()
    {
        if (bInflateReady)
            inflateEnd(&strm);
        if (pFile)
            plat::CloseFile(pFile);
    }

    // Tops the input up to at least nWant bytes where the file has them; false on a read error.
    bool Fill(size_t nWant)
    {
        if (strm.avail_in >= nWant)
            return true;
        if (strm.avail_in)
            std::memmove(input.data(), strm.next_in, strm.avail_in);
        strm.next_in = input.data();
        while (strm.avail_in < nWant) {
            size_t n = std::fread(input.data() + strm.avail_in, 1, input.size() - strm.avail_in, pFile);
            // End of file returns true with fewer bytes than asked; only a stream error returns
            // false.
            if (n == 0)
                return !std::ferror(pFile);
            strm.avail_in += static_cast<uInt>(n);
        }
        return true;
    }

    bool AtGzipHeader() const { return strm.avail_in >= 2 && strm.next_in[0] == 0x1F && strm.next_in[1] == 0x8B; }
};

namespace {
// zlib's gz calls count in int: hand them at most this much at a time.
constexpr uint32_t kMaxPiece = 1u << 30;
}  // namespace

CCompressedFile::CCompressedFile(const std::string& strPath, uint32_t nFlags) : m_strPath(strPath)
{
    if ((nFlags & storeWrite) && !(nFlags & storeRead)) {
        m_pWriter = gzopen(strPath.c_str(), "wb9e");  // "e": close-on-exec
        if (!m_pWriter)
            Fail(1, "Failed to open file '" + strPath + "'");
        return;
    }
    // Read, read-write and flag-free opens all read.
    m_pReader = std::make_unique<CReader>();
    m_pReader->pFile = plat::OpenFile(strPath, "rb");
    // 15 + 16 asks for a 32K window and a gzip wrapper.
    if (!m_pReader->pFile || inflateInit2(&m_pReader->strm, 15 + 16) != Z_OK) {
        // Dropping the reader closes a file that opened before inflateInit2 failed.
        m_pReader.reset();
        Fail(1, "Failed to open file '" + strPath + "'");
    }
    m_pReader->bInflateReady = true;
}

CCompressedFile::~CCompressedFile()
{
    if (m_pWriter)
        gzclose(m_pWriter);
}

uint32_t CCompressedFile::Read(void* pBuffer, uint32_t nLength)
{
    if (!m_pReader)
        Fail(2, "The file '" + m_strPath + "' is not open for reading");
    CReader& r = *m_pReader;
    z_stream& strm = r.strm;
    strm.next_out = static_cast<Bytef*>(pBuffer);
    strm.avail_out = nLength;
    auto readFailed = [&] { Fail(2, plat::SystemErrorMessage(errno)); };

    while (strm.avail_out > 0 && r.state != CReader::State::End) {
        // Both states need two bytes to test the magic; a one-byte file at the start becomes Raw,
        // and an empty one goes straight to End.
        if (r.state == CReader::State::Start || r.state == CReader::State::BetweenMembers) {
            if (!r.Fill(2))
                readFailed();
            if (r.AtGzipHeader())
                r.state = CReader::State::Member;
            else if (r.state == CReader::State::Start && strm.avail_in > 0)
                r.state = CReader::State::Raw;  // not gzip: as zlib's gz functions, pass it through
            else
                r.state = CReader::State::End;  // whatever follows the last member is ignored
            continue;
        }
        if (strm.avail_in == 0 && !r.Fill(1))
            readFailed();
        if (r.state == CReader::State::Raw) {
            if (strm.avail_in == 0) {
                r.state = CReader::State::End;
                continue;
            }
            uInt n = std::min(strm.avail_in, strm.avail_out);
            std::memcpy(strm.next_out, strm.next_in, n);
            strm.next_in += n, strm.avail_in -= n;
            strm.next_out += n, strm.avail_out -= n;
            continue;
        }
        // Inside a member with no input left, the member was cut short.
        if (strm.avail_in == 0)
            Fail(2, "unexpected end of file");
        // Z_BUF_ERROR only means no progress this round and the loop tries again; Z_STREAM_END
        // resets inflate for a following member.
        int nResult = inflate(&strm, Z_NO_FLUSH);
        if (nResult == Z_STREAM_END) {
            inflateReset(&strm);
            r.state = CReader::State::BetweenMembers;
        } else if (nResult != Z_OK && nResult != Z_BUF_ERROR) {
            Fail(2, strm.msg ? strm.msg : zError(nResult));
        }
    }
    // Asking 100 bytes of a 60-byte stream returns 60 and leaves the state at End.
    uint32_t nDone = nLength - strm.avail_out;
    strm.next_out = nullptr;
    strm.avail_out = 0;
    return nDone;
}

void CCompressedFile::Write(const void* pBuffer, uint32_t nLength)
{
    if (!m_pWriter)
        Fail(2, "The file '" + m_strPath + "' is not open for writing");
    if (nLength == 0)  // stores nothing: a failure like any other
        FailWithWriteError();
    auto* p = static_cast<const uint8_t*>(pBuffer);
    for (uint32_t nDone = 0; nDone < nLength;) {
        // Pieces of at most kMaxPiece keep the unsigned length within gzwrite's int count; a
        // partial write continues where it stopped.
        int n = gzwrite(m_pWriter, p + nDone, std::min(nLength - nDone, kMaxPiece));
        if (n <= 0)
            FailWithWriteError();
        nDone += static_cast<uint32_t>(n);
    }
}

bool CCompressedFile::IsEOF()
{
    if (m_pWriter)
        return gzeof(m_pWriter) != 0;
    // A reader counts as at end only once a Read has reached End, not merely when the last byte
    // was handed out; a closed file also counts.
    return !m_pReader || m_pReader->state == CReader::State::End;
}

void CCompressedFile::Close()
{
    m_pReader.reset();
    if (!m_pWriter)
        return;
    errno = 0;
    int nResult = gzclose(m_pWriter);
    m_pWriter = nullptr;
    if (nResult != Z_OK) {
        std::string strReason =
            nResult == Z_ERRNO && errno ? plat::SystemErrorMessage(errno) : std::string(zError(nResult));
        Fail(2, "Failed to close file '" + m_strPath + "': " + strReason);
    }
}

void CCompressedFile::Fail(int nCode, const std::string& strText) const
{
    // Thrown by pointer; catchers release it with Delete, as IsGzipFile does.
    throw new CCompressedFileException(nCode, strText);
}

void CCompressedFile::FailWithWriteError() const
{
    int nError = Z_OK;
    const char* pText = gzerror(m_pWriter, &nError);
    Fail(2, pText ? pText : "");
}

bool IsGzipFile(const std::string& strPath)
{
    try {
        CFileStore file(strPath, storeRead);
        unsigned char magic[2] = {0, 0};
        // Tests the two gzip magic bytes; shorter files, and any CBaseException from opening or
        // reading, answer false.
        return file.GetLength() >= 2 && (file.Read(magic, 2), magic[0] == 0x1F && magic[1] == 0x8B);
    } catch (CBaseException* e) {
        e->Delete();
        return false;
    }
}
