/*
 * Turns hexadecimal command-line text into numbers, with one digit lookup behind both the
 * conversion and the check that refuses bad text.
 */
#include "routines.h"

/* The value of one hexadecimal digit, or -1 for any other character. */
static int Hex_Digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

DWORD HexStr2DWORD(const char *str)
{
    DWORD value = 0;
    for (; *str; ++str) {
        int digit = Hex_Digit(*str);
        if (digit < 0) return 0;
        // "1F" gives 1, then 1 * 16 + 15 = 31; a ninth digit pushes the first one out of the 32
        // bits.
        value = (DWORD)(value * 16u + (DWORD)digit);
    }
    return value;
}

WORD HexStr2int(const char *str)
{
    return (WORD)HexStr2DWORD(str);
}

BYTE Is_Hex_Text(const char *str)
{
    for (; *str; ++str) {
        if (Hex_Digit(*str) < 0) return 0;
    }
    return 1;
}
