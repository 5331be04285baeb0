// Inbound replies: Read Modified (also the reply to an AID key), Read Buffer and the
// SSCP-LU text. Each reply is built straight into MUs already cut to the gateway's limits
// and sent RU by RU as it grows.
#include <cstring>

#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

namespace {

// Shared by every reply: set_cap, compute_ru_limit and reply_room read these values afresh, so
// they hold until reply_limits_set replaces them.
T3LIMITS limits = {256, 1, 265, 256};

using BUILDER = T3REPLY;  // before is T, pieces P

// Sets how many bytes the current MU may hold: the first piece is bounded by the PIU size less its
// header, later ones by the segment size, and both by what is left of the RU. With an RU limit of
// 256, 200 bytes in earlier pieces and segments of 256, cap is 56. It must be called again
// whenever before, pieces or ru_limit changes.
void set_cap(BUILDER* b) {
  unsigned room = b->pieces == 1 ? limits.max_piu_size - PIU_HEADER : limits.max_segment_size;
  unsigned ru_left = b->ru_limit > b->before ? b->ru_limit - b->before : 0;
  b->cap = room < ru_left ? room : ru_left;
}

// A port without the hook, or a negative answer from it, leaves 256. A limit of 0, or one above
// max_ru_size, becomes max_ru_size.
unsigned compute_ru_limit(T3DEV* dev) {
  unsigned limit = 256;
  int session = t3(dev)->port && t3(dev)->port->session_ru_limit ? t3(dev)->port->session_ru_limit(dev) : -1;
  if (session >= 0) limit = (unsigned)session;
  if (limit == 0 || limit > limits.max_ru_size) limit = limits.max_ru_size;
  return limit;
}

T3MU* fresh_mu(T3DEV* dev) {
  T3MU* mu = t3(dev)->port->mu_get(dev);
  mu->chain = nullptr;
  mu->len = 0;
  return mu;
}

void begin(BUILDER* b, T3DEV* dev) {
  b->dev = dev;
  b->ru_limit = compute_ru_limit(dev);
  b->before = 0;
  b->pieces = 1;
  // Only the first RU carries this flag; reply_room clears it once that RU is sent.
  b->chain_flags = CHAIN_FIRST;
  b->first = b->cur = fresh_mu(dev);
  set_cap(b);
}

// Makes room for `need` more bytes and returns the MU they go into.
T3MU* reply_room(BUILDER* b, unsigned need) {
  unsigned l = b->cur->len + need;
  unsigned piu_room = limits.max_piu_size - PIU_HEADER;
  unsigned seg_room = limits.max_segment_size;
  // A new RU starts when the RU limit would be passed, or when the MU is full and no further piece
  // is allowed. With a limit of 256, nothing in earlier pieces, 254 bytes in the MU and 4 needed,
  // the 254 go out and the 4 open the next RU, so bytes asked for together stay together.
  bool new_ru = b->before + l > b->ru_limit || (l > piu_room && limits.max_num_pius == 1) ||
                (l > seg_room && b->pieces > 1 && b->pieces >= limits.max_num_pius);
  if (new_ru) {
    // The whole chain from first is handed to the port here, so the builder drops both pointers
    // and goes on in a new MU.
    t3(b->dev)->port->send_ru(b->dev, b->first, b->chain_flags);
    b->first = b->cur = fresh_mu(b->dev);
    b->chain_flags = 0;
    b->pieces = 1;
    b->before = 0;
  } else if ((l > piu_room && b->pieces == 1) || (l > seg_room && b->pieces > 1)) {
    // The old MU's length has to be added before cur moves on; otherwise the RU total would miss
    // that piece.
    b->before += b->cur->len;
    T3MU* mu = fresh_mu(b->dev);
    b->cur->chain = mu;
    b->cur = mu;
    ++b->pieces;
    t3_trace(b->dev, "Adding a PIU %x, %x, %x", b->before, b->pieces, (unsigned)(uintptr_t)mu);
  }
  set_cap(b);
  return b->cur;
}

inline void put(BUILDER* b, uint8_t x) {
  // The quick path relies on cap being current; reply_room is called only when one more byte would
  // pass it.
  T3MU* mu = b->cur->len + 1u <= b->cap ? b->cur : reply_room(b, 1);
  mu->data[mu->len++] = x;
}
inline void put3(BUILDER* b, uint8_t x, uint8_t y, uint8_t z) {
  // Reserving the three bytes at once keeps an order and its operands in one MU.
  T3MU* mu = reply_room(b, 3);
  mu->data[mu->len++] = x;
  mu->data[mu->len++] = y;
  mu->data[mu->len++] = z;
}

void finish(BUILDER* b) {
  // Sends what is left, even if short. A reply that never filled an RU still has CHAIN_FIRST set
  // and so goes out as both first and last.
  t3(b->dev)->port->send_ru(b->dev, b->first, b->chain_flags | CHAIN_LAST);
}

// Indexed by the top two bits of the attribute: 0x80 >> 6 is 2, which gives 0xF2.
const uint8_t highlight_value[4] = {0x00, 0xF1, 0xF2, 0xF4};

uint8_t charset_id(const T3DEV* dev, unsigned set) {
  if (set == 0) return 0x00;
  if (set == 1) return 0xF1;
  // The table begins at set 2, since sets 0 and 1 have fixed ids.
  return dev->charset_table[set - 2];
}

void append_sa_highlight(BUILDER* b, uint8_t hl) { put3(b, 0x28, 0x41, highlight_value[hl >> 6]); }
void append_sa_colour(BUILDER* b, uint8_t colour) {
  // The colour sits three bits up in the attribute byte: 0x10 becomes 0xF2. Zero goes out as 0x00,
  // the default, and not as 0xF0.
  put3(b, 0x28, 0x42, colour ? (uint8_t)(0xF0 | (colour >> 3)) : 0x00);
}
void append_sa_charset(BUILDER* b, uint8_t set) { put3(b, 0x28, 0x43, charset_id(b->dev, set)); }
void append_sa_transparency(BUILDER* b, int bit) { put3(b, 0x28, 0x46, bit ? 0xFF : 0x00); }

// What the reply last told the host about character attributes.
struct SENT {
  uint8_t colour, highlight, charset;
  int transparency;
};

inline bool is_dup_or_fm(uint8_t c) { return c == BC_DUP || c == BC_FIELD_MARK; }

// A character: GE characters through table 8, the rest through table 2. DUP and field
// mark are controls of their own and go out plain whatever set the position carries.
void append_character(BUILDER* b, int charset_mode, uint8_t c, unsigned set, SENT* sent) {
  if (set == 1 && !is_dup_or_fm(c)) {
    uint8_t code = xlt_bc_to_ge[c];
    if (charset_mode) {
      T3MU* mu = reply_room(b, 4);
      mu->data[mu->len++] = 0x28;
      mu->data[mu->len++] = 0x43;
      mu->data[mu->len++] = 0xF1;
      mu->data[mu->len++] = code;
      // The host now takes the GE set for what follows; the next plain character must
      // say so.
      sent->charset = 1;
    } else if (code < 0x40 || code == 0xFF) {
      // Codes below 0x40 and 0xFF go out bare; others get the 0x08 prefix, so 0x4A is sent as 08
      // 4A.
      put(b, code);
    } else {
      T3MU* mu = reply_room(b, 2);
      mu->data[mu->len++] = 0x08;
      mu->data[mu->len++] = code;
    }
    return;
  }
  put(b, xlt_bc_to_ebcdic[c]);
}

void put_address(BUILDER* b, unsigned address) {
  uint8_t hi, lo;
  encode_buffer_address(address, &hi, &lo);
  T3MU* mu = reply_room(b, 2);
  mu->data[mu->len++] = hi;
  mu->data[mu->len++] = lo;
}

// The first position from p (below end) holding a field attribute, or end. Eight cells
// are tested at a time: a field attribute is a byte with both high bits set.
unsigned next_fa(const uint8_t* ps, unsigned p, unsigned end) {
  // Steps singly up to a multiple of 8; the word loop then runs only while eight whole cells
  // remain before end, so it never reads beyond it.
  while (p < end && (p & 7)) {
    if (bc_is_fa(ps[p])) return p;
    ++p;
  }
  while (p + 8 <= end) {
    uint64_t w;
    std::memcpy(&w, ps + p, 8);
    // The shift brings each byte's bit 6 under its bit 7, so a mask bit survives only where both
    // are set: 0xC1 hits, 0x40 and 0x80 do not. Bits carried in from a neighbouring byte land in
    // bit 0 and are masked off. The byte loop below then finds which cell it was.
    if (w & (w << 1) & 0x8080808080808080ull) break;
    p += 8;
  }
  while (p < end && !bc_is_fa(ps[p])) ++p;
  return p;
}

// Leaves current_fa and fa_position describing the field at the cursor, while buffer_address gets
// back the value saved before the read.
void restore_position(T3DEV* dev, uint16_t saved) {
  dev->buffer_address = ps_cursor(dev);
  dev->current_fa = find_field_attr(dev->buffer_address, dev->ps, &dev->fa_position, ps_size(dev));
  dev->buffer_address = saved;
}

}  // namespace

