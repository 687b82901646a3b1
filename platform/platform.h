/*
 * The platform services both tools take: the only door their core has to the
 * world. Ports, physical memory, the flat-memory entry, delay, clock, console,
 * raw files and exit.
 *
 * This header stays freestanding: the tools' core includes it and nothing
 * else, and the same core must build for a 16-bit DOS target with no C++
 * runtime. No standard headers beyond <stdarg.h>.
 *
 * Where every access goes is decided once, at the first hardware access:
 * QEL_BOARD=DIR sends it to the virtual board in DIR, otherwise it goes to the
 * real hardware of this machine. QEL_TRACE=FILE appends one line per access.
 */
#ifndef QEL_PLATFORM_H
#define QEL_PLATFORM_H

#include <stdarg.h>

typedef unsigned char BYTE;   /* 8 bits  */
typedef unsigned short WORD;  /* 16 bits */
#if defined(__MSDOS__) || defined(__DOS__)
typedef unsigned long DWORD;  /* 32 bits on a 16-bit compiler */
#else
typedef unsigned int DWORD;   /* 32 bits on every 32- and 64-bit target we build */
#endif

/* Time of day; the field order is the one the DOS runtime uses. */
struct time {
    BYTE ti_min;  /* minute 0-59 */
    BYTE ti_hour; /* hour 0-23 */
    BYTE ti_hund; /* hundredths of a second 0-99 */
    BYTE ti_sec;  /* second 0-59 */
};

/* ---- hardware accesses (each one is one bus access and one trace line) ---- */
BYTE inportb(WORD port);
void outportb(WORD port, BYTE value);
DWORD inportd(WORD port);
void outportd(WORD port, DWORD value);
DWORD phys_read32(DWORD address);          /* one aligned 32-bit read  */
void phys_write32(DWORD address, DWORD value); /* one aligned 32-bit write */
void flat_mode_enter(void);                /* make 32-bit physical memory reachable */

/* ---- what else on this machine drives the hardware ----
 * Under Linux, kernel drivers may own the PCI devices and the ports a tool is
 * about to drive; these say so before the tool touches them. None of them is
 * a bus access or a trace line. Under DOS nothing else owns the hardware: no
 * driver is named and all memory is reachable. A virtual board reports what
 * it was made to present. */
/* The name of the kernel driver bound to a PCI function, or 0 for none.
 * A name returned by either call stays valid until the next call of it. */
const char *pci_driver(BYTE bus, BYTE device, BYTE function);
/* The name of a kernel driver that claims one of the I/O ports first..last
 * (a bus window or a firmware reservation is not a driver), or 0 for none. */
const char *port_driver(WORD first, WORD last);
/* 1 when phys_read32 and phys_write32 at address can be made; 0 when the
 * operating system refuses it (Linux keeps a region a driver has claimed out
 * of /dev/mem). Asked after flat_mode_enter, before the first access. */
BYTE phys_reachable(DWORD address);

/* ---- time ---- */
void delay(WORD ms);             /* wait at least ms milliseconds; 0 returns at once */
void gettime(struct time *t);    /* time of day */
DWORD clock_ms(void);            /* monotonic milliseconds, for bounding waits */

/* ---- console ----
 * One small formatter of our own, handling exactly the conversions the tools
 * print: %s %c %d %u %X %x %lX %lu and %%, with a field width and the 0 flag
 * (%2d, %2x, %02X). An 'l' conversion takes a DWORD argument. Output is written
 * through at once, so progress characters show as they are printed. */
void con_printf(const char *format, ...);
void con_vprintf(const char *format, va_list args);
/* Formats into out (capacity cap, always NUL-terminated when cap > 0);
 * returns the length the full text would have. */
DWORD fmt_vformat(char *out, DWORD cap, const char *format, va_list args);
DWORD fmt_format(char *out, DWORD cap, const char *format, ...);
/* The same formatter to standard error, for the one line that says why a
 * command line was refused; standard output keeps what the tool prints. */
void con_eprintf(const char *format, ...);

/* ---- checks ----
 * The CRC-32 of IEEE 802.3 (zip, UEFI's CalculateCrc32) carried over pieces:
 * start from 0xFFFFFFFF, feed each piece, and invert every bit at the end. */
DWORD crc32_update(DWORD crc, const void *bytes, DWORD count);

/* ---- what people type by habit ----
 * A lone first argument --help, -h or /? (any case) asks for the usage, and
 * --version for the program's name and version; such a word beside other
 * arguments asks for neither. Neither touches the hardware. */
#define ASKS_NOTHING 0
#define ASKS_HELP 1
#define ASKS_VERSION 2
int asked_for(int argc, char **argv);
BYTE is_help_word(const char *text); /* --help, -h or /?, any case */

