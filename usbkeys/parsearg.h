/*
 * usbkeys command line: the one action it takes, "-d" or "-e".
 */
#ifndef USBKEYS_PARSEARG_H
#define USBKEYS_PARSEARG_H

#include "platform.h"

/* The requested action; 16 bits wide on the DOS target, where an enum is an int. */
typedef enum Act_type {
    ACT_N = 0, /* no action */
    ACT_E = 1, /* enable the USB keyboard */
    ACT_D = 2  /* disable the USB keyboard */
} Act_type;

typedef struct TagAction_info {
    Act_type act_t;
    short dbg_l; /* kept for the record's layout; nothing sets or reads it */
} ACTION_INFO, *PACTION_INFO;

/* Lower-cases argv[1..argc-1] in place and fills pActInfo->act_t.
 * Returns 1 when the command line is accepted (also when it is empty), 0 when
 * an argument is refused; the refusal is printed and act_t is then ACT_N. */
BYTE parse_args(int argc, char *argv[], PACTION_INFO pActInfo);

#endif