void reply_begin(T3REPLY* b, T3DEV* dev, unsigned most) {
  begin(b, dev);
  // A most of 0 sets no extra bound, and a value above the session's limit changes nothing. The
  // cap has to be worked out again because begin derived it from the larger limit.
  if (most && b->ru_limit > most) {
    b->ru_limit = most;
    set_cap(b);
  }
}

void reply_byte(T3REPLY* b, uint8_t x) { put(b, x); }

void reply_finish(T3REPLY* b) { finish(b); }

void reply_limits_set(const T3LIMITS* l) {
  // An MU holds one PIU of at most 265 bytes; larger gateway limits would overrun it.
  T3LIMITS c = *l;
  if (c.max_ru_size == 0) c.max_ru_size = 256;
  if (c.max_ru_size < 8) c.max_ru_size = 8;
  if (c.max_num_pius == 0) c.max_num_pius = 1;
  if (c.max_num_pius > T3_RU_MUS) c.max_num_pius = T3_RU_MUS;
  if (c.max_piu_size > MU_PIU_LIMIT || c.max_piu_size == 0) c.max_piu_size = MU_PIU_LIMIT;
  if (c.max_piu_size < PIU_HEADER + 8) c.max_piu_size = PIU_HEADER + 8;
  if (c.max_segment_size > T3MU_ROOM || c.max_segment_size == 0) c.max_segment_size = T3MU_ROOM;
  if (c.max_segment_size < 8) c.max_segment_size = 8;
  limits = c;
}

