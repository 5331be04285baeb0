// ZURUTILS: the suite's utility library (names, paths, host languages, translate tables, common
// dialogs), and ZURUTILR, its resource module (captions, texts, dialog templates).
//
// Settings the library reads, all in the suite's private ini file (GETYKDINIFILENAME: YKD.INI in
// the Windows directory) unless said otherwise:
//   [intl]     HostLanguage=0..25 (default 7), CodePageMode=0|1 (default 0)
//   [Product]  Family=number (default 1)
//   WIN.INI, the section GETYKDAPPNAME names: defaultpath, privatepath (suite and write paths)
// The configuration store's directory is ZUR_CFGDIR when set, else the current directory; the
// store file in it is COM.CFG (the store library uses the same rule).
//
// The buffer code is the presentation space's character code. Besides its fixed points (null,
// blank 0x10, digits 0x20.., letters 0x80.. and 0xA0.., the ASCII punctuation, print controls
// 0x01-0x05, field mark 0x9E, DUP 0x9F, field attributes 0xC0-0xFF), each national character
// has one code, given by zurutils_buffer_char. Languages with the national compose variant take
// the variant codes 0x48-0x4D and 0x4F for the grave vowels, e acute and c cedilla, and hold
// seven other characters at the codes so freed. Seven Latin-1 characters (soft hyphen,
// superscript one and three, eth, thorn in both cases) have no buffer code. On the host side the
// vertical line and the broken bar trade places: the host's broken bar is the PC's '|' (0x17).
#pragma once
#include <cstddef>
#include "win16/windows.h"

// ---- suite names and paths --------------------------------------------------------------------
int GETYKDINIFILENAME(LPSTR buffer, int size);   // the private ini file's path; its length
int GETYKDAPPNAME(LPSTR buffer);                 // WIN.INI section name (fits 32 bytes)
int GETYKDCAPTION(LPSTR buffer, int size = 64);  // caption prefix of the suite's windows
int GETWRITEDIR(LPSTR buffer, int size);         // directory of the transfer logs; its length
// The full path of a suite file. The extension is added when the name has none. Looked for by
// its own path when it has one, else in the current directory, privatepath, defaultpath, the
// Windows directory and (flag 1, fonts) its SYSTEM directory. An empty name gives the suite's
// file directory. Non-zero when found; the buffer holds "" otherwise.
int GETFILEPATH(LPCSTR name, LPCSTR extension, LPSTR buffer, int size, int flag);
int GetFilePath(LPCSTR name, LPCSTR extension, LPSTR buffer, int size, int flag);
WORD GETPRODUCTFAMILYNAME();
// Non-zero when the configuration store file exists, with its full path in the buffer.
int GETCURRENTCONFIGFILESPEC(LPSTR buffer, int size);
// The store directory, with a trailing '/', as a host path.
const char* zurutils_store_dir();

// ---- host languages ---------------------------------------------------------------------------
#define ZUR_HOST_LANGUAGES 26
#define ZUR_DEFAULT_HOST_LANGUAGE 7
void GETHOSTLANGINDEX(WORD* index, WORD* code_page_mode);
WORD GETHOSTLANGUAGEINDEX();
// The language's record, 22 bytes, little-endian words:
//   0 host code page, 2 offered in table mode, 4 offered in code page mode,
//   6 translate table name (NUL-terminated, at most 5 characters),
//   12 name string number (table mode), 14 name string number (code page mode),
//   16, 18, 20 the PC code pages allowed (0 = none).
// Returns 1, or 0 (record untouched) for an index beyond the table.
#define ZUR_LANGREC_SIZE 22
int GETHOSTLANGTABLE(WORD index, LPBYTE record);
// A language name by string number, cut to size - 1 characters; its length, 0 when unknown.
int GETHOSTLANGSTRING(WORD string_number, LPSTR buffer, int size);

