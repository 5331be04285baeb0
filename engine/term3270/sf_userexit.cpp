// User exits (ceg_userdef): libraries that a program of the emulator's side registers by
// name on a display session, and the requests that manage them. One logical terminal owns a
// session's exits. Libraries are loaded by bare name only; every failure is a result code.
#include <cstdio>
#include <cstring>

#include "engine/term3270/sf.h"
#include "engine/frame/ns.h"

// Manages the exit libraries of a display session. ceg_userdef checks that the caller's logical
// terminal owns the exits and then passes the request to the function for it, which leaves a
// result code. The entry, module and counters of each exit live in the device, where the
// structured-field and query code find them. Removal always gives back what an exit still holds,
// such as records or a held response, before its library is freed.
inline namespace ENGINE_NS {

namespace {

// The port or any of its members may be missing, so callers test both before each call.
const SFPORT* port() { return sf_port_get(); }

// Loads `library` and finds `entry`: 0, 500 or 501 (the library is freed again).
uint16_t load_exit(const char* library, const char* entry, uint16_t* module, dev_exit_fn* fn) {
  // The names are checked before the loader sees them, so a path or an unterminated field never
  // reaches it. Module and entry are written only on success, which lets callers pass device
  // fields directly.
  if (!exit_name_ok(library, 32) || !exit_name_ok(entry, 32)) return CEG_NO_LIBRARY;
  const SFPORT* p = port();
  if (!p || !p->load_library || !p->get_proc) return CEG_NO_LIBRARY;
  unsigned m = p->load_library(library);
  // LoadLibrary reports failure as a value below 32, not just as zero.
  if (m < 32) return CEG_NO_LIBRARY;
  void* proc = p->get_proc(m, entry);
  if (!proc) {
    if (p->free_library) p->free_library(m);
    return CEG_NO_ENTRY;
  }
  *module = (uint16_t)m;
  *fn = reinterpret_cast<dev_exit_fn>(proc);
  return CEG_DONE;
}

// Both fields are cleared together, since the code elsewhere takes either one as a sign that an
// exit is registered. A module of 0 is not freed, so a second call does no harm.
void unload(uint16_t* module, dev_exit_fn* fn) {
  if (*module && port() && port()->free_library) port()->free_library(*module);
  *module = 0;
  *fn = nullptr;
}

bool may_send(T3DEV* dev) { return port() && port()->may_send && port()->may_send(dev); }

void discard_records(T3DEV* dev) {
  if (dev->dev_exit_block && port() && port()->device_discard) port()->device_discard(dev, dev->dev_exit_block);
}

// Everything is checked and loaded before the device is changed, so a refused request leaves no
// half-registered exit. A count of 0 is accepted, even with a null id list.
uint16_t register_sf_exit(T3DEV* dev, CEGREQ* r) {
  if (dev->sf_id_count || dev->sf_exit) return CEG_ALREADY;
  unsigned count = r->p.sf.count;
  if (count > SF_EXIT_IDS || (count && !r->p.sf.ids)) return CEG_TOO_MANY;
  for (unsigned i = 0; i < count; ++i) {
    const CEG_SFID& e = r->p.sf.ids[i];
    uint8_t id = (uint8_t)(e.id >> 8);
    // The id is the high byte, so 0x0102 is refused as kind 0. Kind 1 asks for command headers,
    // where 0x40 is a normal choice.
    if (e.kind == 0 && (id == 0x01 || id == 0x09 || id == 0x40)) return CEG_RESERVED_ID;
  }
  uint16_t module = 0;
  dev_exit_fn fn = nullptr;
  uint16_t rc = load_exit(r->p.sf.library, r->p.sf.entry, &module, &fn);
  if (rc) return rc;
  dev->sf_exit_lib = module;
  dev->sf_exit = fn;
  dev->sf_id_count = (uint16_t)count;
  for (unsigned i = 0; i < count; ++i) dev->sf_ids[i] = SFID_ENTRY{r->p.sf.ids[i].kind, r->p.sf.ids[i].id};
  if (r->p.sf.save) std::memcpy(dev->reg_save, r->p.sf.save, sizeof dev->reg_save);
  // This must follow the setting of sf_exit, because sf_sess_state returns at once without it. The
  // exit is thus called before its registration has returned.
  sf_sess_state(dev);
  return CEG_DONE;
}

uint16_t deregister_sf_exit(T3DEV* dev) {
  if (!dev->sf_id_count && !dev->sf_exit) return CEG_NONE;
  // An exit that goes while it holds the host's response gives it up: the chain is answered
  // with what the exit said so far, so the session does not wait for ever.
  T3SF* s = sf_state(dev);
  if (s->held) {
    uint32_t sense = dev->exit_sense;
    dev->exit_sense = 0;
    send_held_response_dev(dev, sense);
    if (port() && port()->hold_requests) port()->hold_requests(dev, 0);
  }
  dev->sf_id_count = 0;
  std::memset(dev->sf_ids, 0, sizeof dev->sf_ids);
  // The counters go back to 0 so that the next exit's first piece has number 1.
  dev->sf_piece_acked = dev->sf_piece_sent = 0;
  dev->sf_piece_flags = 0;
  unload(&dev->sf_exit_lib, &dev->sf_exit);
  return CEG_DONE;
}

// One acknowledgement covers the pieces up to its number. All values are checked before the device
// changes, so a refused one can be sent again.
uint16_t acknowledge_wsf(T3DEV* dev, CEGREQ* r) {
  if (!dev->sf_exit) return CEG_NONE;
  uint32_t n = r->p.ack.sequence;
  // With 5 sent and 2 acknowledged, 3 to 5 are accepted, while 2 and 6 are refused.
  if (!(dev->sf_piece_acked < n && n <= dev->sf_piece_sent)) return CEG_BAD_SEQUENCE;
  uint16_t code = r->p.ack.code;
  if (code != 0 && (code < 700 || code > 799)) return CEG_BAD_CODE;
  uint32_t sense = r->p.ack.sense;
  uint8_t first = (uint8_t)(sense >> 24);
  // A sense must be 0 or start with 0x10 or 0x80: 0x10030000 passes, and 0x08000000 is refused.
  if (sense != 0 && first != 0x10 && first != 0x80) return CEG_BAD_SENSE;
  dev->sf_piece_acked = n;
  // The first error of the chain is kept, and later ones do not replace it.
  if (dev->exit_sense == 0) dev->exit_sense = sense;
  T3SF* s = sf_state(dev);
  // Waits for both the last number and the end of the chain, because more pieces could still
  // follow before that.
  if (n == dev->sf_piece_sent && s->chain_ended) {
    if (s->held) {
      uint32_t answer = dev->exit_sense;
      // The sense is cleared before sending, so it cannot leak into the next chain's response.
      dev->exit_sense = 0;
      send_held_response_dev(dev, answer);
    }
    if (port() && port()->hold_requests) port()->hold_requests(dev, 0);
    sf_trace("acknowlege_wsf reset gsfwaitrsp");
  }
  return CEG_DONE;
}

uint16_t register_device_exit(T3DEV* dev, CEGREQ* r, uint16_t lt) {
  if (dev->dev_exit_lib || dev->dev_exit_block) return CEG_ALREADY;
  // load_exit makes the same check, but doing it here avoids opening a block for a name that would
  // be refused.
  if (!exit_name_ok(r->p.device.library, 32) || !exit_name_ok(r->p.device.entry, 32)) return CEG_NO_LIBRARY;
  void* block = port() && port()->device_block_open ? port()->device_block_open(dev, lt) : nullptr;
  uint16_t module = 0;
  dev_exit_fn fn = nullptr;
  uint16_t rc = load_exit(r->p.device.library, r->p.device.entry, &module, &fn);
  if (rc) {
    // A block whose exit never loaded would stay linked with no entry to give records to.
    if (block && port()->device_block_close) port()->device_block_close(dev, block);
    return rc;
  }
  dev->dev_exit_block = block;
  dev->dev_exit_lib = module;
  dev->dev_exit = fn;
  return CEG_DONE;
}

uint16_t deregister_device_exit(T3DEV* dev) {
  if (!dev->dev_exit_lib && !dev->dev_exit_block) return CEG_NONE;
  if (dev->dev_exit_block) {
    // The records go back while the exit is still loaded and the block is still linked. After the
    // unload below, there would be no entry to call.
    discard_records(dev);
    if (port() && port()->device_block_close) port()->device_block_close(dev, dev->dev_exit_block);
    dev->dev_exit_block = nullptr;
  }
  unload(&dev->dev_exit_lib, &dev->dev_exit);
  return CEG_DONE;
}

uint16_t session_status(T3DEV* dev, CEGREQ* r) {
  // The answer is taken before the turn is asked for, so it describes the state at the time of the
  // request. The turn is asked for only if sending is allowed and the caller wants it.
  bool send = may_send(dev);
  r->p.status.may_send = send ? 1 : 0;
  r->p.status.not_receiving = port() && port()->not_receiving && port()->not_receiving(dev) ? 1 : 0;
  if (send && r->p.status.ask_turn && t3(dev)->port && t3(dev)->port->lu_action)
    t3(dev)->port->lu_action(dev, KA_GIVE_TURN);
  uint16_t types = geo_get(dev->geom, GEO_REPLY_TYPES);
  uint8_t* st = r->p.status.status;
  st[0] = dev->reply_partition;
  st[1] = (types & RT_HIGHLIGHT) ? 1 : 0;
  st[2] = (types & RT_COLOUR) ? 1 : 0;
  st[3] = (types & RT_CHARSET) ? 1 : 0;
  st[4] = (types & RT_TRANSPARENCY) ? 1 : 0;
  st[5] = 0;
  return CEG_DONE;
}

uint16_t submit_record(T3DEV* dev, CEGREQ* r) {
  // A request without a record just ends the key hold, even when the session may not send.
  if (!r->p.submit.record) {
    dev->key_exit_hold = 0;
    return CEG_DONE;
  }
  if (!may_send(dev)) return CEG_CANNOT_SEND;
  if (!dev->dev_exit_block) return CEG_NONE;
  // The hold ends only after both refusals, so a record that cannot be sent leaves the keyboard
  // state as it was.
  dev->key_exit_hold = 0;
  if (t3(dev)->port && t3(dev)->port->lu_action) t3(dev)->port->lu_action(dev, KA_GIVE_TURN);
  oia_update(7, dev);
  // Insert mode is cleared before the second update, so that the update finds the new value.
  dev->insert_mode = 0;
  oia_update(33, dev);
  if (port() && port()->device_submit) port()->device_submit(dev, dev->dev_exit_block, r->p.submit.record);
  return CEG_DONE;
}

}  // namespace

// The size counts the ending zero: with 32, the longest name has 31 characters. No byte past the
// field is read.
int exit_name_ok(const char* name, int size) {
  if (!name) return 0;
  int n = 0;
  while (n < size && name[n]) ++n;
  if (n == 0 || n == size) return 0;  // empty, or no terminating zero inside its field
  // Separators and drive colons would let a name choose a directory, so "exit.dll" passes while
  // "a\exit.dll" and "c:exit.dll" are refused.
  for (int i = 0; i < n; ++i)
    if (name[i] == '/' || name[i] == '\\' || name[i] == ':') return 0;
  return std::strstr(name, "..") == nullptr;
}

// Without a registered exit the record is not handed to anyone, and the call does nothing.
void device_exit_return(T3DEV* dev, HOSTREC* record, uint16_t status) {
  if (dev->dev_exit && record)
    reinterpret_cast<device_exit_entry>(dev->dev_exit)(dev->exit_session_id, status, record);
}

// The code is both returned and stored in the request, except when the device or the request is
// null.
uint16_t ceg_userdef(T3DEV* dev, CEGREQ* r, uint16_t lt) {
  if (!dev || !r) return CEG_UNKNOWN;
  if (sf_tracing()) {
    char text[32];
    std::snprintf(text, sizeof text, "ceg_userdef %x", (uint16_t)r->function);
    sf_trace(text);
  }
  uint16_t function = (uint16_t)r->function;
  // Function 0xF000 is open to any logical terminal, because it is the one that makes the caller
  // the owner. The other functions depend on it having run for this lt.
  if (lt != dev->exit_owner_lt && function != 0xF000) return r->result = CEG_NOT_OWNER;
  uint16_t rc = CEG_DONE;
  switch (function) {
    case 0xF000:
      dev->exit_session_id = r->p.owner.exit_session_id;
      dev->exit_owner_param = r->p.owner.kept;
      dev->exit_owner_lt = lt;
      break;
    case 0xF001: rc = register_device_exit(dev, r, lt); break;
    case 0xF002: rc = deregister_device_exit(dev); break;
    case 2:
      if (r->p.flag.record) r->p.flag.record[1] |= 0x4000;
      break;
    case 17: rc = register_sf_exit(dev, r); break;
    case 18: rc = deregister_sf_exit(dev); break;
    case 19: rc = acknowledge_wsf(dev, r); break;
    case 20: {
      if (dev->qr_exit_lib || dev->qr_exit) {
        rc = CEG_ALREADY;
        break;
      }
      unsigned count = r->p.qr.count;
      if (count > DEV_QCODES || (count && !r->p.qr.qcodes)) {
        rc = CEG_TOO_MANY;
        break;
      }
      // The guard above ensures that both fields are empty, and load_exit leaves them empty on
      // failure, so no clean-up is needed.
      rc = load_exit(r->p.qr.library, r->p.qr.entry, &dev->qr_exit_lib, &dev->qr_exit);
      if (rc) break;
      dev->qcode_count = (uint16_t)count;
      if (count) std::memcpy(dev->qcodes, r->p.qr.qcodes, count);
      break;
    }
    case 21:
      if (!dev->qr_exit_lib && !dev->qr_exit) {
        rc = CEG_NONE;
        break;
      }
      // The codes go together with the entry, so a later exit does not inherit them.
      dev->qcode_count = 0;
      std::memset(dev->qcodes, 0, sizeof dev->qcodes);
      unload(&dev->qr_exit_lib, &dev->qr_exit);
      break;
    case 22: {
      dev->key_exit_all = r->p.key.all_keys;
      // The new exit is loaded into local variables, so the one in service keeps working if the
      // load fails.
      uint16_t module = 0;
      dev_exit_fn fn = nullptr;
      rc = load_exit(r->p.key.library, r->p.key.entry, &module, &fn);
      if (rc) break;
      // The exit registered before is replaced; its library is not needed any more.
      unload(&dev->key_exit_lib, &dev->key_exit);
      dev->key_exit_lib = module;
      dev->key_exit = fn;
      break;
    }
    case 23:
      if (!dev->key_exit_lib && !dev->key_exit) {
        rc = CEG_NONE;
        break;
      }
      unload(&dev->key_exit_lib, &dev->key_exit);
      break;
    case 24: rc = session_status(dev, r); break;
    // Functions 27 and 28 set and clear one flag. Taking it twice or giving it back unset is
    // reported, so a caller can tell that it did not get it.
    case 27:
      if (dev->exclusive) rc = CEG_ALREADY;
      else dev->exclusive = 1;
      break;
    case 28:
      if (!dev->exclusive) rc = CEG_NONE;
      else dev->exclusive = 0;
      break;
    case 29: rc = submit_record(dev, r); break;
    case 30: discard_records(dev); break;
    case 52:
      // The mask turns on the symbol-set check in gsf_process. Other device types and selectors
      // are answered as done, with nothing changed.
      if (dev->devtyp == 0 && r->p.symset.selector == 2) dev->symset_mask = r->p.symset.mask;
      break;
    default: rc = CEG_UNKNOWN; break;
  }
  return r->result = rc;
}

// Clears the device for the next program. Exits that are absent just give a result code that is
// ignored here, so it can be called with any mix of them registered.
void exits_release(T3DEV* dev) {
  // Pending records return first and the device exit goes last, so its library is still loaded
  // when it is called with them.
  discard_records(dev);
  deregister_sf_exit(dev);
  if (dev->qr_exit_lib || dev->qr_exit) {
    dev->qcode_count = 0;
    unload(&dev->qr_exit_lib, &dev->qr_exit);
  }
  if (dev->key_exit_lib || dev->key_exit) unload(&dev->key_exit_lib, &dev->key_exit);
  dev->key_exit_hold = 0;
  dev->exclusive = 0;
  deregister_device_exit(dev);
  // The next program on this lt starts without the ownership.
  dev->exit_owner_lt = 0;
}

}  // namespace ENGINE_NS
