// The listening side: declare a DECnet object, accept a link into an opened connect id, take
// the caller's CONNECT and answer it, and settle the BIND through the suggested BIND.
#include <cstdio>
#include <cstring>

#include "gai/src/gai_internal.h"
#include "snalog/src/snalog.h"

namespace {

// Builds the request block that travels with the I/O. It arrives zeroed from alloc_buffer, and the
// caller must still fill item_list before starting the I/O, because the completion routines reach
// the user's variables through it. GAI_DECLARE and GAI_UNDECLARE pass a gap_enable_id with
// ident_type 1; the connection calls pass a gap_connect_id with ident_type 0. Null means no
// memory.
gaiblk* listen_request(void* ident, iosb_def* iosb, uint32_t io_type, uint8_t action, const char* name,
                       void* callback_parameter, int items, uint32_t ident_type) {
  gaiblk* blk = gai__alloc_gaiblk(items);
  if (!blk) return nullptr;
  blk->ident = ident;
  blk->users_iosb = iosb;
  blk->io_type = io_type;
  blk->what_completed = action;
  blk->verb_name = name;
  blk->callback_param = callback_parameter;
  blk->ident_type = ident_type;
  blk->skip_users_callback = 1;
  return blk;
}

// Shared tail of the sending calls. The block keeps a pointer to the message, not a copy, so the
// buffer has to outlive the request: messages built here sit in cid->snd_data, while GAI_SEND_BIND
// hands over the caller's own buffer.
uint32_t send_message(gaiblk* blk, buf_dsc* message) {
  gap_connect_id* cid = static_cast<gap_connect_id*>(blk->ident);
  blk->opt_data = message;
  uint32_t st = gci_send_data(cid->gci_connect_id, blk->users_iosb, blk->io_type, message, blk);
  // The immediate status of the GCI call is noted in the block first, since gai__completion_code
  // is given only the block, a code and the connect id.
  gai__note_gci_status(blk, st);
  return gai__completion_code(blk, 10, cid->gci_connect_id);
}

// Shared tail of the receiving calls. The message lands in cid->rcv_data, and opt_data points
// there so that gai__complete_gai_rcv_conn and gai__complete_rcv_sug_bind can parse it. The item
// list must be complete before this is called.
uint32_t receive_message(gaiblk* blk) {
  gap_connect_id* cid = static_cast<gap_connect_id*>(blk->ident);
  blk->opt_data = &cid->rcv_data;
  uint32_t st = gci_receive_data(cid->gci_connect_id, blk->users_iosb, blk->io_type, 0, &cid->rcv_data, blk);
  gai__note_gci_status(blk, st);
  return gai__completion_code(blk, 7, cid->gci_connect_id);
}

// The V2.1 destination module: PU name, a point and the SLU address in decimal.
void gai__create_dest_module(gaiblk* blk) {
  // Used for V2.1 callers only, whose messages carry a PU name and an SLU address but no module
  // name. Items 23 and 24 are the caller's destination module buffer and length, which lie beyond
  // the 23 items the message parser fills.
  gai__trace(TR_CALLS, "GAI__CREATE_DEST_MODULE");
  buf_dsc* dm = static_cast<buf_dsc*>(blk->item_list[23]);
  uint16_t* dm_len = static_cast<uint16_t*>(blk->item_list[24]);
  if (!dm || !dm_len || !dm->pointer) return;
  char digits[16];
  // Addresses below 1000 are padded to three digits, larger ones take four. PU name "PU01" with
  // address 5 gives "PU01.005", so need is 4 + 1 + 3 = 8; address 1234 gives "PU01.1234" and need
  // is 9.
  int n = std::snprintf(digits, sizeof digits, blk->slu_addr >= 1000 ? "%04lu" : "%03lu",
                        (unsigned long)(blk->slu_addr % 10000));
  size_t need = blk->puname.len + 1 + size_t(n);
  // The name is written whole or not at all, and no terminator is added: the length returned
  // through item 24 is what delimits it.
  if (dm->len < need) return;
  std::memcpy(dm->pointer, blk->puname.pointer, blk->puname.len);
  dm->pointer[blk->puname.len] = '.';
  std::memcpy(dm->pointer + blk->puname.len + 1, digits, size_t(n));
  *dm_len = uint16_t(need);
  gai__trace(TR_PARAMS, "  '%S' = '%S' + %d", int(need), (void*)dm->pointer, int(blk->puname.len),
             (void*)blk->puname.pointer, blk->slu_addr);
}

// The fields of a received connect; the password's characters are never shown, its length is.
void gai__trace_connect_parms(uint8_t gap_type, uint8_t type, gaiblk* blk) {
  // Leaving early avoids walking the item list when nothing would be printed.
  if (!gai__tracing(TR_PARAMS)) return;
  void** it = blk->item_list;
  // The item list holds pairs, a descriptor at index i and its received length at i + 1. D fetches
  // the text and L the length, so D(4) goes with L(5). The indexes must match the layouts
  // GAI_RECEIVE_CONNECT builds, which differ between gap_type 1 and 2.
  auto D = [&](int i) { return static_cast<buf_dsc*>(it[i])->pointer; };
  auto L = [&](int i) { return int(*static_cast<uint16_t*>(it[i])); };
  // The literal 8 passed with this mask is the length of the mask itself, so the printed text does
  // not depend on the password.
  const char* mask = "********";
  if (gap_type == 1) {
    gai__trace(TR_PARAMS,
               "  Connect Flags = %08X\n  Process ID = %08X\n  Orig Unit = '%S', len = %h\n  Orig Module = '%S', len = %h\n"
               "  Dest Module = '%S', len = %h\n  Dest Unit = '%S', len = %h\n  Access Name = '%S', len = %h\n"
               "  Logmode = '%S', len = %h\n  User Data len = %h\n",
               *static_cast<uint32_t*>(it[2]), *static_cast<uint32_t*>(it[3]), L(5), D(4), L(5), L(7), D(6), L(7),
               L(9), D(8), L(9), L(11), D(10), L(11), L(13), D(12), L(13), L(15), D(14), L(15), L(19));
    gai__trace(TR_PARAMS,
               "  Auth Term = '%S', len = %h\n  Auth User = '%S', len = %h\n  Auth Password = '%S', len = %h\n"
               "  Program Name = '%S', len = %h\n",
               L(21), D(20), L(21), L(23), D(22), L(23), 8, mask, L(25), L(27), D(26), L(27));
  } else if (type == GAP_CONNECT_V21) {
    gai__trace(TR_PARAMS,
               "  Access Name = '%S', len = %h\n  Dest Unit = '%S', len = %h\n  Logmode = '%S', len = %h\n"
               "  User Data len = %h\n  Auth Term = '%S', len = %h\n  Auth User = '%S', len = %h\n"
               "  Auth Password = '%S', len = %h\n  Dest Module = '%S', len = %h",
               L(3), D(2), L(3), L(7), D(6), L(7), L(9), D(8), L(9), L(16), L(18), D(17), L(18), L(20), D(19), L(20),
               8, mask, L(22), L(24), D(23), L(24));
  } else {
    gai__trace(TR_PARAMS,
               "  Access Name = '%S', len = %h\n  Auth Term = '%S', len = %h\n  Auth User = '%S', len = %h\n"
               "  Auth Password = '%S', len = %h\n  Dest Module = '%S', len = %h",
               L(3), D(2), L(3), L(18), D(17), L(18), L(20), D(19), L(20), 8, mask, L(22), L(24), D(23), L(24));
  }
}

}  // namespace

