// GATEACC: the gateway access library's GAI calls, through which a program reaches a DEC SNA
// gateway over DECnet: open a connection, make the link and learn the GAP version, ask for a
// session, exchange BIND, data and UNBIND, close. Every call returns a condition value (odd =
// success); the calls with an I/O status block write the same value into its first word.
#pragma once
#include "gcicmn/src/gci_types.h"

// Declares both ends of a gateway connection around identifiers whose layout stays hidden from the
// caller. The calling side gets a gap_connect_id from GAI_OPEN, links with GAI_CREATE and trades
// the connect request and its response; the listening side works from a gap_enable_id and meets
// the link in GAI_ACCEPT. Receive, data and disconnect calls take the connect identifier alone, so
// they serve either side. Calls that can complete later take an I/O status block, an io_type and a
// callback parameter.
struct gap_connect_id;

// The caller's event routine: code 0 link lost, 1 ABORT received, 2 UNBIND DATA received.
typedef uint32_t (*gai_event_routine)(void* parameter, uint16_t event_code, uint32_t status, uint32_t sense);

// Connect flags of GAI_SEND_CONNECT.
enum : uint32_t {
  // Each flag is a bit of its own, so they combine by OR: GAI_FLAG_TYPE with GAI_FLAG_INIT is
  // 0x09.
  GAI_FLAG_TYPE = 0x01,   // role: set = the side that sends BIND
  GAI_FLAG_SBIND = 0x02,
  GAI_FLAG_USS = 0x04,
  GAI_FLAG_INIT = 0x08,   // V2.1: CONNECT V2.1 (the client starts the session), else LISTEN V2.1
  GAI_FLAG_QUEUE = 0x10,
};

// The identifier goes in by address so that the call can store a new one. The event routine and
// its parameter are given here, once for the connection, and not with each request.
uint32_t GAI_OPEN(gap_connect_id** gap_connect_id, uint32_t transport, uint32_t receive_count,
                  uint32_t user_header_size, gai_event_routine event_callback_routine,
                  void* event_callback_parameter);
// A DECnet object can be named or numbered, which is why both a descriptor and object_type are
// passed. The two version pointers receive the protocol version as separate numbers.
uint32_t GAI_CREATE(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* node, buf_dsc* object,
                    uint32_t object_type, uint32_t* gap_version_major, uint32_t* gap_version_minor, void* p1, void* p2,
                    void* p3, void* callback_parameter);
// Its text arguments travel as descriptors, with no separate lengths; the listening side gets them
// through GAI_RECEIVE_CONNECT.
uint32_t GAI_SEND_CONNECT(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type, uint32_t flags,
                          uint32_t process_id, buf_dsc* orig_unit, buf_dsc* orig_module, buf_dsc* dest_module,
                          buf_dsc* dest_unit, buf_dsc* access_name, buf_dsc* logmode, buf_dsc* user_data,
                          buf_dsc* auth_term, buf_dsc* auth_user, buf_dsc* auth_password, void* callback_parameter);
// Each returned text has a buffer descriptor and a pointer for its actual length, since the text
// may be shorter than the buffer.
uint32_t GAI_RECEIVE_CONNECT_RESPONSE(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type,
                                      uint32_t* rsp_flags, uint32_t* process_id, buf_dsc* dest_module,
                                      uint16_t* dest_module_len, buf_dsc* dest_unit, uint16_t* dest_unit_len,
                                      buf_dsc* logmode, uint16_t* logmode_len, buf_dsc* auth_term,
                                      uint16_t* auth_term_len, buf_dsc* auth_user, uint16_t* auth_user_len,
                                      buf_dsc* auth_password, uint16_t* auth_password_len, buf_dsc* progname,
                                      uint16_t* progname_len, void* callback_parameter);
// One call receives the different kinds of message: message_type has to be looked at first, as
// index_reason is a single byte shared by two meanings.
uint32_t GAI_RECEIVE(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type, uint32_t timeout,
                     uint8_t* message_type, uint8_t* index_reason, uint16_t* sequence_number, buf_dsc* gap_buffer,
                     void* callback_parameter);
// Takes the bare buffer address and not a descriptor. With no status block, the return value is
// the only result.
uint32_t GAI_FREE_BUFFER(gap_connect_id* gap_connect_id, void* buffer);
uint32_t GAI_SEND_DATA(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type, uint8_t data_type,
                       uint8_t session_index, uint16_t sequence_number, buf_dsc* gap_buffer, void* callback_parameter);
// Like GAI_SEND_BIND it carries a read_buffer_size, so either side states its size while the BIND
// is exchanged.
uint32_t GAI_SEND_BIND_RESPONSE(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type,
                                uint8_t response_type, uint16_t sequence_number, buf_dsc* gap_buffer,
                                uint32_t read_buffer_size, void* callback_parameter);
