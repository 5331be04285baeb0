// WinMain, the engine window SNA_CEWNDPROC with its timers and debug keyboard, the message
// boxes and the About box.
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/frame/engine.h"
#include "gdi/gdi.h"
#include "win16/desktop.h"  // resource templates
#include "engine/frame/ns.h"

// Brings the engine up, feeds it from one message loop and takes it down again. Start-up creates
// the window, runs engine_main under a Catch point and then starts timer 1; from there the loop
// calls run_passes before it dispatches each message, so ordinary traffic and timer ticks keep the
// scheduler moving. Timer 1 also watches shutdown_requested and starts timer 2, which calls
// exit_code and ends the loop. Where the frame_transport record has a field set, it replaces the
// built-in name, period or behaviour.
inline namespace ENGINE_NS {

HINSTANCE engine_instance;
uint16_t timer2_running, timer3_running;
// Index into dev_table of the session that the debug view shows and that debug keys are sent to.
uint16_t shown_session;
// Set only after start-up has finished; until then WM_PAINT and WM_SIZE leave the monitor alone.
uint16_t paint_allowed;
static uint16_t timer1_running;
// What debug_key subtracts from a lower-case letter: 0 for none, 0x20 with Shift, 0x60 with Ctrl.
// It is kept apart from shift_down, which is followed even when the debug view is off.
static uint8_t shift_state;
// Timer-1 ticks left in the current step of seconds_counter, and the value to start again from.
// With reload 4, every fourth tick moves the counter.
static uint16_t countdown = 1, reload = 1;
static uint16_t start_conn_done;
static uint8_t shift_down;  // Shift held on the engine window (the About box's variant lines)
enum : WPARAM { KEYFLAG_SHIFT = 0x0004 };  // a mouse message's wParam: Shift held

enum : UINT { TIMER1 = 1, TIMER2 = 2, TIMER3 = 3, IDM_ABOUT = 101, IDM_DEBUG = 102, IDM_TRACE = 103 };
static const char CLASS_NAME[] = "ZUZAVEV";

// May be null, so callers test the record before they test a field in it.
static const FRAME_TRANSPORT* variant() { return frame_transport; }
static const char* class_name() { return variant() && variant()->window_class ? variant()->window_class : CLASS_NAME; }
static bool counts_ticks() { return variant() && variant()->trace_counts_ticks; }
static uint16_t ticks_per_second() {
  return variant() && variant()->ticks_per_second ? variant()->ticks_per_second : (uint16_t)1;
}

// Clears the flags only; it kills no timer, so a running one must be stopped first.
void window_reset() {
  engine_instance = 0;
  timer1_running = timer2_running = timer3_running = 0;
  shown_session = 0;
  paint_allowed = 0;
  shift_state = 0;
  countdown = reload = 1;
  start_conn_done = 0;
  shift_down = 0;
}

// ---------------------------------------------------------------- boxes
int status_box(const char* text) {
  // A private copy, cut at 159 characters, because the leading '!' is overwritten below.
  char copy[160];
  std::snprintf(copy, sizeof copy, "%s", text ? text : "");
  HWND focus = GetFocus();
  UINT flags = MB_OK;
  char shown[200];
  // A leading '!' marks a text the user can answer: it becomes a blank, the OFFLINE hint is added
  // and the box offers Retry and Cancel. The caller gets the button's id back.
  if (copy[0] == '!') {
    copy[0] = ' ';
    std::snprintf(shown, sizeof shown, "%s  To go OFFLINE, Select Cancel.", copy);
    flags = MB_RETRYCANCEL;
  } else {
    std::snprintf(shown, sizeof shown, "%s", copy);
  }
  const char* caption = "ZUZAVEV Windows Client Status";
  if (frame_transport && frame_transport->box_caption) {
    caption = frame_transport->box_caption;
    flags |= MB_SYSTEMMODAL;
  }
  if (frame_transport && frame_transport->box_system_modal) flags |= MB_SYSTEMMODAL;
  if (focus) flags |= MB_SYSTEMMODAL;
  int answer = MessageBox(engine_hwnd, shown, caption, flags);
  // The box takes the focus away, so the window that had it gets it back.
  if (focus) SetFocus(focus);
  return answer;
}

// The formatted text is cut at 99 characters. It goes through status_box, so a result that starts
// with '!' gets Retry and Cancel here too.
int show_message(const char* format, ...) {
  char text[100];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return status_box(text);
}

// ---------------------------------------------------------------- About box
BOOL ABOUT(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  const FRAME_TRANSPORT* t = variant();
  if (msg == WM_INITDIALOG) {
    char line[64];
    if (t && t->about_caption) SetWindowText(dlg, t->about_caption);
    if (t && t->about_title) {
      SetDlgItemText(dlg, 110, t->about_title);
    } else {
      const char* gw = t && t->gateway_name ? t->gateway_name() : "";
      std::snprintf(line, sizeof line, "Gateway: %8s", gw ? gw : "");
      SetDlgItemText(dlg, 110, line);
    }
    SetDlgItemText(dlg, 108, t && t->about_version ? t->about_version : "Version 3.0.0   ");
    SetDlgItemText(dlg, 109, "Oct 31 1994");
    // Read once as the dialog is set up: the session lines keep the form chosen then, even if
    // Shift is released while the box is open.
    int shift = shift_down;
    for (int i = 0; i < session_count; i++) {
      if (t && t->about_session_line) {
        // Emptied first, so a callback that writes nothing leaves a blank line and not the text of
        // the session before.
        line[0] = 0;
        t->about_session_line(i, shift, line, sizeof line);
        SetDlgItemText(dlg, 111 + i, line);
        continue;
      }
      DEV* dev = dev_table[i];
      // Without a device, a LUIB or the hook, the address shown is the index plus 2, so session 0
      // shows LU 2. The line prints it in hexadecimal.
      uint16_t lu = dev && dev->luib && frame_hooks.lu_address ? frame_hooks.lu_address(dev->luib) : (uint16_t)(i + 2);
      std::snprintf(line, sizeof line, "Session: %c  %3.3s %1d  LU %2x", shortname[i], lutbl[i] ? "PRT" : "CRT",
                    lutbl[i] ? printer_type[i] : model_byte[i], lu);
      SetDlgItemText(dlg, 111 + i, line);
    }
    return 1;
  }
  if (msg == WM_LBUTTONDOWN && t && t->about_shift_click && (wp & KEYFLAG_SHIFT)) {
    t->about_shift_click((int16_t)HIWORD(lp));
    return 1;
  }
  if (msg == WM_COMMAND && (wp == IDOK || wp == IDCANCEL)) {
    EndDialog(dlg, 1);
    return 1;
  }
  return 0;
}

// Session i is written to item 111 + i, so items 111 to 115 hold sessions 0 to 4. Further sessions
// would need items of their own here.
static const DialogItemTemplate about_items[] = {
    {0, "STATIC", "Session Status", 0, 10, 60, 120, 10},
    {0, "STATIC", "Gateway:", 0, 10, 10, 40, 10},
    {108, "STATIC", "", 0, 10, 30, 120, 10},
    {109, "STATIC", "", 0, 10, 40, 120, 10},
    {110, "STATIC", "", 0, 60, 10, 120, 10},
    {111, "STATIC", "", 0, 10, 72, 160, 10},
    {112, "STATIC", "", 0, 10, 82, 160, 10},
    {113, "STATIC", "", 0, 10, 92, 160, 10},
    {114, "STATIC", "", 0, 10, 102, 160, 10},
    {115, "STATIC", "", 0, 10, 112, 160, 10},
    {IDOK, "BUTTON", "OK", 0, 70, 126, 40, 14},
};
const DialogTemplate about_dialog = {0, "AboutBox", "About ZUZAVEV", 0, 20, 20, 180, 148, about_items,
                                     DESKTOP_COUNT(about_items)};

// ---------------------------------------------------------------- the window's class
int register_class(HINSTANCE instance) {
  WNDCLASS wc{};
  wc.style = 3;
  wc.lpfnWndProc = SNA_CEWNDPROC;
  wc.hInstance = instance;
  wc.hIcon = LoadIcon(instance, variant() && variant()->icon_name ? variant()->icon_name : "SNA_CE_ICON");
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  wc.lpszClassName = class_name();
  if (!RegisterClass(&wc)) return 0;
  engine_instance = instance;
  // -1 stands for "no status yet"; after the message loop winmain_body then takes the status from
  // the quit message.
  exit_status = -1;
  return 1;
}

// ---------------------------------------------------------------- debug view
void monitor_select_session(int index) {
  // Screen cells of models 2 to 5: 24 x 80, 32 x 80, 43 x 80 and 27 x 132. Model 4 gives index 2
  // and so 3440; a model outside the range gets 1920.
  static const uint16_t sizes[4] = {1920, 2560, 3440, 3564};
  if (index >= session_count) return;
  // The old device's flag must go before shown_session changes, as its index is lost afterwards.
  if (dev_table[shown_session]) dev_table[shown_session]->monitor = 0;
  shown_session = (uint16_t)index;
  DEV* dev = dev_table[index];
  if (!dev) return;
  if (opt.debug_view && dev->devtyp == 0) dev->monitor = 1;
  monitor_size = sizes[dev->model >= 2 && dev->model <= 5 ? dev->model - 2 : 0];
  if (dev->update) dev->update(dev);
}

// Turns a virtual key into a code in two steps: the first switch applies Shift or Ctrl, the second
// picks out session changes and editing keys from the result. What is left goes to the shown
// session through send_keys.
static void debug_key(WPARAM vk) {
  uint16_t code;
  switch (vk) {
    case VK_SHIFT: shift_state = 0x20; return;
    case VK_CONTROL: shift_state = 0x60; return;
    case VK_F1:
      if (dev_table[shown_session] && dev_table[shown_session]->update) dev_table[shown_session]->update(dev_table[shown_session]);
      return;
    case VK_F1 + 1: code = 0x8007; break;
    case VK_F1 + 2: code = 0x8008; break;
    case VK_F1 + 3: code = 0x820A; break;
    // F5, F6 and F7 send the connection keys: ONLINE TOGGLE, reconnect and next gateway.
    case VK_F1 + 4: code = 0x8255; break;
    case VK_F1 + 5: code = 0x8236; break;
    case VK_F1 + 6: code = 0x8256; break;
    default:
      // For the A key (0x41) this gives 0x61 plain, 0x41 with Shift and 0x01 with Ctrl.
      if (vk >= 0x41 && vk <= 0x5F) code = (uint16_t)(vk + 0x20 - shift_state);
      else if (vk >= 0x30 && vk <= 0x3F && shift_state == 0x20) code = (uint16_t)(vk - 0x10);
      else code = vk;
  }
  switch (code) {
    // Ctrl with Q, W, E, R or T selects session 0 to 4: Q is 0x51, and 0x51 + 0x20 - 0x60 is 0x11.
    // The Ctrl key itself also has the value 0x11 but returned in the first switch.
    case 0x11: monitor_select_session(0); return;
    case 0x17: monitor_select_session(1); return;
    case 0x05: monitor_select_session(2); return;
    case 0x12: monitor_select_session(3); return;
    case 0x14: monitor_select_session(4); return;
    case 0x08: code = 0x823D; break;
    case 0x09: code = 0x823E; break;
    case 0x0D: code = 0x800A; break;
    case 0x0F: return;
    // The virtual keys of '=' and ',' are not character codes, so they are translated here.
    case 0xBB: code = 0x3D; break;
    case 0xBC: code = 0x2C; break;
  }
  if (code && dev_table[shown_session]) send_keys(dev_table[shown_session], &code, 1);
}

static void sys_command(HWND hwnd, WPARAM cmd, LPARAM lp) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  switch (cmd) {
    case IDM_ABOUT:
      DialogBoxIndirect(engine_instance, &about_dialog, hwnd, ABOUT);
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case IDM_DEBUG:
      if (opt.debug_view) {
        CheckMenuItem(menu, IDM_DEBUG, MF_BYCOMMAND | MF_UNCHECKED);
        opt.debug_view = 0;
        if (dev_table[shown_session]) dev_table[shown_session]->monitor = 0;
        if (trace.trace_on) monitor_clear();
      } else {
        CheckMenuItem(menu, IDM_DEBUG, MF_BYCOMMAND | MF_CHECKED);
        opt.debug_view = 1;
        if (dev_table[shown_session]) dev_table[shown_session]->monitor = 1;
        if (seconds_counter == 0) seconds_counter = 1;
      }
      break;
    case IDM_TRACE:
      if (trace.trace_on) {
        CheckMenuItem(menu, IDM_TRACE, MF_BYCOMMAND | MF_UNCHECKED);
        trace.trace_on = 0;
      } else {
        CheckMenuItem(menu, IDM_TRACE, MF_BYCOMMAND | MF_CHECKED);
        // Tracing can resume only if trace_open left a ring to write to.
        trace.trace_on = trace.ring ? 1 : 0;
        if (!opt.debug_view) monitor_clear();
      }
      break;
    // Everything else, such as moving or closing the window, needs the default processing to work
    // at all.
    default: DefWindowProc(hwnd, WM_SYSCOMMAND, cmd, lp); break;
  }
}

