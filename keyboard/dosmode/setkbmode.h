// SETKBMODE: puts the attached keyboard into its terminal mode. It sends the keyboard command
// F0h with the argument 04h while the 8042's scan-code translation and keyboard interrupt are
// off, switches both on again, and says "ZUR mode set". It reads no arguments and no files;
// nothing it meets is reported: a silent keyboard or a stuck controller only makes the bounded
// waits run out.
#pragma once
#include <cstdio>
#include "win16/win16_types.h"

// The controller routines; a poll is one read of port 64h.
bool kbc_wait_input_empty();       // at most 65,535 polls; false when they ran out
bool kbc_input_full();
bool kbc_wait_output_full();       // at most 65,535 polls
void kbc_drain();
void kbc_command_byte_off();       // command byte 04h: interrupt off, system flag, no translation
void kbc_command_byte_on();        // command byte 45h: interrupt on, system flag, translation
// Sends one byte to the keyboard, up to 10 times while it answers FEh. True on FAh.
bool kbd_send(BYTE value);

// The whole program; writes its line to out and returns the exit code (0).
int setkbmode_main(std::FILE* out);
