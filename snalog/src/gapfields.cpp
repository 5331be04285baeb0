/*
 * Describes the layout of each GAP message as data, so that builder, parser and log decoder walk
 * one list instead of holding a copy of the layout each. A reader picks a list from gap_msg_fields
 * by message type and goes through it from the top until GAP_FLD_END, moving forward in the
 * message by the size of each field. The order of entries is therefore the order of bytes in the
 * message, and moving one changes what is read for the fields after it. The labels double as
 * format strings for the log, and gap_field_is_secret recognises values to be masked by those same
 * labels.
 */
#include "snalog/src/gapfields.h"

#include <cstring>

namespace {

// Shared entries for the one-byte items and the list end. Their condition value is 0, so they have
// none to report when missing or too long.
#define F_TYPE {GAP_FLD_INT, 1, "Type:      %d", 0}
#define F_RES {GAP_FLD_INT, 1, "Reserved:  %02X", 0}
#define F_END {GAP_FLD_END, 0, nullptr, 0}

// Counted names have no fixed offset. After the type and reserved bytes the account name's length
// is at offset 2; if it is 5, the text fills 3 to 7 and the PU name's length is at 8.
const gap_msg_field connect_v21[] = {
    F_TYPE,
    F_RES,
    {GAP_FLD_ASCIC, 16, "Acc Name:  '%S'", 0x02038022},
    {GAP_FLD_ASCIC, 16, "PU Name:   '%S'", 0x0203805A},
    {GAP_FLD_ASCIC, 8, "PLU Name:  '%S'", 0x0203E7EA},
    {GAP_FLD_ASCIC, 8, "Mode Name: '%S'", 0x0203F022},
    {GAP_FLD_ASCIC, 8, "Req Id:    '%S'", 0x0203EE52},
    {GAP_FLD_ASCIC, 8, "Req Pwd:   '%S'", 0x0203EE5A},
    {GAP_FLD_INT, 1, "SLU Addr:  %02X", 0x0203EE62},
    {GAP_FLD_COUNTED, 128, "User data:", 0x02038062},
    {GAP_FLD_ASCIC, 32, "Auth Term: '%S'", 0x0203EE72},
    {GAP_FLD_ASCIC, 32, "Auth User: '%S'", 0x020380E2},
    {GAP_FLD_ASCIC, 32, "Auth Pwd:  '%S'", 0x020380A2},
    F_END,
};

const gap_msg_field listen_v21[] = {
    F_TYPE,
    F_RES,
    {GAP_FLD_ASCIC, 16, "Acc Name:  '%S'", 0x02038022},
    {GAP_FLD_ASCIC, 16, "PU Name:   '%S'", 0x0203805A},
    {GAP_FLD_INT, 1, "SLU Addr:  %02X", 0x0203EE62},
    {GAP_FLD_ASCIC, 32, "Auth Term: '%S'", 0x0203EE72},
    {GAP_FLD_ASCIC, 32, "Auth User: '%S'", 0x020380E2},
    {GAP_FLD_ASCIC, 32, "Auth Pwd:  '%S'", 0x020380A2},
    F_END,
};

// The RU entry has length 0 because it takes the rest of the message, so it has to be the last one
// before the end. The RH must precede it: the log names the request code by the category found in
// the RH.
const gap_msg_field bind_data[] = {
    F_TYPE,
    {GAP_FLD_INT, 1, "FBC:       %d", 0},
    {GAP_FLD_INT, 2, "Seq Num:   %04X", 0x020380CA},
    {GAP_FLD_RH, 3, "RH: %06X %s", 0x020380BA},
    {GAP_FLD_RU, 0, "RU Data:   code = %s", 0},
    F_END,
};

const gap_msg_field normal_data[] = {
    F_TYPE,
    {GAP_FLD_INT, 1, "Sess Idx:  %02X", 0},
    {GAP_FLD_INT, 2, "Seq Num:   %04X", 0x020380CA},
    {GAP_FLD_RH, 3, "RH: %06X %s", 0x020380BA},
    {GAP_FLD_RU, 0, "RU Data:   code = %s", 0},
    F_END,
};

const gap_msg_field unbind_data[] = {
    F_TYPE,
    F_RES,
    {GAP_FLD_INT, 2, "Seq Num:   %04X", 0x020380CA},
    {GAP_FLD_RH, 3, "RH: %06X %s", 0x020380BA},
    {GAP_FLD_RU, 0, "RU Data:   code = %s", 0},
    F_END,
};

const gap_msg_field flush_buffer[] = {F_TYPE, F_RES, F_END};

const gap_msg_field listening_v21[] = {
    F_TYPE,
    F_RES,
    {GAP_FLD_ASCIC, 32, "Auth Term: '%S'", 0x0203EE72},
    {GAP_FLD_ASCIC, 32, "Auth User: '%S'", 0x020380E2},
    {GAP_FLD_ASCIC, 32, "Auth Pwd:  '%S'", 0x020380A2},
    F_END,
};

const gap_msg_field connect[] = {
    F_TYPE,
    F_RES,
    {GAP_FLD_INT, 4, "Flags:     %08X", 0x0203EE7A},
    {GAP_FLD_INT, 4, "Proc Id:   %08X", 0x0203E732},
    {GAP_FLD_ASCIC, 32, "Orig Unit: '%S'", 0x0203EE82},
    {GAP_FLD_ASCIC, 32, "Orig Mod:  '%S'", 0x0203EE8A},
    {GAP_FLD_ASCIC, 32, "Dest Mod:  '%S'", 0x0203EE9A},
    {GAP_FLD_ASCIC, 32, "Dest Unit: '%S'", 0x0203EE92},
    {GAP_FLD_ASCIC, 16, "Acc Name:  '%S'", 0x02038022},
    {GAP_FLD_ASCIC, 8, "Log Mode:  '%S'", 0x0203F022},
    {GAP_FLD_ASCIC, 8, "COS:       '%S'", 0x0203EEA2},
    {GAP_FLD_COUNTED, 255, "User data:", 0x02038062},
    {GAP_FLD_ASCIC, 255, "Auth Term: '%S'", 0x0203EE72},
    {GAP_FLD_ASCIC, 32, "Auth User: '%S'", 0x020380E2},
    {GAP_FLD_ASCIC, 32, "Auth Pwd:  '%S'", 0x020380A2},
    {GAP_FLD_ASCIC, 255, "Prog Name: '%S'", 0x0203EEAA},
    F_END,
};

const gap_msg_field connect_resp[] = {
    F_TYPE,
    F_RES,
    {GAP_FLD_INT, 4, "Flags:     %08X", 0x0203EE7A},
    {GAP_FLD_INT, 4, "Proc Id:   %08X", 0x0203E732},
    {GAP_FLD_ASCIC, 32, "Dest Mod:  '%S'", 0x0203EE9A},
    {GAP_FLD_ASCIC, 32, "Dest Unit: '%S'", 0x0203EE92},
    {GAP_FLD_ASCIC, 8, "Log Mode:  '%S'", 0x0203F022},
    {GAP_FLD_ASCIC, 255, "Auth Term: '%S'", 0x0203EE72},
    {GAP_FLD_ASCIC, 32, "Auth User: '%S'", 0x020380E2},
    {GAP_FLD_ASCIC, 32, "Auth Pwd:  '%S'", 0x020380A2},
    {GAP_FLD_ASCIC, 255, "Prog Name: '%S'", 0x0203EEAA},
    F_END,
};

const gap_msg_field req_disconnect[] = {
    F_TYPE,
    F_RES,
    {GAP_FLD_INT, 1, "Disc Type: %d", 0},
    F_END,
};

const gap_msg_field req_bind[] = {
    F_TYPE,
    F_RES,
    {GAP_FLD_COUNTED, 255, "Sugg Bind:", 0x02038062},
    {GAP_FLD_COUNTED, 32, "Dev Char:", 0x0203EEB2},
    {GAP_FLD_COUNTED, 16, "Crypt Key:", 0x0203EEBA},
    F_END,
};

const gap_msg_field version_data[] = {
    F_TYPE,
    F_TYPE,
    {GAP_FLD_INT, 1, "Major:     %d", 0},
    {GAP_FLD_INT, 1, "Minor:     %d", 0},
    {GAP_FLD_INT, 1, "Usrver:    %d", 0},
    F_END,
};

// The two multi-byte codes differ in byte order: the sense code is sent high byte first, the
// implementation code low byte first.
const gap_msg_field abort_msg[] = {
    F_TYPE,
    {GAP_FLD_INT, 1, "Abort Code: %02X", 0},
    {GAP_FLD_SWAPPED, 4, "Sense Code: %08X", 0},
    F_RES,
    {GAP_FLD_INT, 2, "Impl  Code: %04X", 0},
    F_END,
};

}  // namespace

