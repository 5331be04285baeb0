// Engine-wide state, the critical-section guard and machine_check.
#include <csetjmp>
#include <cstdlib>

#include "engine/frame/frame.h"
#include "engine/frame/ns.h"

// Holds the engine-wide state with its start values, the entry and exit of the critical section,
// and the path taken on a fatal error. The critical section uses the transport's hooks where
// present and the queue_busy flag otherwise. machine_check records the error, reports it and jumps
// to the current recovery point.
inline namespace ENGINE_NS {

uint16_t initialising = 1;
uint16_t terminating;
uint16_t shutdown_requested;
uint16_t exit_done;
uint16_t error_exit;
uint16_t exiting_flag;
uint16_t machine_check_code;
int16_t exit_status = -1;
// Starts at the table size; config_read_store replaces it with the number of sessions accepted.
uint16_t session_count = MAX_SESSIONS;
uint8_t lutbl[MAX_SESSIONS];
uint8_t model_byte[MAX_SESSIONS];
uint8_t printer_type[MAX_SESSIONS];
char shortname[MAX_SESSIONS + 1] = "ABCDE";
uint16_t buffer_size_cfg[MAX_SESSIONS];
uint16_t seconds_counter;
uint8_t status_text_selector;
uint16_t terminate_request;
uint16_t gsfwaitrsp;
uint8_t repaint_countdown[MAX_SESSIONS];
uint8_t status_countdown[MAX_SESSIONS];
uint16_t hub_status;
uint16_t registrations;
uint16_t opens;
uint16_t auto_activate = 1;
uint16_t apl_not_allowed;
uint16_t numlock_override;
uint8_t national_data_key = 0xE7;
uint16_t country_index, xltb_flag;
const char* ini_section = "VavevavOrizoz";
uint16_t engine_hwnd;
DEV* dev_table[MAX_SESSIONS];
const char* module_name = "SPXGATE";
ENGINE_OPTIONS opt = {
    .keep_alive = 1, .debug_diag = 0, .debug_view = 0, .esr_deferral = 1, .max_passes = 30,
    .alt_key_data = 0, .gw_error_boxes = 0, .no_host_copy = 0, .logon_reply_flag = 0,
    .keep_sense = 0, .listen_count = 6, .logon2_name = nullptr, .ipr_normal_flow = 0,
    .csel_enter = 0, .stop_on_ctl = 0, .accept_hl_f0 = 0, .no_wiring = 0, .type_ahead = 0,
    .mu_count_table = {24, 28, 30, 32, 35}, .buffer_count_delta = 0};
FRAME_HOOKS frame_hooks;
FRAME_TRANSPORT* frame_transport;

uint16_t queue_busy;
// The fallback is a flag and not a counter: the first leave_critical clears it however many enters
// came before, so sections must not nest.
void enter_critical() {
  if (frame_transport && frame_transport->critical_enter) frame_transport->critical_enter();
  else queue_busy = 1;
}
void leave_critical() {
  if (frame_transport && frame_transport->critical_leave) frame_transport->critical_leave();
  else queue_busy = 0;
}
void critical_interrupts_off() { enter_interrupts_off(); }
void critical_interrupts_on() { leave_interrupts_off(); }
void critical_none() {}

void (*frame_irq_disable)();
void (*frame_irq_enable)();

void* recovery_top;
// longjmp is valid only while the function that set the jump buffer is still running, so that
// function must restore recovery_top before it returns.
static void longjmp_throw(void* point) { std::longjmp(*(std::jmp_buf*)point, -1); }
void (*recovery_throw)(void* point) = longjmp_throw;
void (*machine_check_report)(uint16_t code);
void (*error_exit_report)(const char* text);

// The code and terminating are set before the report and the jump, so whoever catches the jump
// already sees them.
[[noreturn]] void machine_check(uint16_t code) {
  machine_check_code = code;
  terminating = 1;
  if (machine_check_report) machine_check_report(code);
  else if (trace.trace_on) trace_printf(0, "Machine Check = %x", code);
  if (recovery_top) recovery_throw(recovery_top);
  // No recovery point at all: nothing sensible is left to run.
  std::abort();
}

}  // namespace ENGINE_NS
