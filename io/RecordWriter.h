#pragma once

#include <cstdint>

// A record of a model file: 32-bit length, 32-bit zero, NUL-terminated name padded to 4 bytes,
// then the payload and any nested records. All little-endian.
constexpr int maxRecordNameLength = 23;

// Where an open record lies, so children can be appended at `end` and the record grown over them.
struct RecordCursor
{
    uint8_t* record = nullptr;
    uint8_t* payload = nullptr;
    uint8_t* end = nullptr;
    RecordCursor* parent = nullptr;
    uint32_t totalLength = 0;
    uint32_t payloadLength = 0;
};

// Writes one record at `record` and fills the cursor (parent left null). payload may be null
// or payloadSize 0, as for a container. The caller provides the room.
void serialize (uint8_t* record, const char* name, const void* payload, uint32_t payloadSize, RecordCursor* cursor);

// After a child has been written at its parent's end: grows the parent, and each ancestor in
// turn, to end where the child ends.
void closeRecord (const RecordCursor& child);