// The block is zeroed and tagged MEM_ENABLE_ID; that tag lets GAI_ACCEPT and GAI_UNDECLARE reject
// a handle of another kind.
gap_enable_id* gai__alloc_gap_enable_id() {
  return static_cast<gap_enable_id*>(alloc_buffer(sizeof(gap_enable_id), MEM_ENABLE_ID));
}

void gai__free_gap_enable_id(gap_enable_id* id) { free_buffer(id, MEM_ENABLE_ID); }

// Finishes GAI_DECLARE. The caller's variable, kept in item 0, receives the enable id only on a
// final success. Otherwise the id is freed and both the block and the variable are cleared, so
// neither keeps a pointer to released memory.
void gai__complete_gci_enable_rec(gaiblk* blk) {
  gai__trace(TR_CALLS, "%s called", "GAI__COMPLETE_GCI_ENABLE_REC");
  gap_enable_id* eid = static_cast<gap_enable_id*>(blk->ident);
  gap_enable_id** var = static_cast<gap_enable_id**>(blk->item_list[0]);
  uint32_t st = blk->users_iosb->iosb1;
  if (gai_success(st) && st != GAI_S_PENDING) {
    *var = eid;
  } else {
    gai__free_gap_enable_id(eid);
    blk->ident = nullptr;
    *var = nullptr;
  }
}

// Finishes GAI_UNDECLARE. The enable id is released only once the disable has really succeeded;
// after a failure the caller's handle stays valid and the call can be repeated. Clearing the
// caller's variable makes a second undeclare end in GAI_S_BAD_ENABLE_ID.
void gai__complete_gci_disable_rec(gaiblk* blk) {
  gai__trace(TR_CALLS, "%s called", "GAI__COMPLETE_GCI_DISABLE_REC");
  uint32_t st = blk->users_iosb->iosb1;
  if (gai_success(st) && st != GAI_S_PENDING) {
    gai__free_gap_enable_id(static_cast<gap_enable_id*>(blk->ident));
    blk->ident = nullptr;
    *static_cast<gap_enable_id**>(blk->item_list[0]) = nullptr;
  }
}

