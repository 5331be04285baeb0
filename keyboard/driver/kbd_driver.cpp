// Load, NEWTABLE, ENABLE and DISABLE, the typematic rate, and the keyboard interrupt with its
// prefix states and BIOS flag upkeep.
#include <cstring>

#include "kbdrv.h"
#include "pchw/pchw.h"
#include "win16/files.h"
#include "win16/kernel.h"
#include "win16/profile.h"

namespace {

// Turns the bytes of the keyboard port into press and release events for Windows. kb_driver_init
// must come first; kb_enable then hooks INT 9 and loads the layout on its first run. From there
// kb_interrupt_entry reads and translates a byte, kb_keyboard_interrupt sorts out answers, BIOS
// keys and print-screen keys, and dispatch hands the rest to the routine for the current prefix,
// which ends in send. The BIOS bytes 40:17 and 40:18 are the only record of which Shift, Ctrl and
// Alt keys are down, so they must be updated before a step asks about them.
constexpr WORD kBios = 0x40;
// 40:17
constexpr BYTE kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr BYTE kScrollOn = 0x10, kNumOn = 0x20, kCapsOn = 0x40;
// 40:18
constexpr BYTE kLeftCtrl = 0x01, kLeftAlt = 0x02, kHold = 0x08, kNumHeld = 0x20;

constexpr BYTE VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_CAPITAL = 0x14;
constexpr BYTE VK_PAUSE = 0x13, VK_CANCEL = 0x03, VK_SNAPSHOT = 0x2C;

BYTE flags17() { return pchw_peek(kBios, 0x17); }
BYTE flags18() { return pchw_peek(kBios, 0x18); }
void set17(BYTE v) { pchw_poke(kBios, 0x17, v); }
void set18(BYTE v) { pchw_poke(kBios, 0x18, v); }
bool ctrl_down() { return flags17() & kCtrl; }
bool alt_down() { return flags17() & kAlt; }
bool shift_down() { return flags17() & (kLeftShift | kRightShift); }

// Bit 15 of the first word marks a release and bit 8 of the second an extended key: releasing vk
// 11h gives 8011h, extended scan 38h gives 138h. Until kb_enable finishes, events are dropped
// here.
void send(KBDRIVER* d, BYTE vk, bool release, BYTE scan, bool ext) {
  if (!d->enabled || !d->event) return;
  d->event(static_cast<WORD>(vk | (release ? 0x8000 : 0)), static_cast<WORD>(scan | (ext ? 0x100 : 0)));
}

void press_release(KBDRIVER* d, BYTE vk, BYTE scan) {
  send(d, vk, false, scan, false);
  send(d, vk, true, scan, false);
}

// The previous handler always gets a valid register block, zeroed when the caller has none. Where
// kb_keyboard_interrupt returns right after this call, it has not acknowledged the byte or sent an
// EOI itself.
void chain(KBDRIVER* d, DOSREGS* regs) {
  DOSREGS local{};
  if (d->saved_int9.proc) d->saved_int9.proc(regs ? regs : &local, d->saved_int9.context);
}

// Calls INT 16h function 01h and ignores its result. The vector saved by kb_enable is preferred;
// before that the current one is used.
void call_int16_lights(KBDRIVER* d) {
  DOSREGS regs{};
  regs.ax = 0x0100;
  DOSVECTOR v = d->saved_int16.proc ? d->saved_int16 : dos_get_vector(0x16);
  if (v.proc) v.proc(&regs, v.context);
}

// Works on copies of both flag bytes and writes them back at the end. numlock_rule is false after
// an E0 prefix, so code 45h then leaves Num Lock alone.
void sync_bios_shift_flags(KBDRIVER* d, BYTE code, bool release, bool numlock_rule) {
  BYTE f17 = flags17(), f18 = flags18();
  auto apply = [&](BYTE& f, BYTE bit) { f = release ? (f & ~bit) : (f | bit); };
  switch (code) {
    case 0x2A: apply(f17, kLeftShift); break;
    case 0x36: apply(f17, kRightShift); break;
    case 0x1D: apply(f17, kCtrl); apply(f18, kLeftCtrl); break;
    case 0x38: apply(f17, kAlt); apply(f18, kLeftAlt); break;
    case 0x45:
      if (!numlock_rule || (f17 & kCtrl)) break;
      if (release) {
        f18 &= ~kNumHeld;
      } else {
        // kNumHeld filters typematic repeats: the first 45h toggles Num Lock, further ones find
        // the bit set, and the release clears it. With Ctrl down the key is Pause and toggles
        // nothing.
        if (!(f18 & kNumHeld)) {
          f17 ^= kNumOn;
          d->led_pending = 1;
        }
        f18 |= kNumHeld;
      }
      break;
    default: break;
  }
  set17(f17);
  set18(f18);
}

// Handles a code that has no prefix before it. The flags are updated first, so the tests below
// already see this key's new state, even if its event is swallowed.
void scan_state_normal(KBDRIVER* d, BYTE code, bool release) {
  bool ext = code == 0x45;
  sync_bios_shift_flags(d, code, release, true);
  if (d->os2_mode && d->os2_swallow) {
    d->os2_swallow = 0;
    return;
  }
  // E0h and E1h arrive here as codes 60h and 61h, because the caller stripped bit 7. Only type 4
  // treats them as prefixes.
  if (d->type == 4 && code == 0x60) {
    d->prefix = KB_E0;
    return;
  }
  if (d->type == 4 && code == 0x61) {
    d->prefix = KB_E1;
    return;
  }
  // On a shift-lock layout Caps Lock only locks and Shift only unlocks. Each change is sent as a
  // whole press and release, so the key's own release is swallowed.
  if (d->header[KBH_FLAGS] & KBH_FLAG_SHIFTLOCK) {
    if (code == 0x3A) {
      if (!release && !(flags17() & kCapsOn)) press_release(d, VK_CAPITAL, 0x3A);
      return;
    }
    if (!release && (code == 0x2A || code == 0x36) && (flags17() & kCapsOn))
      press_release(d, VK_CAPITAL, 0x3A);
  }
  // Windows has one Shift key, so it goes up only with the last side. With both down (03h),
  // releasing the left leaves 01h and sends nothing; releasing the right then sends the event.
  if (release && ((code == 0x2A && (flags17() & kRightShift)) || (code == 0x36 && (flags17() & kLeftShift))))
    return;
  if (ctrl_down() && (code == 0x45 || code == 0x46)) {
    if (code == 0x46 && release) DOSIGNAL();
    send(d, code == 0x45 ? VK_PAUSE : VK_CANCEL, release, code, ext);
    return;
  }
  BYTE vk = code < KB_SCAN_ENTRIES ? d->vk_table[code] : 0xFF;
  // Num Lock on and no Shift selects the numpad table, 47h being index 0 and 53h index 12. With
  // Shift the key keeps its vk_table meaning, but Windows must see it unshifted, so a Shift
  // release goes out first. faked_shift remembers the key, which stops repeats from sending that
  // release again.
  if (code >= 0x47 && code <= 0x53 && (flags17() & kNumOn)) {
    if (!shift_down()) {
      vk = d->numpad[code - 0x47];
    } else if (!release) {
      if (d->faked_shift != code) {
        d->faked_shift = code;
        send(d, VK_SHIFT, true, 0x36, false);
      }
    } else if (d->faked_shift == code) {
      // The key goes up before Shift is pressed again; the other order would show Windows a
      // shifted key.
      send(d, vk, true, code, ext || d->pending_ext);
      d->pending_ext = 0;
      send(d, VK_SHIFT, false, 0x36, false);
      d->faked_shift = 0;
      return;
    }
  }
  send(d, vk, release, code, ext || d->pending_ext);
  d->pending_ext = 0;
}

// The prefix covers one code, so it is cleared before any return. E0 2Ah and E0 36h are Shift
// codes the keyboard itself adds around some keys, not real Shift presses.
void scan_state_e0(KBDRIVER* d, BYTE code, bool release) {
  d->prefix = KB_NORMAL;
  if (code == 0x2A || code == 0x36) return;
  if (code == 0x37 && !(d->subtype & 1)) return;
  sync_bios_shift_flags(d, code, release, false);
  BYTE vk;
  // vk_table is indexed without the prefix, so its entry 35h belongs to the main slash key.
  if (code == 0x35) {
    vk = d->build->e0_35_vk;
  } else if (code == 0x46) {
    vk = VK_CANCEL;
    if (release) DOSIGNAL();
  } else {
    vk = d->vk_table[code];
  }
  if (code == 0x38 && (d->header[KBH_FLAGS] & KBH_FLAG_ALTGR)) {
    // The right Alt acts as Ctrl+Alt. The faked Ctrl is released with it even when a real Ctrl
    // went down meanwhile, so Windows never keeps a Ctrl that no key holds.
    if (!release && !ctrl_down()) {
      if (d->altgr_down) return;
      d->altgr_down = 1;
      send(d, VK_CONTROL, false, 0x1D, false);
    } else if (release && d->altgr_down) {
      d->altgr_down = 0;
      send(d, VK_CONTROL, true, 0x1D, false);
    }
  }
  send(d, vk, release, code, true);
}

// Pause sends E1 1D 45, then E1 9D C5. Code 1Dh keeps the prefix alive so that 45h is still read
// as Pause, and never reaches the Ctrl flag.
void scan_state_e1(KBDRIVER* d, BYTE code, bool release) {
  if (code == 0x1D) return;
  d->prefix = KB_NORMAL;
  if (code == 0x45) send(d, VK_PAUSE, release, 0x45, false);
}

// Bytes F0h..FEh are the keyboard's answers, and go to the previous handler. Two kinds of them
// are key releases instead, handled as codes so that their keys do not stay down in Windows:
// a byte that the translation step made (the release of a translated code 70h..7Eh), and the
// release of a code that has a virtual key (F0h, the release of F24). FAh and FEh always answer.
bool is_keyboard_answer(const KBDRIVER* d, BYTE b, bool translated) {
  // FFh lies outside the range and goes on as the release of code 7Fh.
  if (b < 0xF0 || b > 0xFE) return false;
  if (b == 0xFA || b == 0xFE) return !translated;
  return !translated && d->vk_table[b & 0x7F] == 0xFF;
}

typedef void (*SCANSTATEPROC)(KBDRIVER*, BYTE, bool);
// Indexed by KBPREFIX, so the order must match that enum.
const SCANSTATEPROC kScanStates[3] = {scan_state_normal, scan_state_e0, scan_state_e1};

// The EOI has already been sent, so IRQ 1 is masked while the state routine runs. A byte that
// still gets in finds busy set and is dropped.
void dispatch(KBDRIVER* d, BYTE code, bool release) {
  if (d->busy) return;
  d->busy = 1;
  outp(PIC_MASK, static_cast<BYTE>(inp(PIC_MASK) | 0x02));
  kScanStates[d->prefix > KB_E1 ? 0 : d->prefix](d, code, release);
  d->busy = 0;
  outp(PIC_MASK, static_cast<BYTE>(inp(PIC_MASK) & ~0x02));
}

// The differences go on top of the common tables. A keypad difference must have a scan code from
// 47h to 53h, since 47h is subtracted to index it.
void copy_build_tables(KBDRIVER* d) {
  std::memcpy(d->vk_table, kb_scan_to_vk, KB_SCAN_ENTRIES);
  for (size_t i = 0; i < d->build->vk_diff_count; i++)
    d->vk_table[d->build->vk_diffs[i].scan] = d->build->vk_diffs[i].vk;
  std::memcpy(d->numpad, kb_numpad_vk, sizeof d->numpad);
  for (size_t i = 0; i < d->build->numpad_diff_count; i++)
    d->numpad[d->build->numpad_diffs[i].scan - 0x47] = d->build->numpad_diffs[i].vk;
}

// Only codes 0Ch to 35h are put back; other entries keep what they hold. A loaded library must be
// freed beforehand, because its handle is overwritten here.
void restore_builtin(KBDRIVER* d) {
  kb_builtin_layout(d);
  for (int s = 0x0C; s <= 0x35; s++) d->vk_table[s] = kb_scan_to_vk[s];
  d->layout_lib = 0;
  d->table_seg = d->builtin_sel;
}

// The file is a little-endian length word, which must be 258 (bytes 02h 01h), followed by that
// many bytes. Without a usable file the current tables stay.
void load_charset_file(KBDRIVER* d) {
  char name[64];
  GetPrivateProfileString("keyboard", "oemansi.bin", "", name, sizeof name, "system.ini");
  if (std::strlen(name) < 3) return;
  OFSTRUCT of;
  HFILE f = OpenFile(name, &of, OF_READ);
  if (f == HFILE_ERROR) return;
  BYTE len[2];
  BYTE tables[KB_CHARSET_SIZE];
  // Read whole before copying, so a short file leaves the tables as they were.
  if (_lread(f, len, 2) == 2 && (len[0] | (len[1] << 8)) == KB_CHARSET_SIZE &&
      _lread(f, tables, KB_CHARSET_SIZE) == KB_CHARSET_SIZE)
    std::memcpy(d->charset, tables, KB_CHARSET_SIZE);
  _lclose(f);
}

}  // namespace

