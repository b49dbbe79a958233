// Feeds arbitrary bytes to the reader of the update file list "filelist.dat": the first byte picks
// the rest as the file as downloaded (odd) or as its XML, gzip-compressed the way the service
// sends it (even), so that the XML reader is reached. Nothing may crash, leak or read out of
// bounds; a list that loads holds only safe names, and an entry said to be safe installs inside
// its folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "foundation/FileList.h"
#include "fuzz/FuzzFiles.h"

namespace {

std::vector<uint8_t> Gzip(const uint8_t* data, size_t size)
{
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(size)) + 32);
    stream.next_in = const_cast<uint8_t*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void CheckEntry(const CFileListEntry& entry)
{
    std::string path = "unchanged";
    if (!entry.IsSafe())
        return;
    if (!entry.InstalledPathIn("/app/", path) || path.compare(0, 5, "/app/") != 0 || path.size() == 5 ||
        path.find("/../") != std::string::npos || path.find("/./") != std::string::npos ||
        path.find("//") != std::string::npos || path.ends_with("/..") || path.ends_with("/."))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    static const std::string path = fuzz::MakeFolder("qvl-fuzz-filelist-") + "filelist.dat";
    if (data[0] & 1) {
        fuzz::WriteInput(path, data + 1, size - 1);
    } else {
        const std::vector<uint8_t> packed = Gzip(data + 1, size - 1);
        fuzz::WriteInput(path, packed.data(), packed.size());
    }
    CFileList list;
    if (list.Load(path) == CFileList::LoadResult::loaded)
        for (const CFileListEntry& entry : list.Entries())
            if (!entry.IsSafe())
                std::abort();
    if (list.Load(path, CFileList::UnsafeEntries::keep) != CFileList::LoadResult::failed)
        for (const CFileListEntry& entry : list.Entries())
            CheckEntry(entry);
    return 0;
}