uint32_t GAI_SEND_DISCONNECT(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type,
                             uint8_t disconnect_type, uint16_t sequence_number, buf_dsc* gap_buffer,
                             void* callback_parameter);
// Shaped like GAI_SEND_DISCONNECT, with ok_type in the place of the disconnect type.
uint32_t GAI_SEND_DISCONNECT_OK(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type, uint8_t ok_type,
                                uint16_t sequence_number, buf_dsc* gap_buffer, void* callback_parameter);
// Takes the address of the identifier, as GAI_OPEN does, so the call can change the caller's
// pointer as well.
uint32_t GAI_CLOSE(gap_connect_id** gap_connect_id, iosb_def* iosb, uint32_t io_type, uint32_t sense_code,
                   void* callback_parameter);
// The identifier is untyped, so ident_type must match what ident really points to.
uint32_t GAI_RETURN_IO_PORT(void* ident, uint32_t ident_type, uint32_t* io_port);
uint32_t GAI_CANCEL_RECEIVE(gap_connect_id* gap_connect_id);
// Applies to a transport and not to one connection, as no identifier is passed.
uint32_t GAI_SUPPLY_CALLBACK(void* callback_routine, uint32_t transport);

// ---- The listening side ----
struct gap_enable_id;
// Creates the listening identifier through the first argument; GAI_UNDECLARE takes it back by
// address.
uint32_t GAI_DECLARE(gap_enable_id** gap_enable_id, iosb_def* iosb, uint32_t io_type, uint32_t transport,
                     buf_dsc* object, uint32_t object_type, void* p1, void* p2, void* p3, void* callback_parameter);
uint32_t GAI_UNDECLARE(gap_enable_id** gap_enable_id, iosb_def* iosb, uint32_t io_type, void* callback_parameter);
// The connect identifier is passed by plain pointer, so this call cannot create one: it has to
// come from GAI_OPEN first.
uint32_t GAI_ACCEPT(gap_enable_id* gap_enable_id, gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type,
                    buf_dsc* object, uint16_t* object_len, uint32_t* gap_version_major, uint32_t* gap_version_minor,
                    void* p1, void* p2, void* p3, void* callback_parameter);
// The receiving counterpart of GAI_SEND_CONNECT, with a length pointer beside each text buffer and
// an added program name.
uint32_t GAI_RECEIVE_CONNECT(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type, uint32_t* flags,
                             uint32_t* process_id, buf_dsc* orig_unit, uint16_t* orig_unit_len, buf_dsc* orig_module,
                             uint16_t* orig_module_len, buf_dsc* dest_module, uint16_t* dest_module_len,
                             buf_dsc* dest_unit, uint16_t* dest_unit_len, buf_dsc* access_name,
                             uint16_t* access_name_len, buf_dsc* logmode, uint16_t* logmode_len, buf_dsc* user_data,
                             uint16_t* user_data_len, buf_dsc* auth_term, uint16_t* auth_term_len, buf_dsc* auth_user,
                             uint16_t* auth_user_len, buf_dsc* auth_password, uint16_t* auth_password_len,
                             buf_dsc* program_name, uint16_t* program_name_len, void* callback_parameter);
// Returns three separate items, each with its own length; GAI_SEND_SUGGESTED_BIND passes the same
// three in the other direction.
uint32_t GAI_RECEIVE_SUGGESTED_BIND(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type,
                                    buf_dsc* gap_req_bind, uint16_t* gap_req_bind_len, buf_dsc* dev_char,
                                    uint16_t* dev_char_len, buf_dsc* crypt_key, uint16_t* crypt_key_len,
                                    void* callback_parameter);
uint32_t GAI_SEND_BIND(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type, uint16_t sequence_number,
                       buf_dsc* gap_buffer, uint32_t read_buffer_size, void* callback_parameter);
// Sends a subset of what GAI_RECEIVE_CONNECT_RESPONSE can return: no terminal, user or program
// name.
uint32_t GAI_SEND_CONNECT_RESPONSE(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type,
                                   uint32_t rsp_flags, uint32_t process_id, buf_dsc* dest_module, buf_dsc* dest_unit,
                                   buf_dsc* logmode, buf_dsc* auth_password, void* callback_parameter);
uint32_t GAI_SEND_SUGGESTED_BIND(gap_connect_id* gap_connect_id, iosb_def* iosb, uint32_t io_type,
                                 buf_dsc* gap_req_bind, buf_dsc* dev_char, buf_dsc* crypt_key,
                                 void* callback_parameter);

// The supported protocol versions as version payloads (empty before the first GAI_OPEN).
buf_dsc* GAI__RETURN_HIGH_GAP();
// The lower end of the version range, returned as a descriptor like the upper end.
buf_dsc* GAI__RETURN_LOW_GAP();