// Points at the live limits, so a later reply_limits_set shows through the same pointer.
const T3LIMITS* reply_limits() { return &limits; }

void read_modified(T3DEV* dev, uint8_t command) {
  BUILDER b;
  begin(&b, dev);
  // Has to be decided before the next line may turn AID 0x7E into 0x7D. When set, modified fields
  // send their addresses but no data.
  bool cursor_select = dev->aid == 0x7E && command != 0x6E;
  if (t3(dev)->options && t3(dev)->options->z && dev->aid == 0x7E) dev->aid = 0x7D;
  b.cur->data[b.cur->len++] = dev->aid;
  uint8_t aid = dev->aid;
  // These AIDs are answered with the AID byte alone, without cursor address or fields, unless
  // command 0x6E asks for everything.
  if (command != 0x6E && (aid == 0x6C || aid == 0x6E || aid == 0x6B || aid == 0x6D)) {
    finish(&b);
    return;
  }
  put_address(&b, ps_cursor(dev));

  uint16_t saved = dev->buffer_address;
  const unsigned size = ps_size(dev);
  const unsigned types = geo_get(dev->geom, GEO_REPLY_TYPES);
  const int charset_mode = (types & RT_CHARSET) != 0;
  unsigned start = scan_attribute_forward(0xC0, 0xC0, 0, 0, dev);
  uint8_t fa;
  if (!bc_is_fa(dev->ps[start])) {
    start = 0;
    // No attribute on the screen: the read starts at cell 0 and treats the whole buffer as one
    // field with the modified bit on.
    fa = (uint8_t)(dev->current_fa | 0xC1);
  } else {
    fa = dev->ps[start];
  }
  SENT sent = {0, 0, 0, 0};
  uint8_t field_colour = 0, field_highlight = 0;
  unsigned p = start;
  unsigned n = 0;
  // n counts the cells dealt with while p wraps, so the loop ends after one full circle from
  // start, wherever that was.
  while (n < size) {
    uint8_t c = dev->ps[p];
    if (!bc_is_fa(c) && (!fa_modified(fa) || cursor_select)) {
      // Nothing of this field goes out: skip to the next attribute (or the buffer's end).
      unsigned end = p + (size - n) < size ? p + (size - n) : size;
      // The end bound stops the search at the buffer's end or back at start, whichever comes
      // first. With 1920 cells and start 100, p at 0 means n is 1820, so the search ends at 100.
      unsigned q = next_fa(dev->ps, p, end);
      n += q - p;
      p = q >= size ? 0 : q;
      continue;
    }
    if (types == 0 && !bc_is_fa(c)) {
      // Field mode: the field's characters as they stand, up to the next attribute.
      unsigned end = p + (size - n) < size ? p + (size - n) : size;
      const uint8_t* ps = dev->ps;
      const uint8_t* ea = dev->attr;
      unsigned q = next_fa(ps, p, end);
      unsigned i = p;
      while (i < q) {
        if (b.cur->len >= b.cap) reply_room(&b, 1);
        // As many cells as the MU can take whatever they hold: nulls only make it less.
        T3MU* mu = b.cur;
        uint8_t* out = mu->data + mu->len;
        unsigned stop = i + (b.cap - mu->len);
        if (stop > q) stop = q;
        for (; i < stop; ++i) {
          uint8_t ch = ps[i];
          if (!ch) continue;
          // A GE character may need a prefix byte, which the one-byte-per-cell count above does
          // not allow for, so it leaves the fast loop.
          if ((ea[i] & EA_CHARSET) == 1) break;
          *out++ = xlt_bc_to_ebcdic[ch];
        }
        // The length must be stored before append_character, which adds at mu->len and may send
        // this MU.
        mu->len = (uint16_t)(out - mu->data);
        if (i < stop) append_character(&b, 0, ps[i++], 1, &sent);
      }
      n += q - p;
      p = q >= size ? 0 : q;
      continue;
    }
    ++n;
    uint8_t e = dev->attr[p];
    uint8_t hl = (types & RT_HIGHLIGHT) ? (uint8_t)(e & EA_HIGHLIGHT) : 0;
    uint8_t colour = (types & RT_COLOUR) ? (uint8_t)(e & EA_COLOUR) : 0;
    unsigned set = e & EA_CHARSET;
    unsigned here = p;
    if (++p >= size) p = 0;
    if (bc_is_fa(c)) {
      fa = c;
      if (fa_modified(fa)) {
        put(&b, 0x11);
        // p has already moved on, so the address is that of the field's first character: an
        // attribute at 80 gives 81, and one in the last cell gives 0.
        put_address(&b, p);
        field_colour = e & EA_COLOUR;
        field_highlight = e & EA_HIGHLIGHT;
      }
      continue;
    }
    if (c == 0) continue;
    if (types & RT_COLOUR) {
      // A character in its field's own colour counts as 0. In a field of colour 0x10, a 0x10
      // character needs no order, while a 0x20 one is preceded by 28 42 F4. The value last sent
      // carries over into the next field, whose first character cancels it if need be.
      uint8_t v = colour == field_colour ? 0 : colour;
      if (v != sent.colour) {
        append_sa_colour(&b, v);
        sent.colour = v;
      }
    }
    if (types & RT_HIGHLIGHT) {
      uint8_t v = hl == field_highlight ? 0 : hl;
      if (v != sent.highlight) {
        append_sa_highlight(&b, v);
        sent.highlight = v;
      }
    }
    bool plain = is_dup_or_fm(c);
    unsigned shown_set = plain ? 0 : set;
    if (charset_mode && shown_set != 1 && shown_set != sent.charset) {
      append_sa_charset(&b, (uint8_t)shown_set);
      sent.charset = (uint8_t)shown_set;
    }
    // The transparency that applies to this character goes before it.
    if ((types & RT_TRANSPARENCY) && dev->transparency) {
      // Takes here rather than p, which already points at the next cell.
      int t = get_transparency_bit(dev, here);
      if (t != sent.transparency) {
        append_sa_transparency(&b, t);
        sent.transparency = t;
      }
    }
    append_character(&b, charset_mode, c, set, &sent);
  }
  restore_position(dev, saved);
  finish(&b);
}

