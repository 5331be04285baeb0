// SITECFG and SITECFGW: the configuration store of the suite.
//
// SITECFG is the read side the engines call at start-up; SITECFGW reads and writes records for the
// converter. Both work on one store file (COM.CFG by default, in the directory sitecfg_store_dir()
// names) that holds typed, named records with ids and links. The whole file is read into memory,
// checked, and written back whole; a store that fails any check is refused with a status, never used.
//
// Store file format (all words little-endian, written byte by byte):
//
//   header, 40 bytes
//     0  8  magic "ZURCFGST"
//     8  2  format version (1)
//    10  2  header size (40)
//    12  4  payload size in bytes
//    16  4  CRC-32 of the payload
//    20  2  record count
//    22  2  next record id to give out (above every id in use)
//    24  2  type of the adapter record in use (0 = none chosen)
//    26 10  name of the adapter record in use, NUL-padded (at most 9 characters)
//    36  4  CRC-32 of header bytes 0 to 35
//   payload: the records one after another, in store order
//     0  2  record id (1 to 65535, unique)
//     2  2  record type
//     4  2  flags (bit 0: created as a linked record)
//     6  1  name length n (0 to 32)
//     7  n  name (no NUL)
//       2  data length d (1 to 4096)
//       d  data: the record as callers read and write it
//       2  link count k (0 to 64)
//     2*k   linked record ids (each must name a record of the store)
//
// Each desktop task has its own read session and its own open store.
//
// Writes are atomic: the new file is written to a temporary file beside the old one, flushed, and
// renamed over it, so an interrupted save leaves the old store as it was.
//
// Record data belongs to the callers. The store fills two places when it creates a record: bytes 0-1
// hold the type and bytes 2-3 the id, and a named record's name stands at offset 4 (at most 8
// characters and a NUL). After that the store keeps whatever the callers write.
#pragma once
#include <cstddef>
#include "win16/win16_types.h"

// Statuses of every call. 0 is success; the others are chosen clear of the engines' own
// configuration error numbers so that a status shown by an engine says where it came from.
enum : WORD {
  CFG_OK = 0,
  CFG_E_NOTINIT = 7101,      // SITECFG call before CFGINITIALIZE, or the store is not open
  CFG_E_NOTREAD = 7102,      // record call before the store was read in
  CFG_E_BADARG = 7103,       // null pointer, wrong mode or out-of-range argument
  CFG_E_NOFILE = 7104,       // the store file cannot be opened
  CFG_E_IO = 7105,           // read, write, flush or rename failed
  CFG_E_MAGIC = 7106,        // not a store file
  CFG_E_VERSION = 7107,      // store of an unknown format version
  CFG_E_TRUNCATED = 7108,    // file shorter than its header says
  CFG_E_CHECKSUM = 7109,     // header or payload checksum does not match
  CFG_E_DAMAGED = 7110,      // record list inconsistent (lengths, ids, links)
  CFG_E_NORECORD = 7111,     // no record of that id, type or name
  CFG_E_NOMORE = 7112,       // no further record of the type
  CFG_E_FULL = 7113,         // no more record ids, or record too large
  CFG_E_ACTIVE = 7114,       // CFGINITIALIZE while already initialised
  CFG_E_NAME = 7115,         // file or directory name unusable
};

// Limits of the store.
constexpr size_t CFG_MAX_DATA = 4096;
constexpr size_t CFG_MAX_NAME = 32;
constexpr size_t CFG_MAX_LINKS = 64;
constexpr size_t CFG_RECORD_NAME_AT = 4;   // offset of a named record's name in its data
constexpr size_t CFG_RECORD_NAME_MAX = 8;  // longest name stamped into the data

// Directory of the store file (with a trailing '/'), and the default store file in it.
// The directory is ZUR_CFGDIR when set, else the current directory (the utility library names the
// same directory, and its current configuration is this file when it exists).
const char* sitecfg_store_dir();
const char* sitecfg_default_file();   // "<dir>COM.CFG"

// Turns a DOS-style path ("C:\CFG\COM.CFG") into the host path the store opens; FALSE when it
// cannot be mapped or does not fit. On a desktop the desktop's drive map resolves it (the module
// registration installs that mapper); without one a drive letter is dropped and '\' becomes '/'.
BOOL sitecfg_host_path(const char* dos_path, char* out, size_t out_size);
typedef BOOL (*SitecfgPathMapper)(const char* dos_path, char* out, size_t out_size);
void sitecfg_set_path_mapper(SitecfgPathMapper mapper);

// ---- SITECFG: the read side --------------------------------------------------------------------
// The call order: CFGINITIALIZE, CFGREADCONFIG, then any CFGGETFIRSTRID, CFGGETNEXTRID and
// CFGREADRECORD, then CFGTERMINATE.

