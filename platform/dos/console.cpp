// Console output through DOS handles 1 (standard output) and 2 (standard
// error): raw bytes, so "\n" and "\r\n" reach the screen or a redirected file
// exactly as the tools print them. The stream numbers are the handles.
#include "console.h"
#include "dos.h"

void qel::platform::console_write(int stream, const char* bytes, DWORD count)
{
    dos::write_handle(static_cast<WORD>(stream), bytes, count);
}
