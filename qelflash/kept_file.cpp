#include "kept_file.h"

/* KEPT_FILE_MAGIC and the format number. */
#define KEPT_FORMAT 1u

void Put_Dword(BYTE *Out, DWORD Value)
{
    BYTE n;
    for (n = 0; n < 4; ++n) Out[n] = (BYTE)(Value >> (8 * n));
}

DWORD Get_Dword(const BYTE *In)
{
    return (DWORD)In[0] | (DWORD)In[1] << 8 | (DWORD)In[2] << 16 | (DWORD)In[3] << 24;
}

DWORD Kept_Head_Size(const KEPT_HEAD *Head)
{
    return KEPT_HEAD_FIXED + 8u * Head->Count;
}

DWORD Kept_File_Size(const KEPT_HEAD *Head)
{
    DWORD Size = Kept_Head_Size(Head) + 4;
    BYTE n;
    for (n = 0; n < Head->Count; ++n) Size += Head->To[n] - Head->From[n];
    return Size;
}

void Encode_Kept_Head(const KEPT_HEAD *Head, BYTE *Out)
{
    BYTE n;
    for (n = 0; n < 7; ++n) Out[n] = (BYTE)KEPT_FILE_MAGIC[n];
    Out[7] = KEPT_FORMAT;
    Out[8] = (BYTE)Head->Part;
    Out[9] = (BYTE)(Head->Part >> 8);
    Out[10] = Head->Command;
    Out[11] = Head->Count;
    Put_Dword(Out + 12, Head->Start);
    Put_Dword(Out + 16, Head->End);
    Put_Dword(Out + 20, Head->Reach);
    for (n = 0; n < Head->Count; ++n) {
        Put_Dword(Out + KEPT_HEAD_FIXED + 8u * n, Head->From[n]);
        Put_Dword(Out + KEPT_HEAD_FIXED + 8u * n + 4, Head->To[n]);
    }
}

BYTE Is_Kept_Head(const BYTE *In, DWORD Size)
{
    BYTE n;
    if (Size < KEPT_HEAD_FIXED || In[7] != KEPT_FORMAT) return 0;
    for (n = 0; n < 7; ++n)
        if (In[n] != (BYTE)KEPT_FILE_MAGIC[n]) return 0;
    return 1;
}