// The selector is carried across the clearing, so a second call registers no second segment. type
// stays 0, which makes the first kb_newtable detect the keyboard.
BOOL kb_driver_init(KBDRIVER* d, const KBBUILD* build) {
  WORD sel = d->builtin_sel;
  std::memset(d, 0, sizeof *d);
  d->build = build;
  d->model = static_cast<WORD>(pchw_peek(0xF000, 0xFFFE) | (pchw_peek(0xF000, 0xFFFF) << 8));
  d->eoi = LOBYTE(d->model) == 0xFC ? 0x61 : 0x20;
  // The DOS box of OS/2 reports a major version of 10 or more.
  d->os2_mode = LOBYTE(dos_get_version()) >= 10;
  d->fkey_count = 10;
  d->screen_switch = 1;
  d->prefix = KB_NORMAL;
  static const BYTE kInfo[6] = {0xFF, 0xFE, 0xFF, 0xFE, 0x04, 0x00};
  std::memcpy(d->inquire_info, kInfo, 6);
  std::memcpy(d->charset, kb_builtin_charset, KB_CHARSET_SIZE);
  copy_build_tables(d);
  kb_builtin_layout(d);
  if (!sel) sel = pchw_segment_register(d->builtin_seg, KB_BUILTIN_SEG_SIZE);
  d->builtin_sel = sel;
  d->table_seg = sel;
  d->loaded = true;
  return TRUE;
}

