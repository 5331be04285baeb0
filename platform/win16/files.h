// DOS files on the desktop: drive letters, DOS paths and the file handle calls of KERNEL.
//
// A drive letter names a host directory (a setting: files_map_drive, or ZUR_DRIVES="C=/dir;D=/x").
// Unless set otherwise, C: is the host's root, so that host paths written with either slash
// work as DOS paths too, and each task starts in the directory the desktop was started in.
// A DOS path ("C:\ZUR\LOG.TXT", "logs\a.txt", "\TMP\x") is resolved per task: its current drive,
// and the current directory of each drive. Existing names are found whatever their case;
// ".." never leaves a drive's directory. files_dos_to_host gives the host path for the other
// stand-ins, which must resolve every DOS path they are given through it.
//
// File handles are desktop-wide and 16-bit; HFILE_ERROR marks a failure. The DOS sharing modes
// are enforced between handles of this desktop.
#pragma once
#include <cstddef>
#include "win16/win16_types.h"

#define HFILE_ERROR ((HFILE)-1)

// _lopen modes, and the access part of OpenFile's style.
#define READ 0
#define WRITE 1
#define READ_WRITE 2

#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_VERIFY 0x0400
#define OF_SEARCH 0x0400
#define OF_CANCEL 0x0800
#define OF_CREATE 0x1000
#define OF_PROMPT 0x2000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000

// DOS error codes left in OFSTRUCT.nErrCode (and by files_last_error).
#define DOSERR_FILE_NOT_FOUND 2
#define DOSERR_PATH_NOT_FOUND 3
#define DOSERR_TOO_MANY_OPEN 4
#define DOSERR_ACCESS_DENIED 5
#define DOSERR_INVALID_HANDLE 6
#define DOSERR_INVALID_DRIVE 15
#define DOSERR_SHARING_VIOLATION 0x20

#define OFS_MAXPATHNAME 128

// The open-file record as programs lay it out (136 bytes, no padding).
struct OFSTRUCT {
  BYTE cBytes;                       // sizeof(OFSTRUCT)
  BYTE fFixedDisk;                   // non-zero: the file is on a fixed disk
  WORD nErrCode;                     // DOS error code when the call failed
  WORD reserved1;
  WORD reserved2;
  char szPathName[OFS_MAXPATHNAME];  // full path of the file
};
static_assert(sizeof(OFSTRUCT) == 136, "OFSTRUCT is 136 bytes");
static_assert(offsetof(OFSTRUCT, nErrCode) == 2 && offsetof(OFSTRUCT, szPathName) == 8,
              "OFSTRUCT field offsets");
typedef OFSTRUCT* LPOFSTRUCT;

// ---- KERNEL file calls ----------------------------------------------------------------------------
HFILE _lopen(LPCSTR path, int mode);          // mode: READ / WRITE / READ_WRITE | OF_SHARE_*
HFILE _lcreat(LPCSTR path, int attribute);    // creates or truncates; attribute 1 = read-only
UINT _lread(HFILE file, void* buffer, UINT count);        // bytes read, or HFILE_ERROR
UINT _lwrite(HFILE file, const void* buffer, UINT count); // bytes written, or HFILE_ERROR;
                                                          // count 0 cuts the file at the position
LONG _hread(HFILE file, void* buffer, LONG count);        // -1 on failure
LONG _hwrite(HFILE file, const void* buffer, LONG count);
LONG _llseek(HFILE file, LONG offset, int origin);        // origin 0 start, 1 current, 2 end
HFILE _lclose(HFILE file);                                // 0, or HFILE_ERROR
// OpenFile: OF_PARSE fills the record only (result 0); OF_EXIST opens and closes again; OF_DELETE
// deletes (result 1); OF_CREATE creates or truncates; OF_REOPEN takes the record's path. A bare
// file name is looked for in the current directory, then the Windows directory.
HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style);

// ---- DOS services on drives and directories (int 21h 0Eh, 19h, 3Bh, 47h, 39h, 41h, 56h) --------
int dos_get_drive();                          // current drive of the task: 0 = A:, 2 = C:
BOOL dos_set_drive(int drive);                // FALSE when the drive is not mapped
BOOL dos_chdir(LPCSTR path);                  // FALSE when the directory does not exist
// The current directory of a drive (0 = the current one, 1 = A:) without drive and leading '\'.
BOOL dos_getcwd(int drive, LPSTR out, size_t size);
BOOL dos_mkdir(LPCSTR path);
BOOL dos_delete_file(LPCSTR path);
BOOL dos_rename_file(LPCSTR from, LPCSTR to);
// The DOS error of the calling task's last failed file call.
WORD files_last_error();

// ---- Settings and path mapping for the desktop and the other stand-ins ----------------------------
// Maps a drive letter to a host directory; null or empty unmaps it. The directory must exist.
BOOL files_map_drive(char letter, const char* host_dir);
// Back to the default map (C: = host root, or ZUR_DRIVES) and every task's current directory
// to the desktop's start directory.
void files_reset();
// The host directory of a drive letter, or FALSE when it is not mapped.
BOOL files_drive_root(char letter, char* out, size_t size);
// A DOS path as a host path, with existing names matched case-insensitively. FALSE when the
// drive is not mapped or the result does not fit.
BOOL files_dos_to_host(const char* dos_path, char* out, size_t size);
// A host path as a full DOS path ("C:\DIR\NAME", upper case) on the drive whose directory
// holds it (the deepest such drive); FALSE when no drive does.
BOOL files_host_to_dos(const char* host_path, char* out, size_t size);
// The full DOS path of a DOS path, in upper case, as OpenFile reports it.
BOOL files_full_dos_path(const char* dos_path, char* out, size_t size);
// Forgets the calling task's current drive and directories (a new task starts afresh).
void files_task_reset();
size_t files_open_count();                    // handles open, for leak checks
