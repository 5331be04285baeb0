// The keyboard mode tool, talking to the 8042 through ports 60h and 64h.
#include "setkbmode.h"

#include "pchw/pchw.h"

namespace {
constexpr long kPolls = 65535;
constexpr int kTries = 10;
// Answers other than FAh/FEh are skipped; a keyboard that keeps sending them (or nothing, so
// each wait runs out and port 60h is read again) cannot hold the tool past this many.
constexpr int kSkippedAnswers = 16;
// A controller whose input buffer never empties cannot hold the drain either.
constexpr int kDrainRounds = 16;
}  // namespace

bool kbc_wait_input_empty() {
  for (long i = 0; i < kPolls; i++)
    if (!(inp(KBC_STATUS) & KBC_STATUS_IBF)) return true;
  return false;
}

bool kbc_input_full() { return inp(KBC_STATUS) & KBC_STATUS_IBF; }

bool kbc_wait_output_full() {
  for (long i = 0; i < kPolls; i++)
    if (inp(KBC_STATUS) & KBC_STATUS_OBF) return true;
  return false;
}

void kbc_drain() {
  for (int round = 0; round < kDrainRounds && kbc_input_full(); round++) {
    inp(KBC_DATA);
    kbc_wait_input_empty();
    pchw_delay_ms(100);
  }
}

static void write_command_byte(BYTE value) {
  kbc_wait_input_empty();
  outp(KBC_STATUS, 0x60);
  kbc_wait_input_empty();
  outp(KBC_DATA, value);
  kbc_wait_input_empty();
}

void kbc_command_byte_off() { write_command_byte(0x04); }
void kbc_command_byte_on() { write_command_byte(0x45); }

bool kbd_send(BYTE value) {
  for (int attempt = 0; attempt < kTries; attempt++) {
    kbc_wait_input_empty();
    outp(KBC_DATA, value);
    BYTE answer = 0;
    for (int read = 0; read < kSkippedAnswers; read++) {
      kbc_wait_output_full();
      answer = inp(KBC_DATA);
      if (answer == 0xFA || answer == 0xFE) break;
    }
    if (answer == 0xFA) return true;
  }
  return false;
}

int setkbmode_main(std::FILE* out) {
  pchw_clear_screen();
  kbc_command_byte_off();
  kbc_drain();
  kbd_send(0xF0);
  kbd_send(0x04);
  kbc_drain();
  kbc_command_byte_on();
  std::fputs("ZUR mode set\n", out);
  return 0;
}