WORD kb_inquire(KBDRIVER* d, LPBYTE info) {
  if (info) std::memcpy(info, d->inquire_info, 6);
  return 6;
}

// Detection runs only while type is outside 1 to 6, so once a type is set, later calls take type 4
// without asking system.ini. The character set file is read on every path.
void kb_newtable(KBDRIVER* d) {
  bool detect = !(d->type >= 1 && d->type <= 6);
  bool load_layout = true;
  if (!detect) {
    d->type = 4;
  } else {
    BYTE def = 1;
    if (LOBYTE(d->model) == 0xFC) def = 3;
    if (pchw_peek(kBios, 0x96) & 0x10) def = 4;
    UINT t = GetPrivateProfileInt("keyboard", "type", def, "system.ini");
    if (t == 0) t = def;
    if (t > 4) {
      // Refused: the detected type stays and the layout is left as it is.
      d->type = def;
      load_layout = false;
    } else {
      d->type = static_cast<BYTE>(t);
      d->subtype = static_cast<BYTE>(GetPrivateProfileInt("keyboard", "subtype", 0, "system.ini"));
    }
  }
  if (load_layout) {
    d->fkey_count = kb_fkey_counts[d->type - 1];
    // The old library goes before the new one is loaded. Handles below 32 are error codes, not
    // modules.
    if (d->layout_lib >= 32) FreeLibrary(d->layout_lib);
    d->layout_lib = 0;
    char name[64];
    GetPrivateProfileString("keyboard", "keyboard.dll", "", name, sizeof name, "system.ini");
    HINSTANCE lib = std::strlen(name) >= 3 ? LoadLibrary(name) : 0;
    GETKBDTABLEPROC get = lib >= 32 ? (GETKBDTABLEPROC)GetProcAddress(lib, "GetKbdTable") : nullptr;
    if (!get) {
      // A library without GetKbdTable is no layout library: the built-in layout is used.
      if (lib >= 32) FreeLibrary(lib);
      restore_builtin(d);
    } else {
      // The library stays loaded, because table_seg refers to its segment.
      d->layout_lib = lib;
      DWORD r = get(d->type, d->vk_table, d->header);
      d->table_seg = HIWORD(r);
    }
  }
  load_charset_file(d);
}