// Finishes GAI_ACCEPT: derives the protocol version from the data that came with the link, records
// it in the connect id and moves the state to ST_LINK_ESTABLISHED. GAI_RECEIVE_CONNECT depends on
// the gap_type chosen here to lay out its items. The item indexes follow the items array in
// GAI_ACCEPT.
void gai__complete_gci_receive_conn(gaiblk* blk) {
  gai__trace(TR_CALLS, "%s called with parameters", "GAI__COMPLETE_GCI_RECEIVE_CONN");
  gap_connect_id* cid = static_cast<gap_connect_id*>(blk->ident);
  iosb_def* iosb = blk->users_iosb;
  buf_dsc* object = static_cast<buf_dsc*>(blk->item_list[1]);
  uint16_t* object_len = static_cast<uint16_t*>(blk->item_list[2]);
  uint32_t* major = static_cast<uint32_t*>(blk->item_list[3]);
  uint32_t* minor = static_cast<uint32_t*>(blk->item_list[4]);
  *major = *minor = 0;
  if (gai_success(iosb->iosb1) && iosb->iosb1 != GAI_S_PENDING) {
    // Bytes 1 and 2 hold the major and minor version, the same positions as in high_bytes and
    // low_bytes. With fewer than 3 bytes both read as 0, which matches neither version and ends in
    // GAI_S_BAD_MESSAGE.
    uint8_t ma = cid->rcv_data_len >= 3 ? cid->rcv_data.pointer[1] : 0;
    uint8_t mi = cid->rcv_data_len >= 3 ? cid->rcv_data.pointer[2] : 0;
    // Only 3.0 and 2.1 are accepted, as exact pairs: 3.1 or 2.0 is refused. gap_type 1 stands for
    // 3.0 and gap_type 2 for 2.1 in the rest of the code.
    if (ma == 3 && mi == 0) {
      cid->gap_type = 1;
      cid->gap_version = &high_gap_ver;
    } else if (ma == 2 && mi == 1) {
      cid->gap_type = 2;
      cid->gap_version = &low_gap_ver;
    } else {
      gai__replace_failure(iosb, GAI_S_BAD_MESSAGE);
    }
    // Tested again because the version check above may just have turned the success into a
    // failure; the state and the caller's version variables must then stay untouched.
    if (gai_success(iosb->iosb1)) {
      *major = ma;
      *minor = mi;
      cid->gap_major_version = ma;
      cid->gap_minor_version = mi;
      gai__set_state(cid, ST_LINK_ESTABLISHED);
      gai__free_descriptor(&cid->object);
      // The reported length is capped at the descriptor's size so the copy cannot read past the
      // caller's buffer: a reported 20 with a 16 byte buffer copies 16.
      uint16_t n = *object_len <= object->len ? *object_len : object->len;
      // One byte more than the name is allocated. As the block comes zeroed, that byte ends the
      // name with a NUL, while len is set back to n so that it does not count it.
      if (gai__alloc_descriptor(&cid->object, uint32_t(n) + 1)) {
        std::memcpy(cid->object.pointer, object->pointer, n);
        cid->object.len = n;
      }
    }
  }
  // The version data has been used up, and the descriptor is freed on success and failure alike,
  // leaving it empty for the messages that follow.
  gai__free_descriptor(&cid->rcv_data);
  cid->rcv_data_len = 0;
  gai__trace(TR_PARAMS, "  Object = '%S'\n  Object Len = %h\n  GAP Major Version = %d\n  GAP Minor Version = %d",
             int(*object_len <= object->len ? *object_len : 0), (void*)object->pointer, int(*object_len), *major,
             *minor);
}

