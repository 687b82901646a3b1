/*
 * usbkeys command line. Only the first two characters of an option count, and
 * at most one action is accepted: a second one, even the same one again, is a
 * conflict, since the user cannot have meant both.
 */
#include "parsearg.h"

static void LowerCase(char *text)
{
    for (; *text; ++text) {
        if (*text >= 'A' && *text <= 'Z')
            *text = (char)(*text - 'A' + 'a');
    }
}

/* Refuses the argument with one of the two messages; act_t goes back to ACT_N
 * whatever earlier arguments had chosen. */
static BYTE Refuse(PACTION_INFO pActInfo, const char *format, const char *arg)
{
    pActInfo->act_t = ACT_N;
    con_printf(format, arg);
    return 0;
}

BYTE parse_args(int argc, char *argv[], PACTION_INFO pActInfo)
{
    int i;
    int actt_cnt;

    pActInfo->act_t = ACT_N;
    if (argc == 1)
        return 1;

    for (i = 1; i < argc; ++i)
        LowerCase(argv[i]);

    actt_cnt = 0;
    for (i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        Act_type act;

        if (arg[0] != '-')
            return Refuse(pActInfo, " Error: unkown parameter: %s\n", arg);
        if (arg[1] == 'd')
            act = ACT_D;
        else if (arg[1] == 'e')
            act = ACT_E;
        else
            return Refuse(pActInfo, " Error: unkown parameter: %s\n", arg);
        if (actt_cnt != 0)
            return Refuse(pActInfo, " Error: '%s' confit with previous parameter\n", arg);
        pActInfo->act_t = act;
        ++actt_cnt;
    }
    return 1;
}
