// The PC hardware that the keyboard drivers and the keyboard mode tool program directly: the
// 8042 keyboard controller (data port 60h, status and command port 64h) with a keyboard behind
// it, the system control port 61h, the interrupt controller (20h, 21h), the BIOS data area
// bytes the keyboard code reads (40:17, 40:18, 40:96), the model word at F000:FFFE, and the BIOS
// interrupts 9 (keyboard), 16h (its function 1 sets the lights from 40:17) and 2.
//
// Everything here is one machine per process, driven from one thread at a time. Tests play the
// keyboard: pchw_key_byte() puts a byte in the controller's output buffer and, when the
// controller's keyboard interrupt is on and IRQ1 is unmasked, raises INT 9 through the desktop's
// vector table (win16/dos.h). Answers to commands are left in the output buffer to be polled.
// Every port write is recorded, so a test can see what the keyboard and the controller were told.
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "win16/win16_types.h"

// ---- port I/O ----------------------------------------------------------------------------------
BYTE inp(WORD port);
void outp(WORD port, BYTE value);

#define KBC_DATA 0x60
#define KBC_STATUS 0x64       // read: status; write: controller command
#define KBC_STATUS_OBF 0x01   // output buffer full: a byte waits at port 60h
#define KBC_STATUS_IBF 0x02   // input buffer full: the controller has not taken the last write
#define SYS_CONTROL 0x61      // bit 7 pulses the keyboard acknowledge on XT-class machines
#define PIC_COMMAND 0x20
#define PIC_MASK 0x21         // bit 1 masks IRQ1

// Controller command byte bits.
#define KBC_CB_KBD_INT 0x01   // keyboard interrupt on
#define KBC_CB_SYSTEM 0x04
#define KBC_CB_TRANSLATE 0x40 // scan-code translation on
#define KBC_STATUS_SYSTEM_FLAG 0x04

// ---- what was written, for tests -----------------------------------------------------------------
struct PCHW_WRITE {
  WORD port;
  BYTE value;
};
std::vector<PCHW_WRITE> pchw_writes();                 // every outp since the last reset
std::vector<BYTE> pchw_writes_to(WORD port);           // the values written to one port
std::vector<BYTE> pchw_keyboard_received();            // bytes the keyboard itself took
size_t pchw_status_polls();                            // reads of port 64h
size_t pchw_data_reads();                              // reads of port 60h
void pchw_clear_log();                                 // forgets writes and counters only

// ---- controller and keyboard state ---------------------------------------------------------------
BYTE pchw_command_byte();
std::vector<BYTE> pchw_command_byte_history();         // every command byte written, in order
int pchw_keyboard_mode();                              // argument of the last F0h command; -1 none
int pchw_typematic();                                  // argument of the last F3h command; -1 none
BYTE pchw_pic_mask();

// How the keyboard answers each byte it receives: FAh, FEh (resend), or nothing. Scripted
// answers, when queued, are used first: each queued run is what the keyboard sends after the
// next byte it receives (several bytes, or none).
enum PchwAnswer { PCHW_ACK, PCHW_RESEND, PCHW_SILENT };
void pchw_set_keyboard_answer(PchwAnswer answer);
void pchw_queue_answer(const std::vector<BYTE>& bytes);
// A controller that never takes a written byte: the input buffer stays full.
void pchw_set_controller_stuck(bool stuck);

// Puts a byte from the keyboard in the output buffer and raises IRQ1 when the controller and the
// interrupt controller let it through. Returns true when INT 9 ran.
bool pchw_key_byte(BYTE value);
bool pchw_key_bytes(const std::vector<BYTE>& values);  // each in turn; true when all raised INT 9

// ---- memory ----------------------------------------------------------------------------------------
BYTE pchw_peek(WORD segment, WORD offset);             // 40:xx and F000:FFFE/FFFF only; else 0
void pchw_poke(WORD segment, WORD offset, BYTE value);
void pchw_set_model(BYTE model, BYTE submodel);        // F000:FFFE and F000:FFFF

// ---- BIOS interrupts -------------------------------------------------------------------------------
// The stand-in BIOS owns INT 9 (it reads port 60h and records the byte), INT 16h (function 1
// records the lights from 40:17 bits 4 to 6) and INT 2 (counted) after pchw_reset.
std::vector<BYTE> pchw_bios_int9_bytes();              // bytes the BIOS keyboard handler took
size_t pchw_light_updates();                           // INT 16h function 1 calls
BYTE pchw_lights();                                    // bit 0 Scroll, bit 1 Num, bit 2 Caps
size_t pchw_int2_count();
// Time that the DOS tool waits is counted, not slept.
void pchw_delay_ms(unsigned ms);
unsigned long pchw_delayed_ms();
void pchw_clear_screen();                              // INT 10h: the screen is cleared
size_t pchw_screen_clears();

// ---- table segments --------------------------------------------------------------------------------
// A selector standing for a block of bytes that code reaches by selector and offset (the
// keyboard layout tables). The block stays owned by the caller. Selectors are never 0.
WORD pchw_segment_register(BYTE* base, WORD size);
void pchw_segment_release(WORD selector);
BYTE* pchw_segment_base(WORD selector, WORD* size);    // null for an unknown selector

// Back to a cold machine: an AT (model FCh), an enhanced keyboard (40:96 bit 4), command byte
// 45h, IRQ1 unmasked, flags 0, the BIOS handlers in vectors 9, 16h and 2, empty logs.
void pchw_reset();

// ---- KERNEL's keyboard services --------------------------------------------------------------------
void KBDRST();                                         // Ctrl+Alt+Del on its way
void CVWBREAK();                                       // the debugger break for SysReq
void DOSIGNAL();                                       // Ctrl+Break to DOS
UINT AllocCStoDSAlias(UINT code_selector);             // a data alias of a code segment
// Calls made to the services above since the last reset, by name, in order.
std::vector<std::string> pchw_kernel_calls();