// Finishes GAI_RECEIVE_CONNECT by spreading the message in opt_data over the caller's variables. A
// 3.0 message is parsed straight into the item list. A 2.1 message may be a CONNECT or a LISTEN,
// and the fields it lacks are derived so the caller sees one interface. The state check comes
// last, after parsing has succeeded.
void gai__complete_gai_rcv_conn(gaiblk* blk) {
  gap_connect_id* cid = static_cast<gap_connect_id*>(blk->ident);
  iosb_def* iosb = blk->users_iosb;
  buf_dsc* d = blk->opt_data;
  uint8_t type = d->pointer[0];
  uint32_t st;
  if (cid->gap_type == 1) {
    st = gai__remove_gap_message(GAP_CONNECT, d, blk->item_list, blk->item_count, iosb);
    if (st != GAI_S_NORMAL) return;
    uint32_t* flags = static_cast<uint32_t*>(blk->item_list[2]);
    // Only the low five bits are kept, both in the connect id and for the caller: 0x25 becomes
    // 0x05.
    cid->flags = uint16_t(*flags & 0x1F);
    *flags &= 0x1F;
    // Bit 0 of the flags set gives module_type 0, clear gives 1. The V2.1 branch below sets 0
    // without looking at flags.
    cid->module_type = (*flags & 1) ? 0 : 1;
  } else {
    void** it = blk->item_list;
    // A LISTEN has 13 items against 23 for a CONNECT, so the parser gets a shorter list of
    // pointers taken from the same V2.1 layout. The lengths of items it cannot supply are set to 0
    // so the caller does not read stale values.
    if (type == GAP_LISTEN_V21) {
      // The LISTEN fields go into the caller's CONNECT V2.1 items; PLU and mode names stay empty.
      void* listen_items[] = {it[0], it[1], it[2], it[3], it[4], it[5], it[14], it[17], it[18], it[19], it[20],
                              it[21], it[22]};
      st = gai__remove_gap_message(GAP_LISTEN_V21, d, listen_items, 13, iosb);
      *static_cast<uint16_t*>(it[7]) = 0;
      *static_cast<uint16_t*>(it[9]) = 0;
      *static_cast<uint16_t*>(it[16]) = 0;  // nor user data
    } else {
      st = gai__remove_gap_message(GAP_CONNECT_V21, d, it, 23, iosb);
    }
    if (st != GAI_S_NORMAL) return;
    // Both V2.1 forms put the length of the PU name into scratch_len[0] through item 5. It has to
    // be moved into the descriptor before gai__create_dest_module, which uses puname.len; until
    // then that field holds the buffer size of 16.
    blk->puname.len = blk->scratch_len[0];  // the PU name's parsed length
    cid->module_type = 0;
    gai__create_dest_module(blk);
    *static_cast<uint32_t*>(it[25]) = type == GAP_CONNECT_V21 ? 9 : 5;
  }
  // The message is checked against the connection's state here, and a refusal skips the trace of
  // the parameters.
  if (gai__check_and_set_state(cid, d, 1, iosb) != GAI_S_NORMAL) return;
  gai__trace_connect_parms(cid->gap_type, type, blk);
}

// Finishes GAI_RECEIVE_SUGGESTED_BIND. The parser writes directly into the caller's buffers and
// lengths through the item list, so only the trace remains to be done. The trace prints a fixed
// mask in place of the encryption key.
void gai__complete_rcv_sug_bind(gaiblk* blk) {
  gap_connect_id* cid = static_cast<gap_connect_id*>(blk->ident);
  if (gai__remove_gap_message(GAP_REQ_BIND, blk->opt_data, blk->item_list, blk->item_count, blk->users_iosb) !=
      GAI_S_NORMAL)
    return;
  (void)cid;
  if (gai__tracing(TR_PARAMS)) {
    buf_dsc* rb = static_cast<buf_dsc*>(blk->item_list[2]);
    buf_dsc* dc = static_cast<buf_dsc*>(blk->item_list[4]);
    gai__trace(TR_PARAMS, "%s returning parameters", blk->verb_name);
    gai__trace(TR_PARAMS, "  Req Bind len = %h, pointer = %p\n  Dev Char = '%S'\n  Crypt Key = '%S'",
               int(*static_cast<uint16_t*>(blk->item_list[3])), (void*)rb->pointer,
               int(*static_cast<uint16_t*>(blk->item_list[5])), (void*)dc->pointer, 8, "********");
  }
}