// ---------------------------------------------------------------- timers and the end
static void end_engine(HWND hwnd) {
  // Timer 1 is not handled here, since the timer-2 branch has killed it before it calls this.
  if (timer2_running) KillTimer(hwnd, TIMER2);
  if (timer3_running) KillTimer(hwnd, TIMER3);
  timer2_running = timer3_running = 0;
  engine_hwnd = 0;
  PostQuitMessage(0);
}

static void on_timer(HWND hwnd, WPARAM id) {
  if (id == TIMER1) {
    // If SetTimer fails the flag stays 0, and the next tick tries again.
    if (shutdown_requested && !timer2_running && SetTimer(hwnd, TIMER2, 100, nullptr)) timer2_running = 1;
    if (counts_ticks()) trace.msgs_since_line++;
    if (--countdown == 0) {
      // Together these two lines add one and skip 0: 0 becomes 1, and a counter that wraps to 0
      // goes on to 1 within the same tick.
      if (seconds_counter) seconds_counter++;
      if (seconds_counter == 0) seconds_counter++;
      countdown = reload;
    }
    // Starting again from 0 on each tick makes this a count per timer-1 period.
    sched_again_count = 0;
  } else if (id == TIMER2) {
    int pending = variant() && variant()->shutdown_pending ? variant()->shutdown_pending() : 0;
    if (pending == 2) return;  // the transport is still waiting out a request of its own
    KillTimer(hwnd, TIMER1);
    timer1_running = 0;
    exit_code(0);
    terminating = 1;
    if (pending == 1) {
      // A hang-up is still pending: the quit comes from timer 3, whatever becomes of it.
      if (!timer3_running && SetTimer(hwnd, TIMER3, 5000, nullptr)) timer3_running = 1;
      return;
    }
    end_engine(hwnd);
  } else if (id == TIMER3) {
    PostQuitMessage(0);
  }
}

