// Feeds arbitrary bytes, as the service's answer to an update check (the update list of 12-byte
// records), to its decoder. Nothing may crash or read out of bounds; every whole record is read,
// in order, and the bytes after the last are left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "listings/UpdateFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<UpdateListRecord> records = DecodeUpdateList(data, size);
    if (records.size() != size / kUpdateListRecordBytes)
        std::abort();
    for (size_t i = 0; i < records.size(); ++i) {
        uint32_t fields[3];
        std::memcpy(fields, data + i * kUpdateListRecordBytes, sizeof fields);  // little-endian here
        if (records[i].uChannelID != fields[0] || records[i].uUpdateNumber != fields[1] ||
            records[i].nBytes != fields[2])
            std::abort();
    }
    return 0;
}