// The event procedure and key states are refreshed even when the driver is already enabled. The
// return after that matters: saving INT 9 twice would store this driver's own handler, and chain
// would call itself.
void kb_enable(KBDRIVER* d, KBEVENTPROC proc, LPBYTE keystate) {
  d->event = proc;
  if (keystate) {
    BYTE f = flags17();
    keystate[0x10] = shift_down() ? 0x80 : 0;
    keystate[0x11] = (f & kCtrl) ? 0x80 : 0;
    keystate[0x12] = (f & kAlt) ? 0x80 : 0;
    keystate[0x14] = (f & kCapsOn) ? 1 : 0;
    keystate[0x90] = (f & kNumOn) ? 1 : 0;
    keystate[0x91] = (f & kScrollOn) ? 1 : 0;
  }
  if (d->enabled) return;
  if (!d->cs_alias) d->cs_alias = AllocCStoDSAlias(0x0F07);
  d->saved_int9 = dos_get_vector(0x09);
  d->saved_int16 = dos_get_vector(0x16);
  dos_set_vector(0x09, DOSVECTOR{kb_interrupt_entry, d, d->build->name});
  if (!d->first_enable_done) {
    d->first_enable_done = 1;
    kb_newtable(d);
  }
  // Must follow kb_newtable, whose detection reads the bit 10h that is cleared here.
  if (d->type == 4) {
    d->saved_40_96 = pchw_peek(kBios, 0x96);
    d->saved_40_96_held = 1;
    pchw_poke(kBios, 0x96, static_cast<BYTE>(d->saved_40_96 & ~0x10));
  }
  d->enabled = 1;
  d->saved_int2 = dos_get_vector(0x02);
  call_int16_lights(d);
}

