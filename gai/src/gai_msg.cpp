// Building GAP messages from items and taking received ones apart, driven by the field lists.
#include <cstring>

#include "gai/src/gai_internal.h"

namespace {

// Converts between GAP messages in wire form and lists of caller items, walking the field list
// that gap_msg_fields holds for the message type. Building totals the field sizes, allocates that
// much and then copies; taking apart checks the type byte and copies fields out under bounds
// checks. A third walk copies nothing and only tells whether the bytes hold the listed fields.
// Types 0 and GAP_TYPE_COUNT upward are turned away before the table is indexed.
const buf_dsc* item_dsc(void** items, int count, int i) {
  return i < count ? static_cast<const buf_dsc*>(items[i]) : nullptr;
}

// A missing descriptor and one with a null pointer both count as length 0, so an omitted text is
// sent as an empty field instead of being refused.
size_t dsc_len(const buf_dsc* d) { return (d && d->pointer) ? d->len : 0; }

}  // namespace

// The sequence number goes out low byte first: 0x1234 is stored as 34 12. The result points just
// past the four header bytes.
uint8_t* gai__fill_gap_header(uint8_t* gap_ptr, uint8_t msgtype, uint8_t second_byte, uint16_t seq_number) {
  gap_ptr[0] = msgtype;
  gap_ptr[1] = second_byte;
  gap_ptr[2] = uint8_t(seq_number);
  gap_ptr[3] = uint8_t(seq_number >> 8);
  return gap_ptr + 4;
}

// Takes one item per field, whereas gai__remove_gap_message takes two slots for a text or raw
// field, so the two item lists are not interchangeable.
uint32_t gai__create_gap_message(gap_connect_id*, uint32_t message_type, buf_dsc* message_dsc, void** item_list,
                                 int item_count, iosb_def* iosb) {
  gai__trace(TR_CALLS, "%s called", "GAI__CREATE_GAP_MESSAGE");
  if (message_type == 0 || message_type >= GAP_TYPE_COUNT) {
    gai__replace_failure(iosb, GAI_S_BAD_MESSAGE);
    return GAI_S_BAD_MESSAGE;
  }
  const gap_msg_field* fields = gap_msg_fields[message_type];
  size_t size = 0;
  int i = 0;
  for (const gap_msg_field* f = fields; f->type != GAP_FLD_END; f++, i++) {
    const buf_dsc* d = item_dsc(item_list, item_count, i);
    switch (f->type) {
      case GAP_FLD_ASCIC:
      // One extra byte holds the count: a 7-byte text takes 8.
      case GAP_FLD_COUNTED: size += dsc_len(d) + 1; break;
      case GAP_FLD_RAW:
      case GAP_FLD_RU: size += dsc_len(d); break;
      case GAP_FLD_INT:
      case GAP_FLD_RH:
      case GAP_FLD_SWAPPED: size += size_t(f->len); break;
      default:
        gai__replace_failure(iosb, GAI_S_BAD_MESSAGE);
        return GAI_S_BAD_MESSAGE;
    }
  }
  // The cast to 32 bits comes after the limit check; a message over 65535 bytes reports the same
  // condition as a failed allocation.
  if (size > 0xFFFF || !gai__alloc_descriptor(message_dsc, uint32_t(size))) {
    gai__replace_failure(iosb, GAI_S_NO_MEMORY);
    return GAI_S_NO_MEMORY;
  }
  uint8_t* out = message_dsc->pointer;
  i = 0;
  // Past this point the message is allocated, so a refusal must free it before returning. iosb1
  // names the field through its own errcode and iosb2 gives the reason.
  auto refuse = [&](uint32_t field_error, uint32_t why) {
    gai__free_descriptor(message_dsc);
    if (iosb) {
      iosb->iosb1 = field_error;
      iosb->iosb2 = why;
    }
    return field_error;
  };
  // Must advance by the same lengths as the sizing loop above, since nothing here checks out
  // against the end of the allocation.
  for (const gap_msg_field* f = fields; f->type != GAP_FLD_END; f++, i++) {
    void* item = i < item_count ? item_list[i] : nullptr;
    switch (f->type) {
      case GAP_FLD_INT:
      case GAP_FLD_RH:
        if (!item) return refuse(f->errcode, GAI_S_BAD_PARAM);
        std::memcpy(out, item, size_t(f->len));
        out += f->len;
        break;
      case GAP_FLD_SWAPPED: {
        if (!item) return refuse(f->errcode, GAI_S_BAD_PARAM);
        uint32_t v;
        // Four bytes are read from the item even when the field is shorter. With f->len 2 and the
        // value 0x1234, the loop writes 12 34, high byte first.
        std::memcpy(&v, item, 4);
        for (int b = f->len - 1; b >= 0; b--) *out++ = uint8_t(v >> (8 * b));
        break;
      }
      case GAP_FLD_ASCIC:
      case GAP_FLD_COUNTED: {
        const buf_dsc* d = static_cast<const buf_dsc*>(item);
        size_t n = dsc_len(d);
        if (n > size_t(f->len)) return refuse(f->errcode, GAI_S_FIELD_TOO_LONG);
        *out++ = uint8_t(n);
        if (n) std::memcpy(out, d->pointer, n);
        out += n;
        break;
      }
      // No count is written and no field limit applies, so a reader can tell where such a field
      // ends only from the message length.
      case GAP_FLD_RAW:
      case GAP_FLD_RU: {
        const buf_dsc* d = static_cast<const buf_dsc*>(item);
        size_t n = dsc_len(d);
        if (n) std::memcpy(out, d->pointer, n);
        out += n;
        break;
      }
    }
  }
  if (iosb) iosb->iosb1 = GAI_S_NORMAL;
  return GAI_S_NORMAL;
}

