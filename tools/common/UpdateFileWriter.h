// Listings update files written from channel plans, as the listings service sends them: the
// inverse of DecodeUpdateFile (listings/UpdateFile.h) for the newest versions. For the tools
// that make listings: the demo content, the listings benchmark and the fuzz seeds. The tests
// keep a byte writer of their own (tests/database/UpdateFileBytes.h), written field by field
// from the published layout, so that a mistake shared by this writer and the reader cannot hide.
#pragma once
#include <cstdint>
#include <vector>

#include "listings/UpdateFile.h"

// The payload: the channel count, then (when there are channels) kUpdateArchiveVersion and each
// channel's id and programmes. A programme without a valid start is written with its valid flag
// clear; the fields the reader skips are written as zeros.
std::vector<uint8_t> EncodeUpdatePayload(const ListingsPlan& plan);
// A whole file of version kUpdateFileVersion: the header, then the payload compressed by zlib at
// the level given (1 fastest to 9 smallest) and enciphered with the update-file key.
std::vector<uint8_t> PackUpdateFile(const std::vector<uint8_t>& payload, int nLevel = 9);
// EncodeUpdatePayload packed by PackUpdateFile.
std::vector<uint8_t> EncodeUpdateFile(const ListingsPlan& plan, int nLevel = 9);
