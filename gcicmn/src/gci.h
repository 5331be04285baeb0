// GCI, the connection layer of the gateway access library: thirteen operations dispatched to
// the transport named by the handle (or by the transport argument of open and enable). Each
// operation checks its arguments, traces as component 24 and returns the transport's status.
// A check that fails returns at once and leaves the caller's I/O status block untouched.
#pragma once
#include "gcicmn/src/gci_types.h"

uint32_t gci_open(gci_handle** connect_id, uint32_t transport, uint32_t read_buf_size, uint32_t receive_count,
                  uint32_t user_header_size, gci_completion_routine callback, gci_event_routine event,
                  void* event_parameter);
uint32_t gci_cancel_receive(gci_handle* connect_id);
uint32_t gci_change_read_size(gci_handle* connect_id, uint32_t read_buf_size);
uint32_t gci_disable_receive_connect(gci_handle** enable_id, iosb_def* iosb, uint32_t io_type,
                                     void* callback_parameter);
uint32_t gci_enable_receive_connect(gci_handle** enable_id, iosb_def* iosb, uint32_t io_type, uint32_t transport,
                                    buf_dsc* object, uint32_t object_type, gci_optdata_routine optdata,
                                    gci_completion_routine callback, void* p1, void* p2, void* p3,
                                    void* callback_parameter);
uint32_t gci_free_buffer(gci_handle* connect_id, void* buffer);
uint32_t gci_receive_connect(gci_handle* enable_id, iosb_def* iosb, uint32_t io_type, gci_handle* connect_id,
                             buf_dsc* object, uint16_t* object_len, buf_dsc* rcv_opt_data, uint16_t* rcv_opt_len,
                             gci_optdata_routine optdata, void* p1, void* p2, void* p3, void* callback_parameter);
uint32_t gci_receive_data(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, uint32_t timer,
                          buf_dsc* rcv_data, void* callback_parameter);
uint32_t gci_return_io_port(void* ident, uint32_t ident_type, uint32_t* io_port);
uint32_t gci_send_connect(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* node, buf_dsc* object,
                          uint32_t object_type, buf_dsc* send_opt_data, buf_dsc* rcv_opt_data, uint16_t* rcv_opt_len,
                          void* p1, void* p2, void* p3, void* callback_parameter);
uint32_t gci_send_data(gci_handle* connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* snd_data,
                       void* callback_parameter);
uint32_t gci_close(gci_handle** connect_id, iosb_def* iosb, uint32_t io_type, buf_dsc* snd_opt_data,
                   void* callback_parameter);
uint32_t gci_disconnect(gci_handle* connect_id);

// Tests: puts a transport into a row of the table (after the table was filled).
void gci__set_transport(uint32_t row, const gci_transport* transport);