// Declares the object under which links are accepted. On success the enable id reaches *var
// through gai__complete_gci_enable_rec, not here, so with a pending request the variable stays
// null until completion. That variable must therefore remain in place as long as the request runs.
uint32_t GAI_DECLARE(gap_enable_id** var, iosb_def* iosb, uint32_t io_type, uint32_t transport, buf_dsc* object,
                     uint32_t object_type, void* p1, void* p2, void* p3, void* callback_parameter) {
  // Must run before the default object is used further down, because gai_default_object stays an
  // empty descriptor until gai__init_global has filled it.
  gai__init_global();
  gai__register_trace();
  const char* name = "GAI_DECLARE";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  IO Type = %d\n  Transport = %d\n  Object = '%S'\n  Object Type = %d\n  P1 = %p, P2 = %p, P3 = %p\n  Callback Param = %p",
             io_type, transport, object ? int(object->len) : 0, object ? (void*)object->pointer : nullptr, object_type,
             p1, p2, p3, callback_parameter);
  // Without an iosb there is nowhere to store a status, so the return value alone carries the
  // error.
  if (!iosb) return gai__trace_exit(name, GAI_S_NO_IOSB, nullptr);
  if (!var) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_PARAM), iosb);
  if (gai__verify_object_type(&object_type) != GAI_S_NORMAL)
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_OBJECT_TYPE), iosb);
  *var = nullptr;
  gap_enable_id* eid = gai__alloc_gap_enable_id();
  if (!eid) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  gaiblk* blk = listen_request(eid, iosb, io_type, ACT_DECLARE, name, callback_parameter, 6, 1);
  if (!blk) {
    gai__free_gap_enable_id(eid);
    return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  }
  blk->item_list[0] = var;
  // A missing or empty object name selects the default object, whose text is "10". The type is
  // then forced to 0, even if the caller gave 1, because type and name have to belong together.
  buf_dsc* obj = dsc_empty(object) ? &gai_default_object : object;
  if (obj == &gai_default_object) object_type = 0;
  uint32_t st = gci_enable_receive_connect(&eid->gci_enable_id, iosb, io_type, transport, obj, object_type,
                                           gai__validate_gap_version, gai__completion_code, p1, p2, p3, blk);
  gai__note_gci_status(blk, st);
  // The third argument is null because no connection exists yet; GAI_UNDECLARE does the same.
  st = gai__completion_code(blk, 4, nullptr);
  return gai__trace_exit(name, st, iosb);
}

// Withdraws the object. The enable id is not freed here: gai__complete_gci_disable_rec does it and
// clears the caller's variable through item 0, so var must still be valid when the request
// completes.
uint32_t GAI_UNDECLARE(gap_enable_id** var, iosb_def* iosb, uint32_t io_type, void* callback_parameter) {
  const char* name = "GAI_UNDECLARE";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Enable Id = %p\n  IO Type = %d\n  Callback Param = %p", var ? (void*)*var : nullptr,
             io_type, callback_parameter);
  if (!iosb) return gai__trace_exit(name, GAI_S_NO_IOSB, nullptr);
  gap_enable_id* eid = var ? *var : nullptr;
  // A null var gives a null eid, which gai__verify_buffer rejects, so this one test covers a
  // missing variable, an empty one and a handle already released.
  if (!gai__verify_buffer(eid, MEM_ENABLE_ID)) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_ENABLE_ID), iosb);
  gaiblk* blk = listen_request(eid, iosb, io_type, ACT_UNDECLARE, name, callback_parameter, 6, 1);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  blk->item_list[0] = var;
  uint32_t st = gci_disable_receive_connect(&eid->gci_enable_id, iosb, io_type, blk);
  gai__note_gci_status(blk, st);
  st = gai__completion_code(blk, 3, nullptr);
  // The trace component is closed only when the disable has finished with success within this
  // call; a pending or failed request leaves it open.
  if (io_type != 0 && gai_success(st) && st != GAI_S_PENDING) gai__unregister_trace();
  return gai__trace_exit(name, st, iosb);
}

// Takes an incoming link into a connect id the caller opened earlier. The outputs are filled by
// gai__complete_gci_receive_conn, so object, its length and the two version variables must stay
// valid until the request completes.
uint32_t GAI_ACCEPT(gap_enable_id* eid, gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, buf_dsc* object,
                    uint16_t* object_len, uint32_t* major, uint32_t* minor, void* p1, void* p2, void* p3,
                    void* callback_parameter) {
  const char* name = "GAI_ACCEPT";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Enable ID = %p\n  Connect ID = %p\n  IO Type = %d\n  P1 = %p, P2 = %p, P3 = %p\n  Callback Param = %p",
             (void*)eid, (void*)cid, io_type, p1, p2, p3, callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_ACCEPT);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (dsc_empty(object) || !object_len || !major || !minor)
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_PARAM), iosb);
  // The enable id is optional. When given it must be a live one; when null, a null GCI handle is
  // passed on below.
  if (eid && !gai__verify_buffer(eid, MEM_ENABLE_ID))
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_ENABLE_ID), iosb);
  gaiblk* blk = listen_request(cid, iosb, io_type, ACT_ACCEPT, name, callback_parameter, kItems, 0);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  gai__free_descriptor(&cid->rcv_data);
  // Receives the data that comes with the link, from which the completion routine reads the
  // version. The old buffer is freed first because gai__alloc_descriptor overwrites the pointer
  // without releasing it.
  if (!gai__alloc_descriptor(&cid->rcv_data, 17)) {
    gai__free_gaiblk(blk);
    return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  }
  gci_handle* geid = eid ? eid->gci_enable_id : nullptr;
  // The completion routine reads items 1 to 4 by index, so the order of object, object_len, major
  // and minor is fixed.
  void* items[] = {cid, object, object_len, major, minor, p1, p2, p3, geid};
  std::memcpy(blk->item_list, items, sizeof items);
  cid->connect_type = ACT_ACCEPT;
  cid->rcv_data_len = 0;
  *object_len = 0;
  st = gci_receive_connect(geid, iosb, io_type, cid->gci_connect_id, object, object_len, &cid->rcv_data,
                           &cid->rcv_data_len, gai__validate_gap_version, p1, p2, p3, blk);
  gai__note_gci_status(blk, st);
  st = gai__completion_code(blk, 6, cid->gci_connect_id);
  return gai__trace_exit(name, st, iosb);
}