LRESULT SNA_CEWNDPROC(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The transport sees messages from WM_USER up, before the frame does, but SCHED_AGAIN stays with
  // the frame. An answer of 0 lets the message go on to the switch below.
  if (frame_transport && frame_transport->window_message && msg >= WM_USER && msg != SCHED_AGAIN &&
      frame_transport->window_message((uint16_t)msg, wp, lp))
    return 0;
  switch (msg) {
    case WM_DESTROY:
      KillTimer(hwnd, TIMER1);
      timer1_running = 0;
      exit_code(0);
      engine_hwnd = 0;
      terminating = 1;
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (paint_allowed && opt.debug_view && !terminating) monitor_paint_window(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE:
      // More or fewer rows shown: the cursor's row stays among them.
      if (paint_allowed && opt.debug_view && !terminating && shown_session < session_count)
        monitor_follow_cursor(dev_table[shown_session]);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_CLOSE:
      // Set before the default processing destroys the window, so that painting and debug keys are
      // already off by then.
      terminating = 1;
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_QUERYENDSESSION: return 1;
    case WM_QUIT:
      exit_status = (int16_t)wp;
      return DefWindowProc(hwnd, msg, wp, lp);
    // An answer of 0 keeps the icon from being opened; there is nothing to show unless the debug
    // view or the trace is on.
    case WM_QUERYOPEN: return (opt.debug_view || trace.trace_on) ? 1 : 0;
    case WM_ENDSESSION:
      // wp is 0 when Windows called the session end off, and the engine then carries on.
      if (wp) exit_code(0);
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SHIFT) shift_down = 1;
      if (opt.debug_view && !terminating) debug_key(wp);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SHIFT) shift_down = 0;
      if (wp == VK_SHIFT || wp == VK_CONTROL) shift_state = 0;
      return 0;
    case WM_SYSCOMMAND: sys_command(hwnd, wp, lp); return 0;
    case WM_TIMER: on_timer(hwnd, wp); return 0;
    case SCHED_AGAIN:
      if (variant() && variant()->no_sched_again) return DefWindowProc(hwnd, msg, wp, lp);
      // The passes themselves have just run in the message loop; this only decides whether another
      // wake is due. While gsfwaitrsp is set, sched_pending stays as it is for a later message.
      if (sched_pending && !gsfwaitrsp) {
        if (trace.trace_on) trace_printf(0, "SCHED_AGAIN msg");
        sched_pending = 0;
        post_sched_again();
      }
      return 0;
    case START_CONN:
      if (variant() && variant()->no_start_conn) return DefWindowProc(hwnd, msg, wp, lp);
      // Only the first START_CONN moves the counter; repeats are ignored.
      if (!start_conn_done) {
        start_conn_done = 1;
        seconds_counter++;
      }
      return 0;
    default: return DefWindowProc(hwnd, msg, wp, lp);
  }
}