// ---- translate tables -------------------------------------------------------------------------
// A 256-byte table for the current host language and code page mode. Kinds:
//   2 EBCDIC to buffer code, 3 ANSI character to buffer code, 4 buffer code to ANSI character.
// Returns non-zero when loaded; 0 for another kind, a null table, or the test knob.
int LOADTRANSLATETABLE(WORD kind, LPBYTE table);
#define ZUR_XLT_EBCDIC_TO_BUFFER 2
#define ZUR_XLT_ANSI_TO_BUFFER 3
#define ZUR_XLT_BUFFER_TO_ANSI 4
// The same tables for any language and mode, and the character set behind them.
BOOL zurutils_translate_table(WORD kind, WORD language, BOOL national_variant, BOOL code_page_mode,
                              LPBYTE table);
// The host code page (CPGID) of a language.
WORD zurutils_language_code_page(WORD language);
// Whether a language uses the national compose variant (the engine's rule: not in code page
// mode, and not languages 2, 3, 4 and 15).
BOOL zurutils_national_variant(WORD language, BOOL code_page_mode);
// The ANSI character a buffer code stands for (0 when none) and back (0 when none).
BYTE zurutils_buffer_char(BYTE buffer_code, BOOL national_variant);
BYTE zurutils_char_buffer(BYTE ansi, BOOL national_variant);
void zurutils_fail_translate_tables(bool fail);   // test knob: LOADTRANSLATETABLE answers 0

// ---- dialogs ------------------------------------------------------------------------------------
// The common file dialogs. The user types a name (relative names are taken from the initial
// directory); OK takes it, adding the default extension when it has none. Returns 1 with the
// full path in of->szPathName and in the work buffer (when given), 0 when cancelled.
int FILEOPENDIALOGBOX(HWND owner, LPCSTR title, LPCSTR filter, LPCSTR extension, LPCSTR initial,
                      WORD flags, LPSTR work, OFSTRUCT* of, LPCSTR help_file, DWORD help_context,
                      WORD help_flag = 0);
int FILESAVEASDIALOGBOX(HWND owner, LPCSTR title, LPCSTR filter, LPCSTR extension, LPCSTR initial,
                        LPSTR work, OFSTRUCT* of, LPSTR work2, LPCSTR help_file, DWORD help_context,
                        WORD help_flag = 0);
// The front end's form, without the second work buffer.
int FILESAVEASDIALOGBOX(HWND owner, LPCSTR title, LPCSTR filter, LPCSTR extension, LPCSTR initial,
                        LPSTR work, OFSTRUCT* of, LPCSTR help_file, DWORD help_context);

struct ZURABOUT {
  LPCSTR icon;     // the program's icon name
  LPCSTR text;     // the program's line of text
};
void ABOUTDIALOGBOX(HWND owner, const ZURABOUT* about);
// Centres a window on its owner, or on the screen when the owner is 0.
void CENTERPOPUP(HWND window, HWND owner);

// Control ids of the dialogs, for tests driving them.
#define ZUR_IDC_FILENAME 100
#define ZUR_IDC_DIRECTORY 101
#define ZUR_IDC_FILTER 102
#define ZUR_IDC_ABOUTTEXT 110
#define ZUR_IDC_PRODUCT 111
#define ZUR_IDC_ABOUTICON 112  // the program's icon, from its owner window's module
#define ZUR_IDC_PRINTERS 120   // the printer dialog's list of printers
#define ZUR_IDC_HELP 121

// ---- fonts and printers -------------------------------------------------------------------------
// Sets *available non-zero when the face is one the suite installs ("ZUR Term", "ZUR symbol").
int GETFONTFACENAME(HWND window, LPCSTR face, int size, LPWORD available);
// A movable global block of (width, height) word pairs in ascending width; the count, 0 if none.
int GETPOINTSIZELIST(HWND window, LPCSTR face, HGLOBAL* list);
// The printer dialog: the printers WIN.INI names, "device on port", the given device (else the
// default printer) selected. On OK the choice goes into the three buffers (40 bytes each, cut to
// 39 characters) and the result is 1; Cancel, or no printer to choose, gives 0. Help calls
// WinHelp with the file and context.
int SELECTPRINTER(HWND owner, LPSTR device, LPSTR port, LPSTR driver, LPCSTR help_file, WORD flags,
                  DWORD help_context);