// Receives the caller's CONNECT after GAI_ACCEPT has settled the version. The item list built here
// tells the parser where each field goes: 28 entries for 3.0, 26 for 2.1. The indexes used in
// gai__complete_gai_rcv_conn, gai__create_dest_module and gai__trace_connect_parms depend on it
// and must change with it.
uint32_t GAI_RECEIVE_CONNECT(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint32_t* flags,
                             uint32_t* process_id, buf_dsc* orig_unit, uint16_t* orig_unit_len, buf_dsc* orig_module,
                             uint16_t* orig_module_len, buf_dsc* dest_module, uint16_t* dest_module_len,
                             buf_dsc* dest_unit, uint16_t* dest_unit_len, buf_dsc* access_name,
                             uint16_t* access_name_len, buf_dsc* logmode, uint16_t* logmode_len, buf_dsc* user_data,
                             uint16_t* user_data_len, buf_dsc* auth_term, uint16_t* auth_term_len, buf_dsc* auth_user,
                             uint16_t* auth_user_len, buf_dsc* auth_password, uint16_t* auth_password_len,
                             buf_dsc* program_name, uint16_t* program_name_len, void* callback_parameter) {
  const char* name = "GAI_RECEIVE_CONNECT";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Connect ID = %p\n  IO Type = %d\n  Callback Param = %p", (void*)cid, io_type,
             callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_RECEIVE_CONNECT);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  // d and l run in parallel, so d[4] and l[4] are both the access name. Every output is required,
  // even those a V2.1 message cannot fill.
  buf_dsc* d[] = {orig_unit, orig_module, dest_module, dest_unit, access_name, logmode,
                  user_data, auth_term,   auth_user,   auth_password, program_name};
  uint16_t* l[] = {orig_unit_len, orig_module_len, dest_module_len, dest_unit_len, access_name_len, logmode_len,
                   user_data_len, auth_term_len,   auth_user_len,   auth_password_len, program_name_len};
  bool ok = flags && process_id;
  for (int i = 0; i < 11; i++) ok = ok && !dsc_empty(d[i]) && l[i];
  if (!ok) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_PARAM), iosb);
  // gap_type is set when the link is accepted; any other value leaves no item layout to choose.
  if (cid->gap_type != 1 && cid->gap_type != 2) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_MESSAGE), iosb);
  gaiblk* blk = listen_request(cid, iosb, io_type, ACT_RECEIVE_CONNECT, name, callback_parameter, kItems, 0);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  void** it = blk->item_list;
  // The type and reserved bytes are stored in the block, not in locals, because parsing may happen
  // after this function has returned.
  it[0] = &blk->msgtype;
  it[1] = &blk->reserved;
  if (cid->gap_type == 1) {
    // This field has no counterpart among the caller's parameters, so it is kept in the connect id
    // and its length goes to a scratch word.
    gai__free_descriptor(&cid->cos);
    if (!gai__alloc_descriptor(&cid->cos, 8)) {
      gai__free_gaiblk(blk);
      return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
    }
    void* items[] = {flags, process_id, d[0], l[0], d[1], l[1], d[2], l[2], d[3], l[3], d[4], l[4], d[5], l[5],
                     &cid->cos, &blk->scratch_len[0], d[6], l[6], d[7], l[7], d[8], l[8], d[9], l[9], d[10], l[10]};
    std::memcpy(it + 2, items, sizeof items);
  } else {
    *process_id = 0;
    *orig_unit_len = *orig_module_len = *program_name_len = 0;
    // V2.1 fields without a parameter of their own are parsed into buffers inside the block. The
    // first number of each descriptor is the room the parser has, and the block owns the storage,
    // so nothing is freed separately.
    blk->req_id = buf_dsc{8, 0, blk->req_id_buffer};
    blk->req_password = buf_dsc{8, 0, blk->req_password_buffer};
    blk->puname = buf_dsc{16, 0, blk->puname_buffer};
    // Added to the two entries above, the first 21 of these make up the 23 the parser sees. The
    // last three, the destination module, its length and the flags, are filled by
    // gai__complete_gai_rcv_conn instead.
    void* items[] = {d[4], l[4], &blk->puname, &blk->scratch_len[0], d[3], l[3], d[5], l[5], &blk->req_id,
                     &blk->scratch_len[1], &blk->req_password, &blk->scratch_len[2], &blk->slu_addr, d[6], l[6],
                     d[7], l[7], d[8], l[8], d[9], l[9], d[2], l[2], flags};
    std::memcpy(it + 2, items, sizeof items);
  }
  return gai__trace_exit(name, receive_message(blk), iosb);
}