// Tables and type survive, so enabling again does not reload the layout.
void kb_disable(KBDRIVER* d) {
  if (!d->enabled) return;
  // Only what ENABLE saved goes back: a NEWTABLE meanwhile may have made the type 4.
  if (d->saved_40_96_held) pchw_poke(kBios, 0x96, d->saved_40_96);
  d->saved_40_96_held = 0;
  dos_set_vector(0x09, d->saved_int9);
  d->enabled = 0;
}

// Returns the rate used, 0 for the query -1, or -1 on other models and on timeouts. A rate of 40
// is clamped to 31.
SHORT kb_setspeed(KBDRIVER* d, SHORT rate) {
  BYTE model = LOBYTE(d->model);
  if (model != 0xF8 && model != 0xFC) return -1;
  if (rate == -1) return 0;
  if (rate < 0) rate = 0;
  if (rate > 31) rate = 31;
  auto wait_status = [](BYTE bit, bool set) {
    for (long i = 0; i < 65536; i++)
      if (((inp(KBC_STATUS) & bit) != 0) == set) return true;
    return false;
  };
  auto kbc_write = [&](BYTE b) {
    if (!wait_status(KBC_STATUS_IBF, false)) return false;
    outp(KBC_DATA, b);
    if (!wait_status(KBC_STATUS_IBF, false)) return false;
    if (!wait_status(KBC_STATUS_OBF, true)) return false;
    // The answer is waiting already: no settle loop before reading it.
    inp(KBC_DATA);
    return true;
  };
  // With interrupts on, INT 9 would take the keyboard's answer before kbc_write could read it.
  disable_interrupts();
  bool ok = kbc_write(0xF3) && kbc_write(static_cast<BYTE>(kb_typematic[rate] | 0x20));
  enable_interrupts();
  return ok ? rate : -1;
}

void kb_screen_switch_enable(KBDRIVER* d, WORD flag) { d->screen_switch = flag ? 1 : 0; }

WORD kb_get_keyboard_type(KBDRIVER* d, BYTE which) {
  switch (which) {
    case 0: return d->type;
    case 1: return d->reported_subtype;
    case 2: return d->fkey_count;
    default: return 0;
  }
}

// Clearing is done after setting, so it wins when both are asked for: flags 3 leaves bit 0 off.
// Flags 0 just reads the state.
BYTE kb_enable_sysreq(KBDRIVER* d, WORD flags) {
  if (flags & 1) d->sysreq |= 1;
  if (flags & 2) d->sysreq &= ~1;
  if (flags & 4) d->sysreq |= 2;
  if (flags & 8) d->sysreq &= ~2;
  return d->sysreq;
}