/* ---- interrupts ----
 * From interrupts_hold() on, Ctrl-C and Ctrl-Break (DOS: INT 23h, INT 1Bh)
 * and SIGINT, SIGTERM and SIGHUP (Linux) no longer end the process: each one
 * is only noted, and the tool asks interrupt_pending() at the points where it
 * can stop without harm. A console that has gone away (a closed pipe) does not
 * end the process either (Linux: SIGPIPE is ignored): what is printed to it
 * is dropped. On DOS a critical error (INT 24h) fails the DOS call instead of
 * prompting. Everything is put back by sys_exit. */
void interrupts_hold(void);
BYTE interrupt_pending(void); /* 1 once an interrupt has arrived */

/* ---- raw files (no text-mode translation) ---- */
typedef int FHANDLE;             /* FILE_NONE when an open failed */
#define FILE_NONE (-1)
#define FILE_SEEK_SET 0
#define FILE_SEEK_END 2
/* "rb" or "wb". "rb" opens regular files only (not a folder, a FIFO, a device
 * or a pipe), and neither mode opens a file of the virtual board in use (its
 * flash, state or lock file, compared by identity, not by name). Neither
 * mode blocks: a FIFO is refused for "rb", and for "wb" one without a reader
 * fails at once. */
FHANDLE file_open(const char *name, const char *mode);
DWORD file_read(FHANDLE f, void *buffer, DWORD count);  /* bytes read; 0 at end or error */
DWORD file_write(FHANDLE f, const void *buffer, DWORD count); /* bytes written */
/* 0 on success. A seek that would put the position past 32 bits (a seek to
 * the end of a file of 4 GiB or more) fails and leaves the position as it
 * was. */
int file_seek(FHANDLE f, DWORD offset, int whence);
DWORD file_tell(FHANDLE f);
int file_close(FHANDLE f);                              /* 0 on success */
int file_remove(const char *name);                      /* 0 on success */

/* A file that replaces name only once it is complete: written to a temporary
 * file in the same folder (the folder of the file name points at, when it is a
 * symbolic link), put in place by file_commit, removed by file_discard and by
 * an exit without commit. FILE_NONE when name exists and is not a regular
 * file, is one of the virtual board's files or the trace, or the temporary
 * file cannot be made; name itself is not opened, so a FIFO never blocks the
 * run. A file it replaces keeps its permissions; file_close on such a handle
 * discards. The temporary file a killed run left beside the same name is
 * removed by the next one made there. Linux follows every symbolic link on
 * the way only as the kernel's protected_symlinks rule does: another user's
 * link in a sticky world-writable folder, unless it is the folder owner's,
 * gives FILE_NONE and one line on standard error. */
FHANDLE file_create_replacing(const char *name);
/* The same for a file that must be new: FILE_NONE when anything of that
 * name exists, and file_commit fails, leaving what appeared, when the name
 * has been taken meanwhile. On Linux the file is this user's alone (mode
 * 0600), its temporary file made with O_EXCL and O_NOFOLLOW. */
FHANDLE file_create_new(const char *name);
/* Puts the data on disk, closes f and renames it over its name; 0 on
 * success. On failure the temporary file is removed and the old file of
 * that name is left as it was. */
int file_commit(FHANDLE f);
void file_discard(FHANDLE f); /* closes f and removes the temporary file */

/* ---- a file a stopped run left for the next one ----
 * A run that stops may leave a file for the next run to take (the flash
 * bytes it kept), in a folder other users or other machines may share (/tmp,
 * a USB stick). Such a file is taken only when nobody else could have
 * written it, and never when it is the file a run was given to read. */

/* The first bytes of a file of kept flash bytes: the trace is never
 * appended to one. */
#define KEPT_FILE_MAGIC "QELKEPT"

/* Opens name for reading when nobody but the user running the tool could
 * have written it: on Linux a regular file, not a symbolic link, owned by
 * this user (or by root, outside a sticky world-writable folder), writable
 * by its owner alone, and not one of the run's own files (the board's, the
 * trace). FILE_NONE otherwise, with *Found 0 when nothing of that name exists
 * and 1 when something does (Linux then says why in one line on standard
 * error). DOS and UEFI have no owners: a file opens as "rb" opens it. */
FHANDLE file_open_own(const char *name, BYTE *Found);

/* 1 when names a and b lead to the same file, whatever their spelling: on
 * Linux the same device and inode (a symbolic or a hard link), 0 when either
 * does not exist; on DOS and UEFI the same name as the file system takes it
 * (case, and dots and blanks at the end of a part, do not count). */
BYTE file_same(const char *a, const char *b);

/* ---- process ---- */
/* Ends the process: files closed (replacing files not committed are
 * discarded), trace flushed, the board or hardware lock released, interrupt
 * handlers put back. */
#if defined(__cplusplus)
[[noreturn]]
#endif
void sys_exit(int status);

/* The exit status used when the hardware cannot be reached at all (no I/O
 * privilege, board folder missing or in use, trace file not writable).
 * 1 unless a tool sets it. */
void platform_fail_status(int status);

/* Closes the backend now (trace flushed, board saved and unlocked). The next
 * hardware access opens it again from the environment. Used by sys_exit and
 * by tests that drive several boards in one process. */
void platform_close(void);

#endif
