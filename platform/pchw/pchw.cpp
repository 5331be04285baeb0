// One PC's keyboard hardware and BIOS bytes, as the keyboard code sees them through ports.
#include "pchw/pchw.h"

#include <deque>
#include <map>

#include "win16/dos.h"

namespace {

// pchw_reset drops all of this together by assigning a fresh value. Table segments and their
// selector counter live outside it, so registered selectors survive a reset.
struct Machine {
  BYTE bda[256] = {};
  BYTE model = 0xFC, submodel = 0;
  BYTE command_byte = 0x45;
  std::vector<BYTE> command_bytes;
  bool command_byte_next = false;      // the next data write is the command byte (after 60h)
  BYTE pic_mask = 0;
  BYTE port61 = 0;
  // Key bytes, command answers and the controller's reply to 20h share this one queue, so a reader
  // gets them in the order they were pushed.
  std::deque<BYTE> output;              // bytes waiting at port 60h
  BYTE data_latch = 0;                  // what port 60h reads when nothing waits
  BYTE kbd_pending_command = 0;         // a keyboard command waiting for its argument
  int kbd_mode = -1, typematic = -1;
  PchwAnswer answer = PCHW_ACK;
  std::deque<std::vector<BYTE>> scripted;
  bool stuck = false;
  std::vector<PCHW_WRITE> writes;
  std::vector<BYTE> kbd_received;
  size_t status_polls = 0, data_reads = 0;
  std::vector<BYTE> bios_int9;
  size_t light_updates = 0;
  BYTE lights = 0;
  size_t int2 = 0;
  unsigned long delayed = 0;
  size_t clears = 0;
  std::vector<std::string> kernel_calls;
  UINT next_alias = 0x3F07;
};

// A cold machine: an AT with an enhanced keyboard.
Machine cold_machine() {
  Machine k;
  k.bda[0x96] = 0x10;
  return k;
}

// Built on first use, but the BIOS handlers enter the vector table only in pchw_reset, so that
// call must come before anything relies on INT 9, 16h or 2.
Machine& m() {
  static Machine machine = cold_machine();
  return machine;
}

struct Segment {
  BYTE* base;
  WORD size;
};
std::map<WORD, Segment>& segments() {
  static std::map<WORD, Segment> s;
  return s;
}
WORD g_next_selector = 0x2007;

void keyboard_answer(BYTE value) { m().output.push_back(value); }

// The keyboard takes one byte: a command, or the argument of the last one.
void keyboard_take(BYTE value) {
  Machine& k = m();
  k.kbd_received.push_back(value);
  // An open command claims the next byte whatever its value, so F0h followed by F3h stores F3h as
  // the mode and opens no new command. EDh is held open too, though its argument is not kept, so
  // that its argument is not looked at as a command.
  if (k.kbd_pending_command) {
    if (k.kbd_pending_command == 0xF0) k.kbd_mode = value;
    if (k.kbd_pending_command == 0xF3) k.typematic = value;
    k.kbd_pending_command = 0;
  } else if (value == 0xF0 || value == 0xF3 || value == 0xED) {
    k.kbd_pending_command = value;
  }
  // A queued run replaces the standing answer for this byte, whatever k.answer says, and an empty
  // run means silence.
  if (!k.scripted.empty()) {
    for (BYTE b : k.scripted.front()) keyboard_answer(b);
    k.scripted.pop_front();
    return;
  }
  if (k.answer == PCHW_ACK) keyboard_answer(0xFA);
  if (k.answer == PCHW_RESEND) {
    k.kbd_pending_command = 0;  // a refused byte is no command
    keyboard_answer(0xFE);
  }
}

void controller_command(BYTE value) {
  Machine& k = m();
  switch (value) {
    case 0x60: k.command_byte_next = true; break;
    case 0x20: k.output.push_back(k.command_byte); break;
    default: break;  // self tests, interface on/off: nothing the keyboard code reads back
  }
}

// Reads through inp, so the handler takes the oldest queued byte, which is an earlier unread
// answer if one is waiting, and the read counts in data_reads.
void bios_int9(DOSREGS*, void*) { m().bios_int9.push_back(inp(KBC_DATA)); }

void bios_int16(DOSREGS* regs, void*) {
  // The function number is AH, the high byte of ax: 0100h passes, while 0000h changes nothing.
  if ((regs->ax >> 8) != 0x01) return;
  Machine& k = m();
  BYTE flags = k.bda[0x17];
  k.lights = static_cast<BYTE>((flags >> 4) & 0x07);
  k.light_updates++;
}

void bios_int2(DOSREGS*, void*) { m().int2++; }

}  // namespace

