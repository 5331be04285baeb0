// Query replies: the Summary, the built-in replies patched for the session's screen, the
// replies that hub channels carry and the ones a query-reply exit supplies. The reply list
// of each session is kept so that a Read Modified after a query reply gets it again.
#include <cstdio>
#include <cstring>

#include "engine/term3270/sf.h"
#include "engine/frame/ns.h"

// Answers the host's queries. qr_build_list picks the QCODEs for a session and keeps them as a
// zero-terminated list, and qr_send_replies turns that list into one reply stream, taking each
// reply from a channel, a built-in table or the exit. The Summary and the built-in tables are
// shared by the sessions, so they are rebuilt for the device at hand before sending.
// read_partition_reply sends from the kept list again.
inline namespace ENGINE_NS {

namespace {

// Built-in replies in their sent form; letters of the layout are patched before each reply.
uint8_t qr_usable_area[23] = {0x00, 0x17, 0x81, 0x81, 0x01, 0x00, 0, 0, 0, 0, 0x01, 0x00,
                              0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x03, 0x09, 0x10, 0, 0};
uint8_t qr_implicit_partition[17] = {0x00, 0x11, 0x81, 0xA6, 0x00, 0x00, 0x0B, 0x01, 0x00,
                                     0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t qr_color[22] = {0x00, 0x16, 0x81, 0x86, 0x00, 0x08, 0x00, 0xF4, 0xF1, 0xF1, 0xF2,
                              0xF2, 0xF3, 0xF3, 0xF4, 0xF4, 0xF5, 0xF5, 0xF6, 0xF6, 0xF7, 0xF7};
const uint8_t qr_highlighting[13] = {0x00, 0x0D, 0x81, 0x87, 0x04, 0x00, 0xF0, 0xF1, 0xF1, 0xF2, 0xF2, 0xF4, 0xF4};
const uint8_t qr_reply_modes[7] = {0x00, 0x07, 0x81, 0x88, 0x00, 0x01, 0x02};
const uint8_t qr_aux_device[6] = {0x00, 0x06, 0x81, 0x99, 0x00, 0x00};
const uint8_t qr_dia[18] = {0x00, 0x12, 0x81, 0x97, 0x00, 0x00, 0x08, 0x00, 0x08,
                            0x00, 0x01, 0x01, 0x00, 0x0B, 0x04, 0x01, 0x97, 0x00};
const uint8_t qr_null[4] = {0x00, 0x04, 0x81, 0xFF};

// Entries hold pointers to the tables, so values patched in place are what gets sent.
struct BUILTIN {
  uint8_t qcode;
  const uint8_t* bytes;  // length in its first two bytes
};
const BUILTIN builtins[] = {
    {0x81, qr_usable_area},  {0xA6, qr_implicit_partition}, {0x85, qr_character_sets},
    {0x86, qr_color},        {0x87, qr_highlighting},       {0x88, qr_reply_modes},
    {0x99, qr_aux_device},   {0x97, qr_dia},                {0x80, qr_summary},
    {0xFF, qr_null},
};

// 0x97 is missing here because it is offered only when a channel, the exit or automatic activation
// supplies it. 0xFF is the answer for an empty selection and is never listed by default.
const uint8_t base_list[] = {0x80, 0x81, 0x85, 0x86, 0x87, 0x88, 0x99, 0xA6};
// Filters a plain Query and request type 0x40. A code outside this list can still be sent when the
// host asks for all or names it.
const uint8_t recognised[27] = {0x80, 0x81, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x8A, 0x8B, 0x8C, 0x8F, 0x90, 0x91,
                                0x94, 0x95, 0x97, 0x98, 0x99, 0x9A, 0x9E, 0xA0, 0xA1, 0xA2, 0xA6, 0xA7, 0xA8};

// Numbers in the data stream have the high byte first: 300 becomes 01 2C.
inline void put16(uint8_t* p, unsigned v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
inline unsigned get16(const uint8_t* p) { return (unsigned)(p[0] << 8 | p[1]); }

// The channel of the session whose channel data is a query reply with this QCODE.
bool channel_reply(T3DEV* dev, uint8_t qcode, const uint8_t** bytes, unsigned* length) {
  const SFPORT* port = sf_port_get();
  if (!port || !port->channel_at) return false;
  SFCHAN ch;
  for (int i = 0; port->channel_at(dev, i, &ch); ++i) {
    // The QCODE is byte 3, so shorter data cannot be a reply. The first match wins, and the result
    // points into the channel's own data.
    if (ch.data && ch.data_length >= 4 && ch.data[3] == qcode) {
      *bytes = ch.data;
      *length = ch.data_length;
      return true;
    }
  }
  return false;
}

int summary_count;  // codes in qr_summary

// Codes beyond the limit and repeated ones are dropped silently, so the order of the calls decides
// which survive and where they stand.
void add_code(uint8_t code) {
  if (summary_count >= QR_LIST_MAX) return;  // the Summary's limit
  if (code_in_list(code, qr_summary + 4, summary_count)) return;
  qr_summary[4 + summary_count++] = code;
}

// Reply being sent: RUs of at most 256 bytes (less when the session or the gateway takes
// less), each in PIUs the gateway takes.
using QRSEND = T3REPLY;
enum { QR_RU_MOST = 256 };

void qr_byte(QRSEND* s, uint8_t b) { reply_byte(s, b); }

void patch_builtins(T3DEV* dev) {
  // A width of 0 is taken as 80, which also keeps the divisions below from failing.
  unsigned alt_cols = dev->columns[DEV_ALT] ? dev->columns[DEV_ALT] : 80;
  unsigned alt_size = dev->size[DEV_ALT];
  unsigned def_cols = dev->columns[DEV_DEF] ? dev->columns[DEV_DEF] : 80;
  unsigned def_size = dev->size[DEV_DEF];
  put16(qr_usable_area + 6, alt_cols);
  // Rows come from size and width: 3564 positions at 132 columns give 27 rows, stored as 00 1B,
  // with the width as 00 84 and the size as 0D EC.
  put16(qr_usable_area + 8, alt_size / alt_cols);
  put16(qr_usable_area + 21, alt_size);
  put16(qr_implicit_partition + 9, def_cols);
  put16(qr_implicit_partition + 11, def_size / def_cols);
  put16(qr_implicit_partition + 13, alt_cols);
  put16(qr_implicit_partition + 15, alt_size / alt_cols);
  // Both branches set the flag and the length, because the table may still hold another session's
  // values. A length of 20 leaves the last seven bytes of the table unsent.
  if (geo_get(dev->geom, GEO_APL_MODE) != 0) {
    qr_character_sets[4] |= 0x80;
    qr_character_sets[1] = 27;
  } else {
    qr_character_sets[4] &= (uint8_t)~0x80;
    qr_character_sets[1] = 20;
  }
}

void append_query_reply(QRSEND* s, uint8_t qcode) {
  T3DEV* dev = s->dev;
  const uint8_t* bytes = nullptr;
  unsigned length = 0;
  // A channel's reply takes the place of the built-in one with the same QCODE, so the tables are
  // searched only when no channel has it.
  if (!channel_reply(dev, qcode, &bytes, &length)) {
    for (const BUILTIN& b : builtins)
      if (b.qcode == qcode) {
        bytes = b.bytes;
        length = get16(b.bytes);
        break;
      }
  }
  // The exit is asked only for codes it registered. It gets the reply found so far, or null with
  // length 0 for a code that nothing else supplies.
  if (dev->qr_exit && code_in_list(qcode, dev->qcodes, dev->qcode_count > (int)DEV_QCODES ? (int)DEV_QCODES : (int)dev->qcode_count)) {
    auto entry = reinterpret_cast<qr_exit_entry>(dev->qr_exit);
    const uint8_t* own = entry(dev->exit_session_id, qcode, (uint16_t)length, bytes);
    // A null answer keeps the reply already found. The exit's length has its low byte first,
    // unlike the replies: 0A 00 means that 10 bytes follow.
    if (own) {
      // The exit's answer: its 16-bit length, then the reply bytes.
      length = (unsigned)(own[0] | own[1] << 8);
      bytes = own + 2;
    }
  }
  if (!bytes) return;
  for (unsigned i = 0; i < length; ++i) qr_byte(s, bytes[i]);
}

}  // namespace

// patch_builtins changes bytes 1 and 4, and qr_set_base_cgcsgid replaces bytes 16 to 19, which lie
// inside the shorter form too.
uint8_t qr_character_sets[27] = {0x00, 0x1B, 0x81, 0x85, 0x82, 0x00, 0x09, 0x10, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00,
                                 0x00, 0x00, 0x00, 0x65, 0x00, 0x25, 0x01, 0x00, 0xF1, 0x03, 0xC3, 0x01, 0x36};
// The extra byte is for the ending zero, so a list of QR_LIST_MAX codes still terminates.
uint8_t qr_reply_list[SF_SESSIONS][QR_LIST_MAX + 1];
uint8_t qr_summary[4 + QR_LIST_MAX + 1];

void qr_set_base_cgcsgid(const uint8_t cgcsgid[4]) { std::memcpy(qr_character_sets + 16, cgcsgid, 4); }

int code_in_list(uint8_t code, const uint8_t* list, int count) {
  for (int i = 0; i < count; ++i)
    if (list[i] == code) return 1;
  return 0;
}

// Returns the length of the whole reply. The base codes go in first, so at the limit it is channel
// or exit codes that are lost.
int build_summary(T3DEV* dev) {
  summary_count = 0;
  for (uint8_t c : base_list) add_code(c);
  int dia_channels = 0;
  const SFPORT* port = sf_port_get();
  if (port && port->channel_at) {
    SFCHAN ch;
    for (int i = 0; port->channel_at(dev, i, &ch); ++i) {
      if (!ch.data || ch.data_length < 4) continue;
      if (ch.data[3] == 0x97) ++dia_channels;
      add_code(ch.data[3]);
    }
  }
  if (dev->qr_exit) {
    int n = dev->qcode_count > (int)DEV_QCODES ? (int)DEV_QCODES : (int)dev->qcode_count;
    for (int i = 0; i < n; ++i) add_code(dev->qcodes[i]);
  }
  // If the exit has already listed 0x97, add_code drops the second one.
  if (port && port->auto_activate && port->auto_activate() && dia_channels == 0) add_code(0x97);
  // The length covers the four header bytes: the eight base codes alone give 12, sent as 00 0C.
  put16(qr_summary, 4 + (unsigned)summary_count);
  qr_summary[2] = 0x81;
  qr_summary[3] = 0x80;
  qr_summary[4 + summary_count] = 0;
  return 4 + summary_count;
}

// Returns 0 or a sense code, and on an error the session's earlier list stays as it was. The
// Summary is built first because the selection below reads it.
uint32_t qr_build_list(T3DEV* dev, const uint8_t* body, int body_len) {
  build_summary(dev);
  // body: partition id, type [, request type, QCODEs...]
  if (body_len < 2) return SENSE_CONTROL;
  uint8_t type = body[1];
  if (type != 2 && type != 3) return SENSE_CONTROL;
  if (type == 3 && body_len < 3) return SENSE_CONTROL;  // a Query List without its request type
  if (sf_tracing()) {
    char text[40];
    std::snprintf(text, sizeof text, "WRTSF:Query(%x)", type);
    sf_trace(text);
  }
  // A plain Query is handled as request type 0x40. For a Query List only the top two bits count.
  uint8_t request = type == 2 ? 0x40 : (uint8_t)(body[2] & 0xC0);
  uint8_t* list = qr_reply_list[dev->session % SF_SESSIONS];
  int n = 0;
  const uint8_t* summary = qr_summary + 4;
  // Asking for all takes the Summary as it stands and ignores any codes named in the body.
  if (request & 0x80) {
    for (int i = 0; i < summary_count && n < QR_LIST_MAX; ++i) list[n++] = summary[i];
  } else {
    if (request == 0x40)
      for (int i = 0; i < summary_count && n < QR_LIST_MAX; ++i)
        if (code_in_list(summary[i], recognised, (int)sizeof recognised)) list[n++] = summary[i];
    // Named codes are added to the 0x40 selection, or form the whole list when the type is 0.
    if (type == 3)
      for (int i = 3; i < body_len && n < QR_LIST_MAX; ++i) {
        uint8_t c = body[i];
        // A zero would end the list early, so it is skipped, as are repeats and codes not in the
        // Summary. If 81 00 81 97 are named with type 0 and 97 is not offered, the list is just
        // 81.
        if (c && !code_in_list(c, list, n) && code_in_list(c, summary, summary_count)) list[n++] = c;
      }
  }
  // The host gets the null reply rather than an empty stream when nothing matched.
  if (n == 0) list[n++] = 0xFF;
  list[n] = 0;
  return 0;
}

void qr_send_replies(T3DEV* dev) {
  // The Summary is rebuilt although the list exists, because the shared buffer may hold another
  // session's codes and QCODE 0x80 sends it as it is.
  build_summary(dev);
  patch_builtins(dev);
  QRSEND s;
  reply_begin(&s, dev, QR_RU_MOST);
  qr_byte(&s, 0x88);
  const uint8_t* list = qr_reply_list[dev->session % SF_SESSIONS];
  // The replies follow one another in a single stream behind the one 0x88 byte, in list order.
  for (int i = 0; i < QR_LIST_MAX && list[i]; ++i) append_query_reply(&s, list[i]);
  reply_finish(&s);
  dev->query_reply_state = 2;
}

uint32_t read_partition_reply(T3DEV* dev, int length) {
  if (length != 0) return SENSE_CONTROL;  // a Read Partition inside a chain goes through wrtsf
  char text[64];
  std::snprintf(text, sizeof text, "Retransmit query(%x) reply for session %d", qr_reply_list[dev->session % SF_SESSIONS][0],
                dev->session);
  sf_trace(text);
  // A session that has not been queried has an empty list, so it gets the null reply.
  if (qr_reply_list[dev->session % SF_SESSIONS][0] == 0) {
    qr_reply_list[dev->session % SF_SESSIONS][0] = 0xFF;
    qr_reply_list[dev->session % SF_SESSIONS][1] = 0;
  }
  // The response goes out before the reply data, which is why the result below is RSP_DEFERRED and
  // not a sense.
  if (t3(dev)->port->respond) t3(dev)->port->respond(dev, 0);
  qr_send_replies(dev);
  return RSP_DEFERRED;
}

}  // namespace ENGINE_NS