// Types with the same layout share a list: 3 and 4 use bind_data, 5 and 9 normal_data, and 7, 8
// and 10 unbind_data. A change to a shared list changes all its types.
const gap_msg_field* const gap_msg_fields[GAP_TYPE_COUNT] = {
    nullptr,     connect_v21, listen_v21,   bind_data,     bind_data,      normal_data,
    flush_buffer, unbind_data, unbind_data, normal_data,   unbind_data,    listening_v21,
    connect,     connect_resp, req_disconnect, req_bind,   version_data,   abort_msg,
};

// Kept in the same order as gap_msg_fields, since one type number indexes both.
const char* const gap_msg_types[GAP_TYPE_COUNT] = {
    "Unknown",     "CONNECT V2.1",   "LISTEN V2.1",  "BIND DATA",      "BIND ACCEPT",
    "NORMAL DATA", "FLUSH BUFFER",   "UNBIND DATA",  "UNBIND OK",      "EXPEDITED DATA",
    "BIND REJECT", "LISTENING V2.1", "CONNECT",      "CONNECT RESP",   "REQ DISCONNECT",
    "REQ BIND",    "VERSION DATA",   "ABORT",
};

// Compares the whole label, spaces included, so rewording a password or key label in a list above
// must be matched here or its value is no longer masked. The end entry has a null label and gives
// false.
bool gap_field_is_secret(const gap_msg_field& f) {
  return f.fmt && (std::strcmp(f.fmt, "Req Pwd:   '%S'") == 0 || std::strcmp(f.fmt, "Auth Pwd:  '%S'") == 0 ||
                   std::strcmp(f.fmt, "Crypt Key:") == 0);
}