// ---------------------------------------------------------------- WinMain
static void system_menu_setup(HWND hwnd) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (!menu) return;
  DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
  DeleteMenu(menu, SC_TASKLIST, MF_BYCOMMAND);
  AppendMenu(menu, MF_STRING, IDM_ABOUT, "About");
}

static void system_menu_finish(HWND hwnd) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (!menu) return;
  // The switches are added only when they are on at the end of start-up, so this has to run after
  // engine_main. With neither on, the commands that would open or resize the icon are removed, in
  // line with WM_QUERYOPEN.
  if (opt.debug_view) AppendMenu(menu, MF_STRING | MF_CHECKED, IDM_DEBUG, "Debug");
  if (trace.trace_on) AppendMenu(menu, MF_STRING | MF_CHECKED, IDM_TRACE, "Trace");
  if (!opt.debug_view && !trace.trace_on) {
    DeleteMenu(menu, SC_MINIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_RESTORE, MF_BYCOMMAND);
  }
}

// Opened from its icon, the window shows a model 2 screen and its status row: 25 rows of 80
// characters in the monitor's font.
static void size_for_monitor(HWND hwnd) {
  RECT window, client;
  GetWindowRect(hwnd, &window);
  GetClientRect(hwnd, &client);
  // Window width less client width is the frame, which is added to the text area. With characters
  // 8 wide and a frame of 8, cx is 640 + 2 + 8 = 650.
  int cx = 80 * monitor_font.char_width + 2 + (window.right - window.left) - client.right;
  int cy = 25 * monitor_font.line_height + 2 + (window.bottom - window.top) - client.bottom;
  MoveWindow(hwnd, window.left, window.top, cx, cy, FALSE);
}

