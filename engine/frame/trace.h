// The engine's diagnostic trace: a 1000-byte ring of stamped lines, drained to the device
// chosen with -t (file, COM port, monitor window, monochrome screen). When lines come faster
// than the device takes them the ring closes with a marker line and opens again once drained.
#pragma once
#include <cstddef>
#include <cstdint>
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

enum : int {
  TRACE_RING = 1000,
  TRACE_USABLE = 999,       // positions 0 to 998 are used
  TRACE_LOST_AT = 901,      // more pending than this closes the ring
  TRACE_FILE_BATCH = 500,   // the file drains when this much is pending
  TRACE_TEXT_MAX = 89,      // caller's text per line
  TRACE_COM_BURST = 50,
};

struct TRACE_STATE {
  uint16_t trace_on;
  uint16_t full_dumps;   // 1 for -t: dumps up to 1024 bytes; 0 for -T: 16
  uint8_t data_off;      // data dumps off
  uint8_t di_off;        // device-interface traces off
  uint8_t sfexit_off;    // structured-field exit traces off
  uint8_t device;        // 'd' file, 'c' COM port, 'm' monitor window, 'M' monochrome screen
  uint16_t port;         // file handle, or COM port number 0 to 3
  uint8_t file_open;     // port holds an open trace file
  char* ring;            // null until trace_open
  uint16_t write_pos;    // offsets into the ring
  uint16_t read_pos;
  uint16_t pending;
  uint16_t ring_open;
  uint8_t time_held;
  char time_text[27];    // "Www Mmm dd hh:mm:ss yyyy"
  uint16_t msgs_since_line;
  uint16_t drain_busy;
  uint16_t mono_row;
  uint16_t mono_selector; // the monochrome text screen, once found
  uint16_t lines_lost;   // lines refused while the ring was closed
  char file_name[51];
};
extern TRACE_STATE trace;

// Category switches as call sites test them.
inline bool trace_di() { return trace.trace_on && !trace.di_off; }
inline bool trace_data() { return trace.trace_on && !trace.data_off; }
inline bool trace_sfexit() { return trace.trace_on && !trace.sfexit_off; }

// The -t option text after the '-': 0, 80 (no ring) or 107 (file not created).
int trace_open(const char* text);
// One line: the first argument is always 0.
void trace_printf(int zero, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace_hex_dump(const void* data, int length, int ebcdic);
// What a dump of an outbound PIU may show: the node sets it to mask, in a copy, what the
// operator typed into non-display fields. Null: everything behind the TH, RH, AID and cursor
// address is masked.
extern void (*trace_mask_outbound)(uint8_t* piu, int length);
// A copy of an outbound PIU masked so, for dumps and captures. With the MU it came from, the
// mask path control froze when it sent the PIU is used (the screen may have changed since).
void trace_mask_piu(uint8_t* piu, int length, const struct MU* mu = nullptr);
// Hex dump of `length` bytes holding the outbound PIU of `mu` from `piu_at` on (a transport's
// own header before it), masked as above. Every transport dumps what it sends through here.
void trace_xmt_dump(const struct MU* mu, const uint8_t* data, int length, int piu_at, int ebcdic);
void trace_flush();
void trace_flush_file();
void trace_flush_com();
void trace_flush_monitor();
void trace_mono_line(const char* text);
uint16_t get_mono_selector();
// Drains the ring and closes the trace file (exit), also after the Trace item switched
// tracing off.
void trace_close();
// Forgets the ring and every setting (tests).
void trace_reset();

// Time-of-day source of the line stamps (the desktop's clock in the engine; tests replace it).
extern void (*trace_time_text)(char out[27]);
// Trace file access (the desktop's file calls in the engine; host files by default).
struct TRACE_FILE_OPS {
  int (*create)(const char* name);                  // handle, or -1
  int (*write)(int handle, const char* data, int n); // bytes written
  void (*rewind)(int handle);
  void (*close)(int handle);
};
extern TRACE_FILE_OPS trace_file_ops;
// The ring's allocation (tests make it fail).
extern void* (*trace_ring_alloc)(size_t bytes);
// EBCDIC to ASCII for dumps with the EBCDIC flag (the 3270 tables once loaded).
extern const uint8_t* trace_ebcdic_to_ascii;

// Stand-in devices: what the UARTs, the monitor window and the monochrome screen were given.
struct TRACE_UART {
  uint8_t mcr;
  uint8_t msr;        // modem status: CTS 0x10 and DSR 0x20 must both show to send
  char sent[4096];
  uint16_t sent_count;
};
extern TRACE_UART trace_uart[2];   // [0] at 0x3F8, [1] at 0x2F8
int trace_uart_index(int port);    // 0 for ports 0 and 2, 1 for 1 and 3
// Monitor-window line sink (the debug monitor in the engine; tests replace it).
extern void (*trace_monitor_line)(const char* text);
// Monochrome text screen: 25 rows of 80 cells (character, attribute).
extern uint8_t trace_mono_screen[25][160];

}  // namespace ENGINE_NS
