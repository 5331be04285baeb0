// The keyboard driver for terminal-style keyboards: one code base, five builds. Each build is a
// driver state (KBDRIVER) bound to a build record (KBBUILD) that holds its scan-to-virtual-key
// differences and, for the four translating builds, the raw scan-code translation table.
//
// While enabled the driver owns INT 9: it reads each byte from port 60h, keeps the BIOS shift
// flags (40:17, 40:18) in step, turns codes into keyboard events for Windows, and hands the
// keyboard's answers and the BIOS's own keys to the previous handler. Its task-time services
// turn virtual keys into characters with the tables of a layout library (or the built-in US
// layout), name keys, and convert text between the ANSI and OEM character sets.
//
// The interrupt path never allocates and never waits; the character services run on the
// caller's task and share only single bytes with it.
#pragma once
#include <cstddef>
#include "win16/dos.h"
#include "win16/win16_types.h"

// Called at interrupt time: AL virtual key, AH 00h press / 80h release, BL scan code, BH bit 0
// extended key.
typedef void (*KBEVENTPROC)(WORD ax, WORD bx);

#define KB_SCAN_ENTRIES 133
#define KB_HEADER_SIZE 48
#define KB_CHARSET_SIZE 258
#define KB_BUILTIN_SEG_SIZE 160

// One raw scan code's translation: the new code, then what it does to the prefix state.
enum { XLAT_PLAIN = 0, XLAT_AS_E0 = 1, XLAT_AS_E1 = 2, XLAT_ENDS_E0 = 3 };
struct SCANXLAT {
  BYTE code;
  BYTE type;
};

struct KBVKDIFF {
  BYTE scan;
  BYTE vk;
};

struct KBBUILD {
  const char* name;                 // module name
  const SCANXLAT* xlat;             // 128 entries; null: no translation step
  bool xlat_by_state;               // some codes are translated only in one prefix state
  const KBVKDIFF* vk_diffs;         // changes to the scan-to-virtual-key table
  size_t vk_diff_count;
  const KBVKDIFF* numpad_diffs;     // changes to the Num Lock keypad table (scan 47h..53h)
  size_t numpad_diff_count;
  BYTE e0_35_vk;                    // the keypad slash (E0 35h)
};

enum KBPREFIX { KB_NORMAL = 0, KB_E0 = 1, KB_E1 = 2 };

struct KBDRIVER {
  const KBBUILD* build;
  WORD model;                       // F000:FFFE, model byte low
  BYTE type, subtype, reported_subtype;
  HINSTANCE layout_lib;             // 0: the built-in layout
  WORD table_seg;                   // selector of the current layout tables
  BYTE header[KB_HEADER_SIZE];      // layout header (little-endian words)
  BYTE vk_table[KB_SCAN_ENTRIES];
  BYTE numpad[13];                  // Num Lock keypad virtual keys of scan 47h..53h
  WORD fkey_count;
  KBEVENTPROC event;
  BYTE busy, faked_shift, altgr_down;
  BYTE os2_mode, os2_swallow, ctrl_esc_seen;
  BYTE screen_switch;
  BYTE prefix;                      // KBPREFIX
  BYTE pending_ext;
  BYTE eoi;                         // 61h specific EOI on AT class, else 20h
  BYTE led_pending;
  DOSVECTOR saved_int9, saved_int16, saved_int2;
  BYTE enabled, first_enable_done, sysreq, saved_40_96;
  BYTE saved_40_96_held;            // ENABLE saved 40:96 (type 4 then), DISABLE gives it back
  UINT cs_alias;
  BYTE inquire_info[6];
  BYTE charset[KB_CHARSET_SIZE];    // code page word, ANSI A0..FF, OEM 00..1F, OEM 80..FF
  // character services
  BYTE dead_pending, alt_started_0, alt_last_scan;
  BYTE alt_value;                   // the Alt+keypad number so far
  // translation step
  BYTE last_press;
  // the built-in layout, reachable by selector as a layout library's tables are
  BYTE builtin_seg[KB_BUILTIN_SEG_SIZE];
  WORD builtin_sel;
  bool loaded;
};

