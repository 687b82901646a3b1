/* Hexadecimal parsing of command-line values. */
#ifndef QEL_ROUTINES_H
#define QEL_ROUTINES_H

#include "platform.h"

/* Value of a hexadecimal text without prefix. Any character that is not a
 * hexadecimal digit makes the whole value 0; longer texts keep their last
 * eight (HexStr2DWORD) or four (HexStr2int) digits. */
DWORD HexStr2DWORD(const char *str);
WORD HexStr2int(const char *str);

/* 1 when every character of str is a hexadecimal digit (also when str is
 * empty), so that a typo is refused instead of becoming 0. */
BYTE Is_Hex_Text(const char *str);

#endif
