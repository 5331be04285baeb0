// Printer sessions and local copy: the print data goes into the presentation space, the
// emulator is told, and the host's chain waits for the emulator's completion report.
#include <cstring>

#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

namespace {

const T3PORT* port_of(const T3DEV* dev) { return t3(dev)->port; }

void print_busy(T3DEV* dev, int busy) {
  t3(dev)->print_busy = (uint8_t)busy;
  if (port_of(dev)->set_print_busy) port_of(dev)->set_print_busy(dev, busy);
}

// The oldest held chain: 1 when there is one.
int held(T3DEV* dev, int* end_of_chain) {
  *end_of_chain = 1;
  if (port_of(dev)->held_chain) return port_of(dev)->held_chain(dev, end_of_chain);
  return t3(dev)->held != 0;
}

void answer_held(T3DEV* dev, uint32_t sense) {
  if (port_of(dev)->respond_held) port_of(dev)->respond_held(dev, sense);
  else if (port_of(dev)->respond) port_of(dev)->respond(dev, sense);
  if (t3(dev)->held) --t3(dev)->held;
}

void end_of_print(T3DEV* dev, int end_of_chain) {
  if (dev->devtyp == 0 || !end_of_chain) return;
  if (!port_of(dev)->bracket_ended || port_of(dev)->bracket_ended(dev)) {
    t3_trace(dev, "PRT EB luib=%p", (void*)dev->luib);
    aq(dev, AQ_PRINT_COMPLETE);
  }
}

void hold(T3DEV* dev) {
  if (!port_of(dev)->held_chain) ++t3(dev)->held;
}

}  // namespace

void lu1_bind_dev(T3DEV* dev) {
  t3_trace(dev, "LU1 BIND");
  print_busy(dev, 0);
  aq(dev, AQ_PRINTER_BOUND, 1, 0, 0, 0, 1);
  dev->printer_kind = 1;
}

void lu3_bind_dev(T3DEV* dev, const uint8_t* bind_ru, int bind_len) {
  t3_trace(dev, "LU3 BIND");
  bind_screen_size(dev, bind_ru, bind_len);
  aq(dev, AQ_GEOMETRY);
  aq(dev, AQ_PRINTER_BOUND, geo_get(dev->geom, GEO_ROWS), geo_get(dev->geom, GEO_COLUMNS), 0, 0, 3);
  dev->printer_kind = 3;
}

void lu1_unbind_dev(T3DEV* dev) {
  t3_trace(dev, "LU1 UNBIND");
  aq(dev, AQ_PRINTER_UNBOUND);
  dev->printer_kind = 0;
}

void lu3_unbind_dev(T3DEV* dev) {
  t3_trace(dev, "LU3 UNBIND");
  reset_alternate_size(dev);
  aq(dev, AQ_PRINTER_UNBOUND);
  dev->printer_kind = 0;
}

int lu1_print_chain(T3DEV* dev, const uint8_t* const* rus, const int* lens, int count, int begin_bracket) {
  t3_trace(dev, "LU1 RCV");
  if (!dev->pemu) {
    t3_trace(dev, "no pemu for data");
    hold(dev);
    print_complete(dev, SENSE_INTERVENTION);
    return 0;
  }
  unsigned n = 0;
  for (int i = 0; i < count; ++i) {
    int len = lens[i] < 0 ? 0 : lens[i];
    unsigned take = (unsigned)len;
    if (n + take > PS_CAPACITY) take = PS_CAPACITY - n;  // never past the presentation space
    std::memcpy(dev->ps + n, rus[i], take);
    n += take;
  }
  hold(dev);
  if (begin_bracket) {
    aq(dev, AQ_BEGIN_BRACKET);
    t3_trace(dev, "LU1RCV: PRT BB mu=%p", count ? (const void*)rus[0] : nullptr);
  }
  t3_trace(dev, "%u bytes moved to screen buffer", n);
  if (n) {
    print_busy(dev, 1);
    aq(dev, AQ_PRINT_DATA, 0, (int)n - 1);
    return 1;
  }
  print_complete(dev, 0);
  return 0;
}