// ---- lifecycle and interrupt path ---------------------------------------------------------------
// Load. d is zeroed or was initialised before (its table segment selector is kept).
BOOL kb_driver_init(KBDRIVER* d, const KBBUILD* build);
WORD kb_inquire(KBDRIVER* d, LPBYTE info);
void kb_enable(KBDRIVER* d, KBEVENTPROC proc, LPBYTE keystate);
void kb_disable(KBDRIVER* d);
void kb_newtable(KBDRIVER* d);
SHORT kb_setspeed(KBDRIVER* d, SHORT rate);
void kb_screen_switch_enable(KBDRIVER* d, WORD flag);
WORD kb_get_keyboard_type(KBDRIVER* d, BYTE which);
BYTE kb_enable_sysreq(KBDRIVER* d, WORD flags);
WORD kb_get_table_seg(KBDRIVER* d);
// The INT 9 handler (the vector's context is the driver), and its parts after the port read.
void kb_interrupt_entry(DOSREGS* regs, void* driver);
BYTE kb_translate(KBDRIVER* d, BYTE raw);
// translated: the translation step changed the byte the keyboard sent.
void kb_keyboard_interrupt(KBDRIVER* d, BYTE byte, bool translated);

// ---- character services --------------------------------------------------------------------------
int kb_toascii(KBDRIVER* d, WORD vk, WORD scan, const BYTE* keystate, LPBYTE buf, WORD flags);
SHORT kb_vkkeyscan(KBDRIVER* d, BYTE ch);
DWORD kb_oemkeyscan(KBDRIVER* d, BYTE oem);
WORD kb_mapvirtualkey(KBDRIVER* d, WORD code, WORD type);
int kb_getkeynametext(KBDRIVER* d, DWORD keydata, LPSTR buf, int size);
void kb_ansitooem_buff(KBDRIVER* d, const BYTE* src, BYTE* dst, WORD count);
void kb_oemtoansi_buff(KBDRIVER* d, const BYTE* src, BYTE* dst, WORD count);
int kb_ansitooem(KBDRIVER* d, LPCSTR src, LPSTR dst);
int kb_oemtoansi(KBDRIVER* d, LPCSTR src, LPSTR dst);
WORD kb_get_kb_codepage(KBDRIVER* d);
BYTE kb_ansi_to_oem_char(const KBDRIVER* d, BYTE c);
BYTE kb_oem_to_ansi_char(const KBDRIVER* d, BYTE c);

// ---- the layout library --------------------------------------------------------------------------
// GetKbdTable(type, scan-to-virtual-key table, header): the result's high word is the selector
// of the library's table segment (pchw_segment_register). GetKeyString(name number, buffer,
// size): the length stored.
typedef DWORD (*GETKBDTABLEPROC)(WORD type, LPBYTE vk_table, LPBYTE header);
typedef int (*GETKEYSTRINGPROC)(WORD number, LPSTR buf, int size);

// ---- tables ----------------------------------------------------------------------------------------
extern const BYTE kb_scan_to_vk[KB_SCAN_ENTRIES];
extern const BYTE kb_numpad_vk[13];
extern const BYTE kb_typematic[32];
extern const BYTE kb_fkey_counts[6];
extern const BYTE kb_builtin_charset[KB_CHARSET_SIZE];
extern const char* const kb_key_names[75];
// Builds the built-in layout into the driver's segment and header.
void kb_builtin_layout(KBDRIVER* d);
// The driver state of a build by module name (KEYBOARD/WIDEKEY, ORBKEY, PLKEY, RNKEY, PLSKEY).
KBDRIVER* kb_driver_of(const char* module);

extern const KBBUILD kb_build_widekey, kb_build_orbkey, kb_build_plkey, kb_build_rnkey,
    kb_build_plskey;

// Layout header fields.
#define KBH_FLAGS 1
#define KBH_FLAG_ALTGR 0x08
#define KBH_FLAG_SHIFTLOCK 0x40
inline WORD kb_header_word(const KBDRIVER* d, int offset) {
  return static_cast<WORD>(d->header[offset] | (d->header[offset + 1] << 8));
}