// Waits for the suggested BIND. All six outputs are required, and they are written at completion,
// so they must outlive a pending request.
uint32_t GAI_RECEIVE_SUGGESTED_BIND(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, buf_dsc* gap_req_bind,
                                    uint16_t* gap_req_bind_len, buf_dsc* dev_char, uint16_t* dev_char_len,
                                    buf_dsc* crypt_key, uint16_t* crypt_key_len, void* callback_parameter) {
  const char* name = "GAI_RECEIVE_SUGGESTED_BIND";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Connect ID = %p\n  IO Type = %d\n  Callback Param = %p", (void*)cid, io_type,
             callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_RECEIVE_SUGGESTED_BIND);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (dsc_empty(gap_req_bind) || !gap_req_bind_len || dsc_empty(dev_char) || !dev_char_len || dsc_empty(crypt_key) ||
      !crypt_key_len)
    return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_PARAM), iosb);
  gaiblk* blk = listen_request(cid, iosb, io_type, ACT_RECEIVE_SUGGESTED_BIND, name, callback_parameter, kItems, 0);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  void* items[] = {&blk->msgtype, &blk->reserved, gap_req_bind, gap_req_bind_len, dev_char, dev_char_len,
                   crypt_key, crypt_key_len};
  std::memcpy(blk->item_list, items, sizeof items);
  return gai__trace_exit(name, receive_message(blk), iosb);
}

// Sends the BIND from the caller's buffer without copying it. The GAP header is written over the
// start of that buffer, so the caller has to leave room in front of the data; anything shorter
// than 7 bytes is refused.
uint32_t GAI_SEND_BIND(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint16_t sequence_number,
                       buf_dsc* gap_buffer, uint32_t read_buffer_size, void* callback_parameter) {
  const char* name = "GAI_SEND_BIND";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS, "  Connect ID = %p\n  IO Type = %d\n  Seq Number = %04X\n  GAP Buffer Size = %h bytes\n  Read Buffer Size = %d bytes\n  Callback Param = %p",
             (void*)cid, io_type, uint32_t(sequence_number), gap_buffer ? int(gap_buffer->len) : 0, read_buffer_size,
             callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_SEND_BIND);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  if (dsc_empty(gap_buffer) || gap_buffer->len < 7) return gai__trace_exit(name, gai__fail(iosb, GAI_S_BAD_BUFFER), iosb);
  // The read size can only grow: with 2048 in force, a request for 4096 raises it and one for 1024
  // changes nothing.
  if (read_buffer_size > cid->read_buffer_size) {
    cid->read_buffer_size = read_buffer_size;
    st = gci_change_read_size(cid->gci_connect_id, read_buffer_size);
    if (!gai_success(st)) return gai__trace_exit(name, st, iosb);
  }
  gaiblk* blk = listen_request(cid, iosb, io_type, ACT_SEND_BIND, name, callback_parameter, 6, 0);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  // Only the low 8 bits of the receive count fit in the header, so a count of 300 is sent as 44.
  gai__fill_gap_header(gap_buffer->pointer, GAP_BIND_DATA, uint8_t(cid->receive_count), sequence_number);
  return gai__trace_exit(name, send_message(blk, gap_buffer), iosb);
}

