// The device record: one per session, the 3270 terminal's view of it. The frame allocates
// and zeroes these at start-up, fills the fields it owns (session index, device type, update
// callback, type-ahead ring, PSBUF pointers, open bookkeeping) and the 3270 terminal keeps
// the rest. The PSBUF areas are byte layouts that the emulator reads through the hub, so the
// record holds plain byte pointers into the one PSBUF block.
#pragma once
#include <cstdint>
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

struct LUIB;
struct DEV;

using dev_update_fn = void (*)(DEV* dev);
using dev_step_fn = int (*)(DEV* dev, uint8_t byte);
using dev_exit_fn = void (*)();

enum {
  TYPEAHEAD_SLOTS = 30,
  DEV_SFIDS = 48,
  DEV_QCODES = 48,
};

// PSBUF: one 7860-byte block per session, areas in this order.
enum : int {
  PSBUF_PS = 0,
  PSBUF_ATTR = 3564,
  PSBUF_STATUS_TEXT = 7128,
  PSBUF_STATUS_ATTR = 7208,
  PSBUF_GEOM = 7288,
  PSBUF_GROUP_IND = 7336,
  PSBUF_TRANSPARENCY = 7358,
  PSBUF_SIZE = 7860,
  PS_CAPACITY = 3564,  // 27 rows of 132 columns
  PSGEOM_BYTES = 48,
  GROUP_IND_BYTES = 22,
  TRANSPARENCY_BYTES = 502,
  STATUS_COLUMNS = 80,
};
static_assert(PSBUF_ATTR == PSBUF_PS + PS_CAPACITY);
static_assert(PSBUF_STATUS_TEXT == PSBUF_ATTR + PS_CAPACITY);
static_assert(PSBUF_STATUS_ATTR == PSBUF_STATUS_TEXT + STATUS_COLUMNS);
static_assert(PSBUF_GEOM == PSBUF_STATUS_ATTR + STATUS_COLUMNS);
static_assert(PSBUF_GROUP_IND == PSBUF_GEOM + PSGEOM_BYTES);
static_assert(PSBUF_TRANSPARENCY == PSBUF_GROUP_IND + GROUP_IND_BYTES);
static_assert(PSBUF_SIZE == PSBUF_TRANSPARENCY + TRANSPARENCY_BYTES);

struct SFID_ENTRY {
  uint16_t sub_and_flags;
  uint16_t id;
};

struct DEV {
  LUIB* luib;
  uint16_t monitor;             // the debug monitor shows this session
  uint16_t buffer_address;
  uint16_t sscp_input_start;
  uint8_t wcc;
  uint8_t wcc_received;
  uint8_t current_fa;           // 0 in an unformatted buffer
  uint8_t typing_attr;
  uint8_t reply_mode;
  uint8_t char_attr;
  uint8_t ext_attr_flag;
  uint8_t colour_flag;
  uint16_t fa_position;
  uint8_t order_operand[3];
  uint8_t order_flag;
  dev_step_fn continuation;     // next step of an order whose bytes are still arriving
  uint16_t insert_mode;
  dev_update_fn update;         // screen-update callback
  uint16_t devtyp;              // 0 display, 1 printer
  uint16_t saved_status_ind;
  uint16_t local_copy_state;
  uint16_t typeahead[TYPEAHEAD_SLOTS];
  uint16_t* ta_write;
  uint16_t* ta_read;
  uint16_t* ta_end;             // just after the last slot
  uint16_t ta_count;
  uint16_t internal_key;
  uint16_t session;             // 0 to 4
  uint8_t aid;                  // 0x60 display, 0xE8 printer when none
  uint8_t kbd_unlocked;
  uint8_t query_reply_state;
  void** channel_list;          // head of the session's SF block list
  uint8_t model;                // 2 to 5
  uint16_t size[3];             // current, default, alternate size in positions
  uint8_t columns[3];
  uint16_t model_override;
  uint16_t monitor_top;
  uint16_t status_number;
  uint16_t transfer_running;
  uint16_t buffer_size;
  uint16_t exit_owner_param;
  uint16_t exit_session_id;
  uint16_t exit_owner_lt;
  uint16_t sf_exit_lib;
  dev_exit_fn sf_exit;
  uint32_t sf_piece_acked;
  uint32_t sf_piece_sent;
  uint8_t sf_piece_flags;
  uint16_t sf_id_count;
  SFID_ENTRY sf_ids[DEV_SFIDS];
  uint32_t exit_sense;
  uint8_t reg_save[8];
  uint16_t qr_exit_lib;
  dev_exit_fn qr_exit;
  uint16_t qcode_count;
  uint8_t qcodes[DEV_QCODES];
  uint16_t key_exit_lib;
  dev_exit_fn key_exit;
  uint16_t key_exit_all;
  uint8_t reply_partition;
  uint16_t key_exit_hold;       // while nonzero keys stay in the ring
  uint16_t dev_exit_lib;
  dev_exit_fn dev_exit;
  void* dev_exit_block;
  uint8_t exclusive;
  uint8_t cur_transparency;
  uint8_t symset_mask;
  uint8_t charset_table[6];
  uint16_t dead_key[3];
  uint8_t printer_kind;         // 0 none, 1 LU1 bound, 3 LU3 bound
  uint16_t pemu;                // AQ target lt, 0 none
  uint16_t aq_held;
  uint16_t notify_subscribers;
  uint16_t open_count;
  uint16_t last_cursor;
  uint16_t sf_channel_index;
  // PSBUF pointers
  uint8_t* geom;
  uint8_t* ps;
  uint8_t* attr;
  uint8_t* status_text;
  uint8_t* status_attr;
  uint8_t* group_ind;
  uint8_t* reserved;            // always null
  uint8_t* transparency;
  void* term;                   // the 3270 terminal's own per-session state, if it keeps any
};

// PSGEOM words (little-endian) as the frame reads them.
inline uint16_t geom_word(const uint8_t* geom, int offset) {
  return (uint16_t)(geom[offset] | (geom[offset + 1] << 8));
}
inline void geom_set_word(uint8_t* geom, int offset, uint16_t value) {
  geom[offset] = (uint8_t)value;
  geom[offset + 1] = (uint8_t)(value >> 8);
}
enum : int { GEOM_CURSOR = 0, GEOM_OPTION = 2, GEOM_SIZE = 4, GEOM_COLUMNS = 6, GEOM_ROWS = 8, GEOM_KBD = 14 };

}  // namespace ENGINE_NS
