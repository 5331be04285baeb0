// WIN.INI, SYSTEM.INI and private profile files, with the Windows 3.x rules.
//
// Sections and keys match whatever their case; a value is read without the blanks around it
// (and without one pair of enclosing quotes). The buffer size limits every copy: a value is cut
// to size - 1 characters; a list (null key: the section's keys; null section: the file's
// sections) is a run of NUL-terminated names ended by a second NUL, and when it does not fit the
// last name is cut and the result is size - 2. A null value deletes the key, a null key the
// section. Every read goes to the file on disk, every write rewrites it through a temporary file
// renamed over the old one, so a crash leaves either the old or the new file.
//
// WIN.INI and SYSTEM.INI live in the desktop's Windows directory: profile_set_windows_dir (the
// desktop's --windir), else $ZUR_WINDIR, else ./windows below the directory the process started
// in. It is created on the first write. A private file name without a drive or directory is
// taken from the Windows directory; any other name is a DOS path (files.h).
#pragma once
#include <string>
#include "win16/win16_types.h"

UINT GetProfileInt(LPCSTR section, LPCSTR key, int default_value);
int GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, int size);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int default_value, LPCSTR file);
int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR out, int size,
                            LPCSTR file);
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// The Windows directory as a DOS path when a drive holds it, else as the host path. The result
// is the length copied, or the size needed (with the NUL) when the buffer is too small.
UINT GetWindowsDirectory(LPSTR out, UINT size);
UINT GetSystemDirectory(LPSTR out, UINT size);   // the Windows directory's SYSTEM subdirectory

// ---- settings -------------------------------------------------------------------------------------
void profile_set_windows_dir(const char* host_dir);   // null or empty: back to the default
std::string profile_windows_dir();                     // absolute host path, no trailing '/'
// The host path a private profile name refers to ("" when it cannot be mapped).
std::string profile_file_path(LPCSTR file);