// Goes through the buffer once from cell 0 and sends every cell, nulls and unmodified fields
// included, with each attribute in its place.
void read_buffer(T3DEV* dev) {
  BUILDER b;
  begin(&b, dev);
  b.cur->data[b.cur->len++] = dev->aid;
  uint8_t hi, lo;
  encode_buffer_address(ps_cursor(dev), &hi, &lo);
  b.cur->data[b.cur->len++] = hi;
  b.cur->data[b.cur->len++] = lo;

  uint16_t saved = dev->buffer_address;
  const unsigned size = ps_size(dev);
  const unsigned types = geo_get(dev->geom, GEO_REPLY_TYPES);
  const int charset_mode = (types & RT_CHARSET) != 0;
  SENT sent = {0, 0, 0, 0};
  for (unsigned p = 0; p < size; ++p) {
    uint8_t c = dev->ps[p];
    uint8_t e = dev->attr[p];
    if (bc_is_fa(c)) {
      if (dev->reply_mode) {
        uint8_t hl = e & EA_HIGHLIGHT, colour = e & EA_COLOUR;
        unsigned set = e & EA_CHARSET;
        int t = dev->transparency ? get_transparency_bit(dev, p) : 0;
        // Counts the type-value pairs, beginning with the field attribute itself. These conditions
        // must match the ones that write the pairs below: highlight and colour give n = 3, hence 8
        // bytes with the order and the count.
        unsigned n = 1 + (hl != 0) + (colour != 0) + (set > 1) + (t != 0);
        T3MU* mu = reply_room(&b, 2 * (n + 1));
        uint8_t* d = mu->data + mu->len;
        *d++ = 0x29;
        *d++ = (uint8_t)n;
        *d++ = 0xC0;
        *d++ = attribute_to_ds(c);
        if (hl) { *d++ = 0x41; *d++ = highlight_value[hl >> 6]; }
        if (colour) { *d++ = 0x42; *d++ = (uint8_t)(0xF0 | (colour >> 3)); }
        if (set > 1) { *d++ = 0x43; *d++ = charset_id(dev, set); }
        if (t) { *d++ = 0x46; *d++ = 0xFF; }
        mu->len = (uint16_t)(d - mu->data);
        // Characters after this order are compared with the defaults again, so one that differs
        // from them gets its own attribute order.
        sent = SENT{0, 0, 0, 0};
      } else {
        T3MU* mu = reply_room(&b, 2);
        mu->data[mu->len++] = 0x1D;
        mu->data[mu->len++] = attribute_to_ds(c);
      }
      continue;
    }
    unsigned set = e & EA_CHARSET;
    if (types & RT_HIGHLIGHT) {
      uint8_t hl = e & EA_HIGHLIGHT;
      // Compared as it stands and not relative to the field, unlike in read_modified.
      if (hl != sent.highlight) {
        append_sa_highlight(&b, hl);
        sent.highlight = hl;
      }
    }
    if (types & RT_COLOUR) {
      uint8_t colour = e & EA_COLOUR;
      if (colour != sent.colour) {
        append_sa_colour(&b, colour);
        sent.colour = colour;
      }
    }
    if ((types & RT_TRANSPARENCY) && dev->transparency) {
      int t = get_transparency_bit(dev, p);
      if (t != sent.transparency) {
        append_sa_transparency(&b, t);
        sent.transparency = t;
      }
    }
    unsigned shown_set = is_dup_or_fm(c) ? 0 : set;
    if (charset_mode && shown_set != 1 && shown_set != sent.charset) {
      append_sa_charset(&b, (uint8_t)shown_set);
      sent.charset = (uint8_t)shown_set;
    }
    append_character(&b, charset_mode, c, set, &sent);
  }
  restore_position(dev, saved);
  finish(&b);
}

