// Records and condition values shared by every layer of the gateway access library: the GAI
// calls, the GCI connection layer and its transports.
#pragma once
#include <cstdint>

// Condition values: facility 0x0203 in the high word, odd = success.
enum : uint32_t {
  GAI_S_NORMAL = 0x02038009,
  GAI_S_PENDING = 0x0203ED69,
  GAI_S_VERSION_OK = 0x0203ED79,
  GAI_S_BAD_PARAM = 0x02038012,
  GAI_S_BAD_IO_TYPE = 0x02038032,
  GAI_S_NO_IOSB = 0x0203808A,
  GAI_S_NO_IDENT = 0x020380AA,
  GAI_S_NO_FIELD = 0x020380FA,
  GAI_S_FIELD_TOO_LONG = 0x0203811A,
  GAI_S_CONNECT_FAILED = 0x0203817A,
  GAI_S_LINK_LOST = 0x02038182,
  GAI_S_INVALID_ACTION = 0x0203818A,
  GAI_S_BAD_MESSAGE = 0x0203827C,
  GAI_S_UNKNOWN_BUFFER = 0x02038384,
  GAI_S_NOT_SUPPORTED = 0x020383FA,
  GAI_S_VERSION_REJECTED = 0x0203ED8A,
  GAI_S_ABORT_BUILT = 0x0203ED92,
  GAI_S_BAD_ID = 0x0203EDAA,
  GAI_S_BAD_ENABLE_ID = 0x0203EDB2,
  GAI_S_NO_OBJECT_BUFFER = 0x0203EDC2,
  GAI_S_BAD_IDENT_TYPE = 0x0203EDCA,
  GAI_S_BAD_NODE_ADDRESS = 0x0203EDE2,
  GAI_S_BAD_OBJECT = 0x0203EDEA,
  GAI_S_BAD_OBJECT_TYPE = 0x0203EDF2,
  GAI_S_NO_MEMORY = 0x0203EDFA,
  GAI_S_BAD_SESSION_INDEX = 0x0203EE12,
  GAI_S_BAD_BUFFER = 0x0203EE2A,
  GAI_S_UNEXPECTED_MESSAGE = 0x0203EE4A,
  GAI_S_BAD_RSP_TYPE = 0x0203EED2,
  GAI_S_BAD_DATA_TYPE = 0x0203EEDA,
  GAI_S_BAD_DISC_TYPE = 0x0203EEE2,
  GAI_S_BAD_OK_TYPE = 0x0203EEEA,
  GAI_S_ALREADY_CLOSING = 0x0203EF1A,
  GAI_S_CANT_CANCEL = 0x0203EF2A,
  GAI_S_UNSUPPORTED_TRANSPORT = 0x0203EF42,
  GAI_S_NO_ROUTINE = 0x0203EF4A,
  GAI_S_UNKNOWN_NODE = 0x0203EF52,
  GAI_S_ALREADY_CONNECTED = 0x0203EF5A,
  GAI_S_IN_CALLBACK = 0x0203EF62,
  GAI_S_ALREADY_DECLARED = 0x0203EF72,
  GAI_S_LINK_DROPPED = 0x0203EF7A,
};

struct buf_dsc {
  uint16_t len;
  uint16_t res;
  uint8_t* pointer;
};

struct iosb_def {
  uint32_t iosb1;  // the condition value
  uint32_t iosb2;  // the secondary status
};

inline bool gai_success(uint32_t status) { return (status & 1) != 0; }
inline bool dsc_empty(const buf_dsc* d) { return !d || d->len == 0 || !d->pointer; }

// A connect id or enable id of the connection layer: inside its transport's own block.
struct gci_handle {
  uint32_t transport;
  void* parent;
};

// Runs a request's completion after an operation (operation number = what_completed).
typedef uint32_t (*gci_completion_routine)(void* callback_parameter, uint8_t what_completed, void* gap_id);
// Called by a transport when it finds a link lost (event 0, data = disconnect data).
typedef uint32_t (*gci_event_routine)(void* callback_parameter, uint8_t event_code, buf_dsc* event_data);
// Examines (and may rewrite) the connect data of an incoming link.
typedef uint32_t (*gci_optdata_routine)(buf_dsc* data, uint32_t max_len);

// One transport's routines, in the order of the operation numbers 0 to 12.
struct gci_transport {
  uint32_t (*open)(gci_handle** connect_id, uint32_t transport, uint32_t read_buf_size, uint32_t receive_count,
                   uint32_t user_header_size, gci_completion_routine callback, gci_event_routine event,
                   void* event_parameter);
  uint32_t (*cancel_receive)(gci_handle* connect_id);
  uint32_t (*change_read_size)(gci_handle* connect_id, uint32_t read_buf_size);
  uint32_t (*disable_receive_connect)(gci_handle** enable_id, iosb_def* iosb, uint32_t io_type,
                                      void* callback_parameter);
  uint32_t (*enable_receive_connect)(gci_handle** enable_id, iosb_def* iosb, uint32_t io_type, uint32_t transport,
                                     buf_dsc* object, uint32_t object_type, gci_optdata_routine optdata,
                                     gci_completion_routine callback, void* p1, void* p2, void* p3,
                                     void* callback_parameter);
  uint32_t (*free_buffer)(gci_handle* connect_id, void* buffer);
  uint32_t (*receive_connect)(gci_handle* enable_id, iosb_def* iosb, uint32_t io_type, gci_handle* connect_id,
                              buf_dsc* object, uint16_t* object_len, buf_dsc* rcv_opt_data, uint16_t* rcv_opt_len,
                              gci_optdata_routine optdata, void* p1, void* p2, void* p3, void* callback_parameter);
  uint32_t (*receive_data)(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, uint32_t timer,
                           buf_dsc* rcv_data, void* callback_parameter);
  uint32_t (*return_io_port)(void* ident, uint32_t ident_type, uint32_t* io_port);
  uint32_t (*send_connect)(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* node, buf_dsc* object,
                           uint32_t object_type, buf_dsc* send_opt_data, buf_dsc* rcv_opt_data,
                           uint16_t* rcv_opt_len, void* p1, void* p2, void* p3, void* callback_parameter);
  uint32_t (*send_data)(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* snd_data,
                        void* callback_parameter);
  uint32_t (*close)(gci_handle** connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* snd_opt_data,
                    void* callback_parameter);
  uint32_t (*disconnect)(gci_handle* connect_id);
};

#define GCI_TRANSPORTS 6
#define GCI_COMPONENT 24