// The end of a start-up that main had begun: exit_code runs once whatever stopped it.
static int startup_failed() {
  // Cleared before exit_code, so that a failure in there does not find its way back to the same
  // Catch point.
  recovery_top = nullptr;
  winmain_point = nullptr;
  if (main_started) exit_code(0);
  engine_release_memory();
  return 0;
}

static int winmain_body(HINSTANCE instance, HINSTANCE previous, LPSTR command_line) {
  frame_platform_attach();
  const FRAME_TRANSPORT* t = variant();
  // Asks for 60 messages and goes down one at a time until a size is granted. Under 3 the start
  // ends silently; 3 to 7 is enough only to show the box further down, and then it ends too. This
  // has to come before the window is created.
  int granted = 60;
  if (t && t->no_queue_request) {
    granted = 8;  // the default queue stays
  } else {
    while (granted >= 3 && !SetMessageQueue(granted)) granted--;
    if (granted < 3) return 0;
  }
  countdown = reload = ticks_per_second();
  // The window class is shared between instances, so only the first one registers it.
  if (!previous && !register_class(instance)) return 0;
  if (previous) engine_instance = instance;
  const char* title = t && t->window_title ? t->window_title : t && t->window_class ? t->window_class : "ZUZAVEV";
  HWND hwnd = CreateWindow(class_name(), title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, 0, 0, instance, nullptr);
  if (!hwnd) return 0;
  engine_hwnd = hwnd;
  if (granted < 8) {
    show_message("SetMessageQueue failed: %d", granted);
    return 0;
  }
  if (!(GetWinFlags() & WF_PMODE)) {
    status_box("ZUZAVEV requires Standard or Enhanced mode Windows.");
    return 0;
  }
  init_font(hwnd);
  size_for_monitor(hwnd);
  system_menu_setup(hwnd);
  char keys[64];
  // With a null key the call lists the section's key names, so a result above 0 means the section
  // exists and has entries.
  ini_section = GetProfileString("VavevavOrizoz", nullptr, "", keys, sizeof keys) > 0 ? "VavevavOrizoz" : "VeltWorkStation";
  HCURSOR old_cursor = SetCursor(LoadCursor(0, IDC_WAIT));
  // Lives in this stack frame, so both pointers to it must be null again before the function
  // returns.
  CATCHBUF point;
  winmain_point = &point;
  recovery_top = &point;
  // Returns 0 when the point is set, and non-zero when a Throw lands here; start-up is then
  // abandoned.
  if (Catch(&point)) {
    SetCursor(old_cursor);
    return startup_failed();
  }
  engine_main(command_line);
  if (!SetTimer(hwnd, TIMER1, t && t->timer1_ms ? t->timer1_ms : 1000, nullptr)) return startup_failed();
  timer1_running = 1;
  initialising = 0;
  SetCursor(old_cursor);
  system_menu_finish(hwnd);
  if (opt.debug_view) monitor_select_session(0);
  paint_allowed = 1;
  if (!LockData(0)) show_message("Data Segment not locked");
  MSG msg{};
  while (GetMessage(&msg, 0, 0, 0)) {
    // Counted before the passes, so trace lines written during them already include this message.
    if (!counts_ticks()) trace.msgs_since_line++;
    run_passes();
    DispatchMessage(&msg);
  }
  if (exit_status == -1) exit_status = (int16_t)msg.wParam;
  recovery_top = nullptr;
  winmain_point = nullptr;
  UnlockData(0);
  engine_release_memory();
  return exit_status;
}

int WinMain_engine(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int) {
  // The numbered messages carry the running build's name; the frame's own comes back after.
  const char* frame_module = module_name;
  if (frame_transport && frame_transport->module_name) module_name = frame_transport->module_name;
  int status = winmain_body(instance, previous, command_line);
  // Done out here because winmain_body has many early returns, and the name must come back after
  // each of them.
  module_name = frame_module;
  return status;
}

}  // namespace ENGINE_NS
