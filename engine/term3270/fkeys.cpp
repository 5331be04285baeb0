// Local function keys: they act on the display options, the APL mode and the connection,
// never on the presentation space.
#include <cstring>

#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

// Handles key codes that are dealt with at the terminal itself, entered through
// local_function_key. Display toggles and the APL switch are written to the session's geometry
// block and then posted with aq. The connection keys work through the shared t3_connection record,
// where a null flag, index or callback skips its step.
inline namespace ENGINE_NS {

T3CONNECTION t3_connection;

namespace {

void connection_key(uint16_t key, DEV* dev) {
  T3CONNECTION& c = t3_connection;
  bool offline = c.offline_flag && *c.offline_flag;
  bool connected = c.connected && c.connected();
  // With neither a connection nor the offline state there is nothing to end or restart, so the key
  // gets the alarm.
  if (!connected && !offline) {
    sound_alarm(dev);
    return;
  }
  if (key == 0x8255) {
    // Exactly 8 bytes are copied, without a terminator, so the name buffer must hold at least 8.
    if (c.gateway_display_name) std::memcpy(c.gateway_display_name, "OFFLINE ", 8);
    if (c.offline_flag) *c.offline_flag = 1;
    for (int i = 0; i < c.session_count; ++i) {
      DEV* d = c.sessions[i];
      if (!d || !d->term) continue;
      t3(d)->lu_addr = 0;
      clear_screen(d, 9);
      oia_update(58, d);
    }
    set_status_all(c.sessions, c.session_count, 0x944);
  }
  if (c.retry_reset) c.retry_reset();
  // 0x8256 moves on by one gateway index; 0x8236 and 0x8255 ask for the same gateway again. The
  // terminate request follows once that choice is in place.
  if (key == 0x8256) {
    if (c.gw_index) ++*c.gw_index;
  } else if (c.reconnect_same_gw) {
    *c.reconnect_same_gw = 1;
  }
  if (c.terminate_request) *c.terminate_request = 1;
}

}  // namespace

void local_function_key(uint16_t key, DEV* dev, LUIB*, uint16_t) {
  // The connection_key callback gets these three keys first; a nonzero answer ends their handling
  // here.
  if ((key == 0x8236 || key == 0x8255 || key == 0x8256) && t3_connection.connection_key &&
      t3_connection.connection_key(key, dev))
    return;
  switch (key) {
    case 0x8205:
      geo_put(dev->geom, GEO_DISPLAY_OPTION, geo_get(dev->geom, GEO_DISPLAY_OPTION) ^ 0x02);
      aq(dev, AQ_GEOMETRY);
      break;
    case 0x8223:
      geo_put(dev->geom, GEO_DISPLAY_OPTION, geo_get(dev->geom, GEO_DISPLAY_OPTION) ^ 0x01);
      aq(dev, AQ_GEOMETRY);
      break;
    case KEY_PRINT:
    case KEY_PRINT2:
      local_copy_request(dev);
      break;
    case 0x8252: {
      reset_type_ahead(dev);
      // Modes 1 and 2 swap. Mode 0, which set_session_model stores when APL is not allowed, gets
      // the alarm.
      unsigned mode = geo_get(dev->geom, GEO_APL_MODE);
      if (mode == 1) {
        geo_put(dev->geom, GEO_APL_MODE, 2);
        oia_update(55, dev);
        aq(dev, AQ_APL_MODE, 2);
      } else if (mode == 2) {
        geo_put(dev->geom, GEO_APL_MODE, 1);
        oia_update(56, dev);
        aq(dev, AQ_APL_MODE, 1);
      } else {
        sound_alarm(dev);
      }
      break;
    }
    case 0x8255:
      if (t3_connection.offline_flag && *t3_connection.offline_flag) {
        *t3_connection.offline_flag = 0;
        break;
      }
      connection_key(key, dev);
      break;
    case 0x8236:
    case 0x8256:
      connection_key(key, dev);
      break;
    default:
      break;  // the other local codes are accepted and ignored
  }
}

// Replaces a data character by '*' when the cursor's field is nondisplay, so hidden input is not
// traced as typed. Codes from 0x100 up pass unchanged.
uint16_t key_trace_code(const DEV* dev, uint16_t key) {
  if (key >= 0x100 || !dev || !dev->ps) return key;
  uint16_t at;
  uint8_t fa = find_field_attr(ps_cursor(dev), dev->ps, &at, ps_size(dev));
  return fa && (fa & FA_DISPLAY) == FA_NONDISPLAY ? (uint16_t)'*' : key;
}

}  // namespace ENGINE_NS
