// The GAI layer's own records and routines, shared by its files; nothing outside includes this.
#pragma once
#include <bit>
#include <cstdarg>

#include "gai/src/gai.h"
#include "gcicmn/src/gci.h"
#include "snalog/src/gapfields.h"

static_assert(std::endian::native == std::endian::little, "GAP integers are copied as little-endian values");

// Block types of the typed memory blocks.
enum : int16_t { MEM_MEMORY = 0, MEM_GAIBLK = 1, MEM_CONNECT_ID = 2, MEM_DESCRIPTOR = 3, MEM_ENABLE_ID = 4 };

// API actions.
enum : uint8_t {
  ACT_CLOSE = 1, ACT_CREATE = 2, ACT_RECEIVE = 3, ACT_SEND_BIND_RESPONSE = 4, ACT_SEND_CONNECT = 5,
  ACT_RECEIVE_CONNECT_RESPONSE = 6, ACT_SEND_DATA = 7, ACT_SEND_DISCONNECT = 8, ACT_SEND_DISCONNECT_OK = 9,
  ACT_ACCEPT = 10, ACT_DECLARE = 11, ACT_RECEIVE_CONNECT = 12, ACT_RECEIVE_SUGGESTED_BIND = 13, ACT_SEND_BIND = 14,
  ACT_SEND_CONNECT_RESPONSE = 15, ACT_SEND_SUGGESTED_BIND = 16, ACT_UNDECLARE = 17,
};

// Connection states.
enum : uint32_t {
  ST_UNKNOWN = 0, ST_NO_PORT = 1, ST_LINK_PENDING = 2, ST_LINK_ESTABLISHED = 3, ST_CONNECT_PENDING = 4,
  ST_CONNECT_RECEIVED = 5, ST_CONNECTED = 6, ST_REQ_BIND_PENDING = 7, ST_REQ_BIND_RECEIVED = 8, ST_BIND_PENDING = 9,
  ST_BIND_RECEIVED = 10, ST_RUNNING = 11, ST_UNBIND_PENDING = 12, ST_UNBIND_RECEIVED = 13, ST_UNBOUND = 14,
  ST_DISCONNECT_RECEIVED = 15, ST_ABORTING = 16, ST_ABORTED = 17, ST_COUNT = 18,
};

// Trace categories of component 0.
enum : uint32_t { TR_CALLS = 1, TR_MEMORY = 2, TR_PARAMS = 4, TR_STATES = 8 };

struct gap_connect_id {
  buf_dsc cos;
  buf_dsc object;
  buf_dsc snd_data;
  buf_dsc rcv_data;
  buf_dsc* gap_version;
  gci_handle* gci_connect_id;
  void* event_callback_parameter;
  gai_event_routine event_callback_routine;
  uint32_t abort_status;
  uint32_t state;
  uint32_t io_port;
  uint32_t gap_major_version;
  uint32_t gap_minor_version;
  uint32_t receive_count;
  uint32_t read_buffer_size;
  uint32_t user_header_size;
  uint32_t transport;
  uint32_t gci_type;
  uint16_t rcv_data_len;
  uint16_t flags;
  uint16_t rsp_flags;
  uint8_t module_type;
  uint8_t gap_type;  // 0 none, 1 V3.0, 2 V2.1
  uint8_t connect_type;
  uint8_t bind_rsp_type;
  uint8_t send_flush_count;
  uint8_t event_callback_in_progress;
};

struct gap_enable_id {
  int16_t io_port;
  gci_handle* gci_enable_id;
};

constexpr int kItems = 30;

struct gaiblk {
  buf_dsc req_id;
  buf_dsc req_password;
  buf_dsc puname;
  buf_dsc* opt_data;
  const char* verb_name;
  void* ident;
  void* callback_param;
  iosb_def* users_iosb;
  uint32_t ident_type;
  uint32_t io_type;
  uint32_t msgtype;
  uint32_t reserved;
  uint32_t slu_addr;
  uint32_t timeout;
  uint8_t what_completed;
  uint8_t gci_completed;
  uint8_t skip_users_callback;
  uint8_t evt_pending;
  uint8_t nested_levels;
  uint8_t rh[3];
  uint8_t req_id_buffer[8];
  uint8_t req_password_buffer[8];
  uint8_t puname_buffer[16];
  int item_count;
  void* item_list[kItems];
  // Set by the receive completion when a FLUSH BUFFER was swallowed and the caller's receive
  // must be made again.
  uint8_t receive_again;
  uint16_t scratch_len[4];  // lengths of fields the caller does not see
};