// Has a side effect: the built-in segment becomes current, while the header keeps describing the
// loaded layout.
WORD kb_get_table_seg(KBDRIVER* d) {
  d->table_seg = d->builtin_sel;
  return d->builtin_sel;
}

void kb_interrupt_entry(DOSREGS* regs, void* driver) {
  KBDRIVER* d = static_cast<KBDRIVER*>(driver);
  BYTE raw = inp(KBC_DATA);
  BYTE b = d->build->xlat ? kb_translate(d, raw) : raw;
  (void)regs;
  kb_keyboard_interrupt(d, b, b != raw);
}

// Answers, a press during a BIOS hold, Ctrl+Caps Lock and Ctrl+Alt+Del go to the previous handler
// and end here. Everything else is acknowledged before it is turned into events.
void kb_keyboard_interrupt(KBDRIVER* d, BYTE b, bool translated) {
  if (is_keyboard_answer(d, b, translated)) {
    chain(d, nullptr);
    return;
  }
  // Another key arrived while a keypad key had Shift faked up. Shift is pressed again first, so
  // the new key is seen as shifted.
  if (d->faked_shift && b != d->faked_shift && (b & 0x7F) != d->faked_shift) {
    send(d, VK_SHIFT, false, 0x36, false);
    d->faked_shift = 0;
  }
  if (!(b & 0x80)) {
    if ((flags18() & kHold) || (b == 0x3A && ctrl_down())) {
      chain(d, nullptr);
      return;
    }
    if (b == 0x53 && ctrl_down() && alt_down()) {
      KBDRST();
      chain(d, nullptr);
      return;
    }
  }
  // Ctrl+Esc belongs to OS/2: it is chained, and os2_swallow keeps it from Windows. ctrl_esc_seen
  // does the same for the Esc release, even if Ctrl went up first.
  if (d->os2_mode) {
    bool ctrl_esc = b == 0x01 && ctrl_down();
    if (b == 0x38 || b == 0xB8 || b == 0x1D || b == 0x9D || b == 0x81 || ctrl_esc) chain(d, nullptr);
    if (ctrl_esc) {
      d->ctrl_esc_seen = 1;
      d->os2_swallow = 1;
    } else if (b == 0x81 && d->ctrl_esc_seen) {
      d->ctrl_esc_seen = 0;
      d->os2_swallow = 1;
    }
  }
  // Raising and restoring bit 7 of the control port acknowledges the byte; the EOI then lets
  // further interrupts in.
  BYTE p61 = inp(SYS_CONTROL);
  outp(SYS_CONTROL, static_cast<BYTE>(p61 | 0x80));
  outp(SYS_CONTROL, p61);
  outp(PIC_COMMAND, d->eoi);

  BYTE code = b & 0x7F;
  bool release = b & 0x80;
  if (!ctrl_down()) {
    if (d->type == 4 && code == 0x54 && alt_down()) {
      send(d, VK_SNAPSHOT, release, 0, false);
      return;
    }
    if (code == 0x37) {
      if (d->type == 4 && !(d->subtype & 1)) {
        // This path bypasses dispatch, so it has to end the E0 prefix itself. With Shift down the
        // key is consumed without an event.
        if (d->prefix == KB_E0) {
          d->prefix = KB_NORMAL;
          if (!shift_down()) send(d, VK_SNAPSHOT, release, 1, false);
          return;
        }
      } else if (d->type != 4 && !(d->subtype & 1) && (shift_down() || alt_down())) {
        send(d, VK_SNAPSHOT, release, alt_down() ? 0 : 1, false);
        return;
      }
    }
  }
  if (code == 0x54 && !d->os2_mode) {
    if (d->type == 4 && !ctrl_down()) {
      code = 0x37;
    } else {
      if (!release || !(d->sysreq & 1)) return;
      // Ctrl and Alt are released for both the BIOS and Windows before the break, so neither still
      // counts them as held afterwards.
      set17(static_cast<BYTE>(flags17() & ~(kCtrl | kAlt)));
      send(d, VK_MENU, true, 0x38, false);
      send(d, VK_CONTROL, true, 0x1D, false);
      if (d->sysreq & 2) {
        CVWBREAK();
      } else {
        DOSREGS regs{};
        if (d->saved_int2.proc) d->saved_int2.proc(&regs, d->saved_int2.context);
      }
      return;
    }
  }
  dispatch(d, code, release);
}