// Starts a read session. The three pointers are unused and must be null except the first, which may
// name a store file to read instead of the default one; `mode` must be 1.
WORD CFGINITIALIZE(LPCSTR file, LPVOID reserved1, LPVOID reserved2, WORD mode);
// Reads the store file in and checks it. `which` must be 0; the pointers are unused.
WORD CFGREADCONFIG(WORD which, LPVOID reserved1, LPVOID reserved2);
// The first record of `type` in store order: its id in *rid and the number of records of the type
// in *count. No record of the type: CFG_E_NORECORD, *count = 0.
WORD CFGGETFIRSTRID(WORD type, LPWORD count, LPWORD rid);
// The record of `type` that follows *rid in store order; its id replaces *rid. CFG_E_NOMORE at the end.
WORD CFGGETNEXTRID(WORD type, LPWORD rid);
// Copies record `rid` into the buffer: `size` bytes, or the whole record when it is shorter (the rest
// of the buffer is zeroed). *got receives the number of bytes copied from the record.
WORD CFGREADRECORD(WORD rid, LPVOID buffer, WORD size, LPWORD got);
// Ends the read session. CFG_E_NOTINIT when none was started.
WORD CFGTERMINATE();

// ---- SITECFGW: the read and write side -----------------------------------------------------------
// Status words passed by pointer receive the call's status as well; null is allowed for them.

// Ordinal 3: opens a store for update (`mode` 2) or reading (`mode` 1). `file` names the store file;
// null opens the default one. The other pointers are unused.
WORD CFGWOPEN(LPCSTR file, LPVOID r1, LPVOID r2, LPVOID r3, LPVOID r4, LPVOID r5, WORD mode);
// Ordinal 4: reads the store in; every unsaved change is dropped. A missing file gives an empty
// store when opened for update; a damaged file is refused and the store stays empty.
WORD CFGWLOAD();
// Ordinal 6: ends the use of the store; unsaved changes are dropped.
WORD CFGWCLOSE();
// Ordinal 7: writes the store to `dir` + `file` (DOS-style paths are accepted), atomically.
// A null or empty `dir` writes beside the file that was opened; a null `file` keeps its name.
WORD CFGWSAVE(WORD reserved, LPCSTR file, LPCSTR dir);
// Ordinal 8: links `child` under `parent` (once; a second link is a no-op).
WORD CFGWLINK(WORD parent, WORD child, LPWORD status);
// Ordinal 11: creates an empty record of `size` bytes of type CFG_LINKED_TYPE, linked under `rid`
// and named like it; its id in *newrid.
WORD CFGWCREATELINKED(WORD rid, WORD r1, WORD r2, WORD size, WORD r3, LPWORD status, LPWORD newrid,
                      LPWORD status2);
// Ordinal 13: releases the id of a created record. A created record that no other record than its
// parent links to by then is dropped again, so an unfinished pass leaves no linked record behind.
WORD CFGWRELEASE(WORD rid);
// Ordinal 21: the id of the record of that name and type.
WORD CFGWFINDRECORD(LPCSTR name, WORD type, WORD reserved, LPWORD rid);
// Ordinal 24: the id of the first record of the type.
WORD CFGWGETFIRSTRID(WORD type, LPWORD status, LPWORD rid);
// Ordinal 28: copies the record into the buffer (as CFGREADRECORD; *status gets the status).
WORD CFGWREADRECORD(WORD rid, LPVOID buffer, WORD size, LPWORD status);
// Ordinal 30: stores the buffer as record `rid` (the record keeps its length). When `link` is not 0
// the record links `link`, and any other created record it linked is dropped from the store, so
// writing a record with a new linked record replaces the old one.
WORD CFGWWRITERECORD(WORD rid, const void* buffer, WORD link, WORD reserved);
// Ordinal 43: chooses the adapter record in use (name and type), kept in the store's header.
// `flag` must be 1.
WORD CFGWSETADAPTER(LPCSTR name, WORD type, WORD flag);

// Beyond the converter's calls, for the store tool and for tests: add a record (the data is copied
// when given, else zeroed, and the store stamps type, id and name), delete one, and read the adapter
// choice. Ordinals 50, 51 and 52.
WORD CFGWADDRECORD(WORD type, LPCSTR name, WORD size, const void* data, LPWORD rid);
WORD CFGWDELETERECORD(WORD rid);
WORD CFGWGETADAPTER(LPSTR name, WORD name_size, LPWORD type);

// Type of the records CFGWCREATELINKED creates.
constexpr WORD CFG_LINKED_TYPE = 64;