uint32_t lu3_copy(T3DEV* dev, int, int) {
  t3_trace(dev, "LU3 COPY");
  if (!dev->pemu) {
    t3_trace(dev, "no pemu for data");
    // No printer device: the host hears of it at once.
    if (dev->devtyp == 0) {
      oia_update(18, dev);
      dev->saved_status_ind = 18;
      dev->local_copy_state = 0;
      if (dev->wcc & 0x04) sound_alarm(dev);
    }
    return SENSE_INTERVENTION;
  }
  print_busy(dev, 1);
  int format;
  if (dev->devtyp != 0) {
    format = (dev->wcc >> 4) & 3;
  } else {
    format = geo_get(dev->geom, GEO_COLUMNS) == 132 ? 0 : 3;
  }
  aq(dev, AQ_COPY_REQUEST, format);
  return RSP_DEFERRED;
}

int print_complete(T3DEV* dev, uint32_t status) {
  int end_of_chain = 1;
  if (!held(dev, &end_of_chain)) return 37;
  t3(dev)->print_busy = 0;
  if (status == 0) {
    t3_trace(dev, "Print complete OK");
    print_busy(dev, 0);
    answer_held(dev, 0);
    end_of_print(dev, end_of_chain);
    if (dev->devtyp == 0) {
      if (dev->saved_status_ind == 19 && dev->kbd_unlocked) {
        oia_update(27, dev);
        dev->saved_status_ind = 27;
        dev->local_copy_state = 0;
      }
      if (dev->wcc & 0x04) sound_alarm(dev);
    }
    return 0;
  }
  t3_trace(dev, "Print ERROR = %08lx", (unsigned long)status);
  // Every held chain hears of the failure.
  do {
    answer_held(dev, status);
    end_of_print(dev, end_of_chain);
  } while (held(dev, &end_of_chain));
  if (dev->devtyp == 0) {
    oia_update(18, dev);
    dev->saved_status_ind = 18;
    if (dev->wcc & 0x04) sound_alarm(dev);
  }
  return 0;
}

uint32_t host_local_copy(T3DEV* dev) {
  t3_trace(dev, "Host-initiated local copy");
  oia_update(19, dev);
  dev->saved_status_ind = 19;
  dev->local_copy_state = 4;
  uint32_t r = lu3_copy(dev, 0, 0);
  if (r == RSP_DEFERRED) hold(dev);
  return r;
}

// A write on a printer session that asks for a print: the chain waits for the completion.
uint32_t printer_start_print(T3DEV* dev) {
  uint32_t r = lu3_copy(dev, 0, 2);
  if (r == RSP_DEFERRED) hold(dev);
  return r;
}

// A write on a printer session that asked for no print ends like a print: the chain is
// answered positively at once, and the end of the bracket tells the emulator the job is done.
void printer_write_complete(T3DEV* dev) {
  t3_trace(dev, "Print complete OK");
  end_of_print(dev, 1);
}

void local_copy_request(T3DEV* dev) {
  const T3PORT* p = port_of(dev);
  if (p->owner_receiving && p->owner_receiving(dev)) {
    input_inhibit_error(9, dev);
    return;
  }
  oia_update(19, dev);
  dev->saved_status_ind = 19;
  dev->local_copy_state = 4;
  if (lu3_copy(dev, 0, 0) == RSP_DEFERRED) hold(dev);
}

void local_copy_done(T3DEV* dev, uint32_t status) {
  if (dev->local_copy_state != 4) return;
  dev->local_copy_state = 0;
  dev->saved_status_ind = 27;
  dev->kbd_unlocked = 1;
  update_keyboard_indicator(dev);
  const T3PORT* p = port_of(dev);
  int owner = p->screen_owner ? p->screen_owner(dev) : T3_OWNER_NONE;
  int state = owner == T3_OWNER_NONE || !p->owner_send_state ? 0 : p->owner_send_state(dev);
  oia_update(state == 1 ? 8 : state == 2 ? 7 : 27, dev);
  // A copy the emulator could not print is answered with its sense, not positively.
  print_complete(dev, status);
}

}  // namespace ENGINE_NS