void read_sscp_unformatted(T3DEV* dev) {
  T3MU* mu = fresh_mu(dev);
  unsigned size = ps_size(dev);
  unsigned examined = 0;
  // Nulls count towards the 256 cells examined though they are not sent, so the reply can be
  // shorter than the input, or even empty, and still goes out.
  for (unsigned p = dev->sscp_input_start; p < size && examined < 256 && mu->len < 256; ++p, ++examined) {
    uint8_t c = dev->ps[p];
    if (c) mu->data[mu->len++] = xlt_bc_to_ebcdic[c];
  }
  t3(dev)->port->send_ru(dev, mu, CHAIN_ONLY);
}

// Marks with 1 the bytes of a reply that belong to nondisplay fields. The attributes come from the
// current screen, so the result fits only while that still matches the reply; mask needs room for
// length bytes.
int inbound_dump_mask(const T3DEV* dev, const uint8_t* data, int length, uint8_t* mask, int chain_first) {
  for (int i = 0; i < length; ++i) mask[i] = 0;
  // A later RU of a reply goes on with a field whose attribute it does not show.
  bool hide = !chain_first;
  unsigned size = ps_size(dev);
  // The first RU opens with the AID and two cursor address bytes, which are never marked.
  for (int i = chain_first ? 3 : 0; i < length; ++i) {
    if (data[i] == 0x11 && i + 2 < length) {
      unsigned a = (unsigned)decode_buffer_address(data[i + 1], data[i + 2]);
      // The address names the cell after the attribute, so step back one, from 0 round to the last
      // cell. An address outside the screen finds no attribute and turns hiding off.
      unsigned fa_at = a == 0 ? size - 1 : a - 1;
      uint8_t fa = fa_at < size ? dev->ps[fa_at] : 0;
      hide = bc_is_fa(fa) && (fa & FA_DISPLAY) == FA_NONDISPLAY;
      i += 2;
      continue;
    }
    if (hide) mask[i] = 1;
  }
  return 1;
}

}  // namespace ENGINE_NS