// Answers a received CONNECT. The message is built for either version, but only 3.0 puts it on the
// link.
uint32_t GAI_SEND_CONNECT_RESPONSE(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, uint32_t rsp_flags,
                                   uint32_t process_id, buf_dsc* dest_module, buf_dsc* dest_unit, buf_dsc* logmode,
                                   buf_dsc* auth_password, void* callback_parameter) {
  const char* name = "GAI_SEND_CONNECT_RESPONSE";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS,
             "  Connect ID = %p\n  IO Type = %d\n  Connect RSP Flags = %08X\n  Process ID = %08X\n  Dest Module = '%S'\n"
             "  Dest Unit = '%S'\n  Logmode = '%S'\n  Auth Password = '%S'\n  Callback Param = %p",
             (void*)cid, io_type, rsp_flags, process_id, dest_module ? int(dest_module->len) : 0,
             dest_module ? (void*)dest_module->pointer : nullptr, dest_unit ? int(dest_unit->len) : 0,
             dest_unit ? (void*)dest_unit->pointer : nullptr, logmode ? int(logmode->len) : 0,
             logmode ? (void*)logmode->pointer : nullptr, 8, "********", callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_SEND_CONNECT_RESPONSE);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  gaiblk* blk = listen_request(cid, iosb, io_type, ACT_SEND_CONNECT_RESPONSE, name, callback_parameter, kItems, 0);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  // Only bit 0 of the caller's flags is used, for the connect id and for the message: 7 becomes 1.
  cid->rsp_flags = uint16_t(rsp_flags & 1);
  uint8_t type = GAP_CONNECT_RESP, reserved = 0;
  uint32_t sent_flags = rsp_flags & 1;
  buf_dsc empty{};
  // Several entries point to local variables, so the message must be built before this function
  // returns. The three entries for the empty descriptor hold places for fields this call does not
  // offer.
  void* items[] = {&type, &reserved, &sent_flags, &process_id, dest_module, dest_unit, logmode, &empty, &empty,
                   auth_password, &empty};
  std::memcpy(blk->item_list, items, sizeof items);
  // The buffer of the previous message is released here and not after its send, since a pending
  // send may still be using it.
  gai__free_descriptor(&cid->snd_data);
  st = gai__create_gap_message(cid, GAP_CONNECT_RESP, &cid->snd_data, blk->item_list, 11, iosb);
  if (st != GAI_S_NORMAL) {
    gai__free_gaiblk(blk);
    return gai__trace_exit(name, st, iosb);
  }
  if (cid->gap_type != 1) {
    // V2.1 has no connect response message: nothing is sent.
    iosb->iosb1 = GAI_S_NORMAL;
    // No GCI call will fill the iosb on this path, so it is set by hand. The same completion code
    // 10 as in send_message is then passed, which lets the request end like a real send.
    iosb->iosb2 = 0;
    blk->opt_data = &cid->snd_data;
    return gai__trace_exit(name, gai__completion_code(blk, 10, cid->gci_connect_id), iosb);
  }
  return gai__trace_exit(name, send_message(blk, &cid->snd_data), iosb);
}

// Builds the message that proposes a BIND in cid->snd_data and sends it. The type and reserved
// bytes are locals, which is enough because the message is complete before the send starts. If
// building fails, the block is freed here, as no request has been started that would need it.
uint32_t GAI_SEND_SUGGESTED_BIND(gap_connect_id* cid, iosb_def* iosb, uint32_t io_type, buf_dsc* gap_req_bind,
                                 buf_dsc* dev_char, buf_dsc* crypt_key, void* callback_parameter) {
  const char* name = "GAI_SEND_SUGGESTED_BIND";
  gai__trace_entry(name);
  gai__trace(TR_PARAMS,
             "  Connect ID = %p\n  IO Type = %d\n  Req Bind len = %h bytes, pointer = %p\n  Dev Char = '%S'\n"
             "  Crypt Key = '%S'\n  Callback Param = %p",
             (void*)cid, io_type, gap_req_bind ? int(gap_req_bind->len) : 0,
             gap_req_bind ? (void*)gap_req_bind->pointer : nullptr, dev_char ? int(dev_char->len) : 0,
             dev_char ? (void*)dev_char->pointer : nullptr, 8, "********", callback_parameter);
  uint32_t st = gai__check_common_params(cid, io_type, iosb, ACT_SEND_SUGGESTED_BIND);
  if (st != GAI_S_NORMAL) return gai__trace_exit(name, st, iosb);
  gaiblk* blk = listen_request(cid, iosb, io_type, ACT_SEND_SUGGESTED_BIND, name, callback_parameter, 6, 0);
  if (!blk) return gai__trace_exit(name, GAI_S_NO_MEMORY, nullptr);
  uint8_t type = GAP_REQ_BIND, reserved = 0;
  void* items[] = {&type, &reserved, gap_req_bind, dev_char, crypt_key};
  std::memcpy(blk->item_list, items, sizeof items);
  gai__free_descriptor(&cid->snd_data);
  st = gai__create_gap_message(cid, GAP_REQ_BIND, &cid->snd_data, blk->item_list, 5, iosb);
  if (st != GAI_S_NORMAL) {
    gai__free_gaiblk(blk);
    return gai__trace_exit(name, st, iosb);
  }
  return gai__trace_exit(name, send_message(blk, &cid->snd_data), iosb);
}