// Trailing bytes after the last listed field are accepted; only a shortage or an oversized count
// makes the answer false.
bool gai__gap_message_complete(const uint8_t* m, size_t len) {
  if (!m || len == 0 || m[0] == 0 || m[0] >= GAP_TYPE_COUNT) return false;
  size_t pos = 0;
  for (const gap_msg_field* f = gap_msg_fields[m[0]]; f->type != GAP_FLD_END; f++) {
    switch (f->type) {
      case GAP_FLD_INT:
      case GAP_FLD_RH:
      case GAP_FLD_SWAPPED:
        pos += size_t(f->len);
        if (pos > len) return false;
        break;
      case GAP_FLD_ASCIC:
      case GAP_FLD_COUNTED:
        // The position is tested first so that the count byte is not read beyond the end. A count
        // of 5 at position 2 moves pos to 8, so the message needs at least 8 bytes.
        if (pos >= len || m[pos] > f->len) return false;
        pos += 1 + size_t(m[pos]);
        if (pos > len) return false;
        break;
      default:
        return true;  // the rest of the message, whatever its length
    }
  }
  return true;
}

uint32_t gai__remove_gap_message(uint32_t message_type, const buf_dsc* message_dsc, void** item_list, int item_count,
                                 iosb_def* iosb) {
  gai__trace(TR_CALLS, "%s called", "GAI__REMOVE_GAP_MESSAGE");
  if (message_type == 0 || message_type >= GAP_TYPE_COUNT) {
    gai__replace_failure(iosb, GAI_S_BAD_MESSAGE);
    return GAI_S_BAD_MESSAGE;
  }
  if (dsc_empty(message_dsc) || message_dsc->pointer[0] != message_type) {
    gai__replace_failure(iosb, GAI_S_UNEXPECTED_MESSAGE);
    return GAI_S_UNEXPECTED_MESSAGE;
  }
  const uint8_t* m = message_dsc->pointer;
  size_t len = message_dsc->len;
  size_t pos = 0;
  int slot = 0;
  // Used when the caller's items are at fault, while too_short reports a faulty message. Items
  // filled before either kind of failure keep their new values.
  auto refuse = [&](uint32_t status, uint32_t why) {
    if (iosb) {
      iosb->iosb1 = status;
      iosb->iosb2 = why;
    }
    return status;
  };
  // A message shorter than its fields is refused; nothing beyond its end is read.
  auto too_short = [&]() {
    gai__replace_failure(iosb, GAI_S_UNEXPECTED_MESSAGE);
    return GAI_S_UNEXPECTED_MESSAGE;
  };
  for (const gap_msg_field* f = gap_msg_fields[message_type]; f->type != GAP_FLD_END; f++) {
    switch (f->type) {
      case GAP_FLD_INT:
      case GAP_FLD_RH:
      case GAP_FLD_SWAPPED: {
        void* item = slot < item_count ? item_list[slot] : nullptr;
        slot++;
        if (!item) return refuse(f->errcode, GAI_S_BAD_PARAM);
        size_t n = size_t(f->len);
        if (pos + n > len) return too_short();
        uint8_t* v = static_cast<uint8_t*>(item);
        // Only n bytes of the item are written, so a wider variable keeps its remaining bytes and
        // should be zeroed by the caller beforehand.
        for (size_t b = 0; b < n; b++) v[b] = f->type == GAP_FLD_SWAPPED ? m[pos + n - 1 - b] : m[pos + b];
        pos += n;
        break;
      }
      case GAP_FLD_ASCIC:
      case GAP_FLD_COUNTED: {
        buf_dsc* d = slot < item_count ? static_cast<buf_dsc*>(item_list[slot]) : nullptr;
        uint16_t* out_len = slot + 1 < item_count ? static_cast<uint16_t*>(item_list[slot + 1]) : nullptr;
        slot += 2;
        if (!d || !out_len) return refuse(f->errcode, GAI_S_BAD_PARAM);
        if (pos >= len) return too_short();
        size_t n = m[pos];
        *out_len = uint16_t(n);
        if (n > size_t(f->len)) {
          gai__replace_failure(iosb, GAI_S_UNEXPECTED_MESSAGE);
          return GAI_S_UNEXPECTED_MESSAGE;
        }
        if (pos + 1 + n > len) return too_short();
        // The length was stored before this test, so a caller whose buffer is too small still
        // learns how many bytes the field has.
        if (n > d->len || (n > 0 && !d->pointer)) return refuse(f->errcode, GAI_S_NO_FIELD);
        if (n) std::memcpy(d->pointer, m + pos + 1, n);
        // The terminating zero is added only where there is room: in an 8-byte buffer a 7-byte
        // text gets one and an 8-byte text does not. The stored length is what counts.
        if (n < d->len) d->pointer[n] = 0;
        pos += 1 + n;
        break;
      }
      case GAP_FLD_RAW:
      case GAP_FLD_RU: {
        buf_dsc* d = slot < item_count ? static_cast<buf_dsc*>(item_list[slot]) : nullptr;
        slot += 2;
        if (!d) return refuse(f->errcode, GAI_S_BAD_PARAM);
        // Hands out the message memory itself, from its first byte, without copying; the pointer
        // lasts only as long as that buffer. The descriptor's len and the paired length slot stay
        // untouched.
        d->pointer = const_cast<uint8_t*>(m);
        break;
      }
      default:
        gai__replace_failure(iosb, GAI_S_BAD_MESSAGE);
        return GAI_S_BAD_MESSAGE;
    }
  }
  if (iosb) iosb->iosb1 = GAI_S_NORMAL;
  return GAI_S_NORMAL;
}