BYTE inp(WORD port) {
  Machine& k = m();
  switch (port) {
    case KBC_DATA:
      k.data_reads++;
      if (!k.output.empty()) {
        // The latch keeps the byte after it leaves the queue, so a read with nothing waiting
        // repeats the last one: once FAh is taken, the next read gives FAh again.
        k.data_latch = k.output.front();
        k.output.pop_front();
      }
      return k.data_latch;
    case KBC_STATUS: {
      k.status_polls++;
      BYTE status = KBC_STATUS_SYSTEM_FLAG;
      if (!k.output.empty()) status |= KBC_STATUS_OBF;
      if (k.stuck) status |= KBC_STATUS_IBF;
      return status;
    }
    case SYS_CONTROL: return k.port61;
    case PIC_MASK: return k.pic_mask;
    default: return 0xFF;
  }
}

void outp(WORD port, BYTE value) {
  Machine& k = m();
  // Recorded before the stuck check, so the log also shows writes that a stuck controller ignores.
  k.writes.push_back(PCHW_WRITE{port, value});
  switch (port) {
    case KBC_DATA:
      if (k.stuck) return;
      // Command 60h on port 64h redirects one data write to the controller; the flag drops here so
      // that the byte after it goes to the keyboard again.
      if (k.command_byte_next) {
        k.command_byte_next = false;
        k.command_byte = value;
        k.command_bytes.push_back(value);
      } else {
        keyboard_take(value);
      }
      return;
    case KBC_STATUS:
      if (!k.stuck) controller_command(value);
      return;
    case SYS_CONTROL: k.port61 = value; return;
    case PIC_MASK: k.pic_mask = value; return;
    default: return;
  }
}

std::vector<PCHW_WRITE> pchw_writes() { return m().writes; }
std::vector<BYTE> pchw_writes_to(WORD port) {
  std::vector<BYTE> out;
  for (const PCHW_WRITE& w : m().writes)
    if (w.port == port) out.push_back(w.value);
  return out;
}
std::vector<BYTE> pchw_keyboard_received() { return m().kbd_received; }
size_t pchw_status_polls() { return m().status_polls; }
size_t pchw_data_reads() { return m().data_reads; }
// Unread output, the command byte, the lights and the keyboard's state stay, as do the delay total
// and the screen-clear count; pchw_reset drops those.
void pchw_clear_log() {
  Machine& k = m();
  k.writes.clear();
  k.kbd_received.clear();
  k.status_polls = k.data_reads = 0;
  k.bios_int9.clear();
  k.light_updates = 0;
  k.int2 = 0;
  k.kernel_calls.clear();
  k.command_bytes.clear();
}

BYTE pchw_command_byte() { return m().command_byte; }
std::vector<BYTE> pchw_command_byte_history() { return m().command_bytes; }
int pchw_keyboard_mode() { return m().kbd_mode; }
int pchw_typematic() { return m().typematic; }
BYTE pchw_pic_mask() { return m().pic_mask; }
void pchw_set_keyboard_answer(PchwAnswer answer) { m().answer = answer; }
void pchw_queue_answer(const std::vector<BYTE>& bytes) { m().scripted.push_back(bytes); }
void pchw_set_controller_stuck(bool stuck) { m().stuck = stuck; }