// ---- Constant data and blocks (gai_mem.cpp) ----
extern buf_dsc high_gap_ver;
extern buf_dsc low_gap_ver;
extern buf_dsc gai_default_object;
extern const char* const gap_state_names[ST_COUNT];
void gai__init_global();
void gai__register_trace();
void gai__unregister_trace();
void* alloc_buffer(uint32_t size, int16_t type);
bool gai__verify_buffer(const void* buffer, int16_t type);
void* free_buffer(void* buffer, int16_t type);
gaiblk* gai__alloc_gaiblk(int items);
void gai__free_gaiblk(gaiblk* blk);
uint8_t* gai__alloc_descriptor(buf_dsc* dsc, uint32_t length);
uint8_t* gai__free_descriptor(buf_dsc* dsc);
gap_connect_id* gai__alloc_gap_connect_id();
void gai__free_gap_connect_id(gap_connect_id* id);
uint32_t gai__check_common_params(gap_connect_id* id, uint32_t io_type, iosb_def* iosb, uint8_t action);
uint32_t gai__verify_object_type(uint32_t* object_type);
uint32_t gai__fail(iosb_def* iosb, uint32_t status);  // iosb1 = status, iosb2 = 0
void gai__replace_failure(iosb_def* iosb, uint32_t status);  // keeps an earlier failure in iosb2
size_t new_trim(buf_dsc* dsc);

// Traces of component 0.
bool gai__tracing(uint32_t category);
void gai__trace(uint32_t category, const char* format, ...);
void gai__trace_entry(const char* name);
uint32_t gai__trace_exit(const char* name, uint32_t status, const iosb_def* iosb);
void gai__trace_gapmsg(int direction, uint8_t type, const buf_dsc* message);

// ---- GAP messages (gai_msg.cpp) ----
uint32_t gai__create_gap_message(gap_connect_id* id, uint32_t message_type, buf_dsc* message_dsc, void** item_list,
                                 int item_count, iosb_def* iosb);
// Whether a received message holds every field of its type's list (nothing read beyond its end).
bool gai__gap_message_complete(const uint8_t* message, size_t length);
uint32_t gai__remove_gap_message(uint32_t message_type, const buf_dsc* message_dsc, void** item_list,
                                 int item_count, iosb_def* iosb);
uint8_t* gai__fill_gap_header(uint8_t* gap_ptr, uint8_t msgtype, uint8_t second_byte, uint16_t seq_number);

// ---- State machine (gai_fsm.cpp) ----
uint32_t gai__is_action_valid(const gap_connect_id* id, uint8_t action);
uint32_t gai__check_and_set_state(gap_connect_id* id, const buf_dsc* message_dsc, int direction, iosb_def* iosb);
void gai__trace_state(const void* id, uint32_t old_state, uint32_t new_state);
void gai__set_state(gap_connect_id* id, uint32_t state);
uint32_t gai__validate_gap_version(buf_dsc* gap_buffer_dsc, uint32_t max_gap_buffer_len);
uint32_t gai__change_version_to_abort(buf_dsc* gap_buffer, uint8_t type, uint32_t max_data);
uint8_t gai__receive_fsm(uint8_t role, uint8_t type, uint32_t state);

// ---- Client calls (gai_calls.cpp) ----
uint32_t gai__create_puname_and_slu_addr(gaiblk* blk, const buf_dsc* dest_module, iosb_def* iosb);

// ---- Listener calls and their completions (gai_listen.cpp) ----
void gai__complete_gci_enable_rec(gaiblk* blk);
void gai__complete_gci_disable_rec(gaiblk* blk);
void gai__complete_gci_receive_conn(gaiblk* blk);
void gai__complete_gai_rcv_conn(gaiblk* blk);
void gai__complete_rcv_sug_bind(gaiblk* blk);
gap_enable_id* gai__alloc_gap_enable_id();
void gai__free_gap_enable_id(gap_enable_id* id);

// ---- Completions and events (gai_complete.cpp) ----
uint32_t gai__completion_code(void* callback_parameter, uint8_t what_completed, void* gap_id);
uint32_t gai__event_callback_routine(void* callback_parameter, uint8_t event_code, buf_dsc* event_data);
uint32_t gai__remap_gap_abort_code(uint32_t* abort_reason);
uint32_t gai__send_flush_buffer(gaiblk* blk);
// After a GCI operation: the status in the request's IOSB (a refused GCI check writes none).
void gai__note_gci_status(gaiblk* blk, uint32_t status);
