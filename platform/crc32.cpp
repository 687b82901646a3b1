// The CRC-32 of IEEE 802.3, as zip, PNG and UEFI's CalculateCrc32 compute it,
// bit by bit: no table to take room in the DOS program's one segment, and
// what it checks is at most a few 64 KB sectors or a program file.
#include "platform.h"

DWORD crc32_update(DWORD crc, const void *bytes, DWORD count)
{
    const BYTE *p = static_cast<const BYTE *>(bytes);
    DWORD k;
    BYTE bit;
    for (k = 0; k < count; ++k) {
        crc ^= p[k];
        for (bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}