bool pchw_key_byte(BYTE value) {
  Machine& k = m();
  k.output.push_back(value);
  // The byte is queued before this test so that INT 9 finds it at port 60h. When either gate
  // blocks, it stays queued, and opening the gate later does not raise the interrupt for it.
  if (!(k.command_byte & KBC_CB_KBD_INT) || (k.pic_mask & 0x02)) return false;
  DOSREGS regs{};
  return dos_interrupt(0x09, &regs);
}

bool pchw_key_bytes(const std::vector<BYTE>& values) {
  bool all = true;
  // The call stands left of && so that each byte is sent even after one has failed to raise INT 9.
  for (BYTE b : values) all = pchw_key_byte(b) && all;
  return all;
}

BYTE pchw_peek(WORD segment, WORD offset) {
  if (segment == 0x40 && offset < 256) return m().bda[offset];
  if (segment == 0xF000 && offset == 0xFFFE) return m().model;
  if (segment == 0xF000 && offset == 0xFFFF) return m().submodel;
  return 0;
}

void pchw_poke(WORD segment, WORD offset, BYTE value) {
  if (segment == 0x40 && offset < 256) m().bda[offset] = value;
}

void pchw_set_model(BYTE model, BYTE submodel) {
  m().model = model;
  m().submodel = submodel;
}

std::vector<BYTE> pchw_bios_int9_bytes() { return m().bios_int9; }
size_t pchw_light_updates() { return m().light_updates; }
BYTE pchw_lights() { return m().lights; }
size_t pchw_int2_count() { return m().int2; }
void pchw_delay_ms(unsigned ms) { m().delayed += ms; }
unsigned long pchw_delayed_ms() { return m().delayed; }
void pchw_clear_screen() { m().clears++; }
size_t pchw_screen_clears() { return m().clears; }

WORD pchw_segment_register(BYTE* base, WORD size) {
  auto& s = segments();
  WORD sel;
  do {
    sel = g_next_selector;
    // Selectors step by 8 from 2007h. FFFFh plus 8 wraps to 0007h, which is moved back to 2007h,
    // so neither 0 nor a low value is handed out; the loop then skips selectors still registered.
    g_next_selector = static_cast<WORD>(g_next_selector + 8);
    if (g_next_selector < 0x2007) g_next_selector = 0x2007;
  } while (s.count(sel));
  s[sel] = Segment{base, size};
  return sel;
}

void pchw_segment_release(WORD selector) { segments().erase(selector); }

BYTE* pchw_segment_base(WORD selector, WORD* size) {
  auto& s = segments();
  auto it = s.find(selector);
  if (it == s.end()) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = it->second.size;
  return it->second.base;
}

void pchw_reset() {
  m() = cold_machine();
  dos_set_vector(0x09, DOSVECTOR{bios_int9, nullptr, "bios int 9"});
  dos_set_vector(0x16, DOSVECTOR{bios_int16, nullptr, "bios int 16h"});
  dos_set_vector(0x02, DOSVECTOR{bios_int2, nullptr, "bios int 2"});
}

void KBDRST() { m().kernel_calls.push_back("KBDRST"); }
void CVWBREAK() { m().kernel_calls.push_back("CVWBREAK"); }
void DOSIGNAL() { m().kernel_calls.push_back("DOSIGNAL"); }
UINT AllocCStoDSAlias(UINT) {
  m().kernel_calls.push_back("AllocCStoDSAlias");
  // Aliases run 3F07h, 3F0Fh and so on, and start over after pchw_reset. The alias is not entered
  // in segments(), so this call alone gives pchw_segment_base nothing to find.
  UINT alias = m().next_alias;
  m().next_alias += 8;
  return alias;
}
std::vector<std::string> pchw_kernel_calls() { return m().kernel_calls; }
