#include "io/RecordWriter.h"

#include <cstring>

static void putU32 (uint8_t* at, uint32_t v) noexcept
{
    at[0] = (uint8_t) v;
    at[1] = (uint8_t) (v >> 8);
    at[2] = (uint8_t) (v >> 16);
    at[3] = (uint8_t) (v >> 24);
}

void serialize (uint8_t* record, const char* name, const void* payload, uint32_t payloadSize, RecordCursor* cursor)
{
    uint32_t offset = 8;
    for (int i = 0; name != nullptr && i < maxRecordNameLength && name[i] != 0; ++i)
        record[offset++] = (uint8_t) name[i];
    record[offset++] = 0;
    while ((offset & 3u) != 0)
        record[offset++] = 0;

    uint8_t* data = record + offset;
    if (payload != nullptr && payloadSize > 0)
        std::memcpy (data, payload, payloadSize);
    else
        payloadSize = 0;

    const uint32_t length = offset + payloadSize;
    putU32 (record, length);
    putU32 (record + 4, 0);

    cursor->record = record;
    cursor->payload = data;
    cursor->end = record + length;
    cursor->parent = nullptr;
    cursor->totalLength = length;
    cursor->payloadLength = payloadSize;
}

void closeRecord (const RecordCursor& child)
{
    uint8_t* const end = child.end;
    for (RecordCursor* p = child.parent; p != nullptr; p = p->parent)
    {
        p->end = end;
        p->totalLength = (uint32_t) (end - p->record);
        p->payloadLength = (uint32_t) (end - p->payload);
        putU32 (p->record, p->totalLength);
    }
}
