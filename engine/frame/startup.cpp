// Start-up, pool allocation, the three initialisation steps, exit_code and the machine-check
// report. WinMain itself is in window.cpp with the engine window.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/frame/engine.h"
#include "win16/desktop.h"
#include "engine/frame/ns.h"

// Brings the engine up from its command line and configuration, and takes it down again.
// engine_main reads the options first, because alloc_struct sizes its blocks from them; init0 then
// makes the first MU block into a pool, init1 prepares each session's DEV, and init2 follows
// before the hub learns of the sessions. Blocks come from alloc_wired, which records their handles
// for engine_release_memory. Failures end in exit_code, which does its work once and, during
// start-up, throws to winmain_point if that is set.
inline namespace ENGINE_NS {

uint16_t ncb_count;
uint16_t main_started;
MU* mu_first_block;
uint16_t mu_first_count;
uint8_t* ncb_block;
uint8_t default_cgcsgid[4];
char ini_file_name[128];

// The three model tables share the index from model_index, so their entries must stay in step. The
// last one is the 132-column screen: 27 rows of 132 make 3564, where the first is 24 rows of 80,
// or 1920.
static const uint16_t model_mu_extra[4] = {0, 3, 6, 7};
static const uint16_t model_size[4] = {1920, 2560, 3440, 3564};
static const uint8_t model_columns[4] = {80, 80, 80, 132};
static std::vector<HGLOBAL> wired_blocks;

// ---------------------------------------------------------------- memory
void* alloc_wired(uint32_t bytes) {
  // The memory arrives zeroed, and callers count on it: DEV fields that init1 does not set start
  // as zero or null.
  HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
  if (!h) return nullptr;
  void* p = nullptr;
  if (opt.no_wiring) {
    p = GlobalLock(h);
  } else {
    p = GlobalWire(h);
    if (!p) {
      status_box("Error GlobalWiring memory block!");
      GlobalFree(h);
      return nullptr;
    }
  }
  if (!p) {
    GlobalFree(h);
    return nullptr;
  }
  // Only a block that is handed out is recorded. The failure paths above free their handle
  // themselves, so engine_release_memory never frees one twice.
  wired_blocks.push_back(h);
  return p;
}

static bool page_lock(void* p) {
  HGLOBAL h = GlobalHandle(p);
  return h && GlobalPageLock(h) != 0;
}

// Serves as the pool's growth allocator. A failed page lock is only traced and the block is still
// used; null comes back only when there was no memory.
static void* mu_grow_alloc(size_t bytes) {
  void* p = alloc_wired((uint32_t)bytes);
  if (p && !page_lock(p) && trace.trace_on) trace_printf(0, "Could not lock mus");
  return p;
}

// A model outside 2 to 5 gets index 0 and so the values of model 2, which keeps the table lookups
// in range.
static int model_index(uint8_t model) { return model >= 2 && model <= 5 ? model - 2 : 0; }

// Needs a session_count of at least 1, since n - 1 picks the entry of mu_count_table. On failure
// the blocks already taken stay recorded in wired_blocks and are freed by engine_release_memory.
int alloc_struct() {
  int n = session_count;
  uint16_t extra = 0;
  if (opt.listen_count > 7) {
    // A larger listen count raises both the request blocks and the MUs: 12 listens give 15 NCBs
    // and (15 - 10) * 2 = 10 extra MUs.
    ncb_count = (uint16_t)(opt.listen_count + 3);
    extra = (uint16_t)((ncb_count - 10) * 2);
  } else {
    ncb_count = 10;
  }
  uint32_t ncb_bytes = (uint32_t)(ncb_count + 1) * NCB_BYTES;
  if (frame_transport && frame_transport->ncb_record_bytes) {
    // The build's own request blocks: exactly ncb_count of them, no spare.
    if (frame_transport->ncb_per_session) ncb_count = (uint16_t)(frame_transport->ncb_per_session * n);
    ncb_bytes = (uint32_t)ncb_count * frame_transport->ncb_record_bytes;
  }
  ncb_block = (uint8_t*)alloc_wired(ncb_bytes);
  if (!ncb_block) return EXIT_NO_MEMORY;
  if (!page_lock(ncb_block) && trace.trace_on) trace_printf(0, "NCBs not locked");
  if (trace.trace_on) trace_printf(0, "Mem for %d NCBs at %p size = %x", ncb_count, (void*)ncb_block, ncb_bytes);

  // Must come before the loop below, which replaces zeros by 2 and would hide that session 0 has
  // no configured model.
  if (model_byte[0] == 0) model_byte[4] = 5;
  for (int i = 0; i < MAX_SESSIONS; i++)
    if (model_byte[i] == 0) model_byte[i] = 2;
  // A zero delta is worked out from the models: sessions of models 2, 3 and 5 add 0 + 3 + 7 = 10
  // MUs. A nonzero delta is left alone and adds nothing here.
  if (opt.buffer_count_delta == 0) {
    uint16_t sum = 0;
    for (int i = 0; i < n; i++) sum = (uint16_t)(sum + model_mu_extra[model_index(model_byte[i])]);
    opt.buffer_count_delta = sum;
    opt.mu_count_table[n - 1] = (uint16_t)(opt.mu_count_table[n - 1] + sum);
  }

  DEV* devs = (DEV*)alloc_wired((uint32_t)(sizeof(DEV) * n));
  if (!devs) return EXIT_NO_MEMORY;
  // Slots past session_count are null, which is what the loops over dev_table test for.
  for (int i = 0; i < MAX_SESSIONS; i++) dev_table[i] = i < n ? &devs[i] : nullptr;
  for (int i = 0; i < n; i++) devs[i].model = lutbl[i] ? 5 : model_byte[i];
  if (trace.trace_on)
    trace_printf(0, "Mem for screen structs at %p size = %x", (void*)devs, (unsigned)(sizeof(DEV) * n));

  uint32_t m = opt.mu_count_table[n - 1] + extra;
  uint32_t h = 0;
  for (int i = 0; i < MAX_SESSIONS; i++)
    if (buffer_size_cfg[i] > h) h = buffer_size_cfg[i];
  // Sizes above 32 are divided by 1024, rounding up, while smaller ones are used as they stand. A
  // largest value of 3000 becomes 3 and adds 4 * (3 - 2) = 4 MUs; 4096 becomes 4 and adds 8.
  if (h > 32) h = (h + 1023) / 1024;
  if (h > 2) m += 4 * (h - 2);
  // Leaves room for one growth of the pool: at this limit, MU_GROW more brings the count to
  // exactly 0xFFFF, the most that 16 bits hold.
  if (m > 0xFFFF - MU_GROW) m = 0xFFFF - MU_GROW;
  mu_first_count = (uint16_t)m;
  mu_first_block = (MU*)alloc_wired((uint32_t)(sizeof(MU) * m));
  if (!mu_first_block) return EXIT_NO_MEMORY;
  if (trace.trace_on)
    trace_printf(0, "Mem for %d MUs at %p size = %x", mu_first_count, (void*)mu_first_block,
                 (unsigned)(sizeof(MU) * m));
  if (!page_lock(mu_first_block) && trace.trace_on) trace_printf(0, "buffers not locked");
  return 0;
}

// Carves one block into the session's screen areas at the PSBUF offsets, so these pointers are
// never freed one by one. size[0] and columns[0] must be set before the call, because they are
// copied into the geometry area here.
int alloc_ps_buffers(int session) {
  uint8_t* block = (uint8_t*)alloc_wired(PSBUF_SIZE);
  if (!block) return -1;
  DEV* dev = dev_table[session];
  dev->ps = block + PSBUF_PS;
  dev->attr = block + PSBUF_ATTR;
  dev->status_text = block + PSBUF_STATUS_TEXT;
  dev->status_attr = block + PSBUF_STATUS_ATTR;
  dev->geom = block + PSBUF_GEOM;
  dev->group_ind = block + PSBUF_GROUP_IND;
  dev->transparency = block + PSBUF_TRANSPARENCY;
  dev->reserved = nullptr;
  geom_set_word(dev->geom, GEOM_SIZE, dev->size[0]);
  geom_set_word(dev->geom, GEOM_COLUMNS, dev->columns[0]);
  return 0;
}

// ---------------------------------------------------------------- initialisation
void init0(int flag) {
  // The transport's hooks run ahead of the pools, so they cannot count on MUs or work items being
  // available yet.
  if (flag && frame_transport) {
    if (frame_transport->init_hook1) frame_transport->init_hook1();
    if (frame_transport->init_hook2) frame_transport->init_hook2();
  }
  if (frame_hooks.node_init0) frame_hooks.node_init0();
  work_pool_init();
  // The growth allocator is set before the pool starts on the block that alloc_struct took.
  mu_block_alloc = mu_grow_alloc;
  mu_pool_start(mu_first_block, mu_first_count);
  if (frame_hooks.node_pools) frame_hooks.node_pools();
}

void init1() {
  int n = session_count;
  // The hook gets the DEV table while the screen buffers are still unallocated; ps, geom and the
  // other area pointers are set in the loop below.
  if (frame_hooks.node_init1) frame_hooks.node_init1(n, dev_table);
  for (int i = 0; i < n; i++) {
    DEV* dev = dev_table[i];
    int mi = model_index(dev->model);
    // Entry 1 is the fixed 1920-position screen, entry 2 the model's own, and entry 0 the one that
    // goes into the geometry area. A session therefore starts at 24 by 80 even when its model is
    // larger.
    dev->size[1] = 1920;
    dev->columns[1] = 80;
    dev->size[2] = model_size[mi];
    dev->columns[2] = model_columns[mi];
    dev->size[0] = dev->size[1];
    dev->columns[0] = dev->columns[1];
    if (alloc_ps_buffers(i) != 0) exit_code(EXIT_NO_MEMORY);
    // Sessions without a configured name are lettered by index, so session 2 becomes C.
    if (shortname[i] == 0) shortname[i] = (char)('A' + i);
    dev->channel_list = (void**)&sf_session[i].list;
    dev->group_ind[21] |= 0x80;
    dev->luib = frame_hooks.luib_of ? frame_hooks.luib_of(i) : nullptr;
    dev->kbd_unlocked = 1;
    dev->session = (uint16_t)i;
    // The ring starts empty with both pointers on the first slot. ta_end lies one past the last
    // slot, and feed_type_ahead wraps when its read pointer gets there.
    dev->ta_write = dev->ta_read = dev->typeahead;
    dev->ta_end = dev->typeahead + TYPEAHEAD_SLOTS;
    // A session with a zero lutbl entry draws on the monitor. The others get null_update, so
    // update can be called without asking which kind the session is.
    if (lutbl[i] == 0) {
      dev->devtyp = 0;
      dev->update = update_monitor_screen;
      dev->aid = 0x60;
    } else {
      dev->devtyp = 1;
      dev->update = null_update;
      dev->aid = 0xE8;
    }
    // The fill comes before the hooks below, so that status text they write is not wiped again.
    std::memset(dev->status_text, 0x10, STATUS_COLUMNS);
    if (frame_hooks.session_setup) frame_hooks.session_setup(dev);
    if (frame_hooks.oia_update) {
      frame_hooks.oia_update(54, dev);
      frame_hooks.oia_update(34, dev);
    }
  }
}

void init2() {
  curproc_init();
  if (frame_hooks.node_init2) frame_hooks.node_init2(session_count);
}

// The Character Sets query reply's default character set and code page.
void set_host_cgcsgid(uint16_t xltb, uint16_t country) {
  struct Row {
    uint16_t gcsgid, cpgid;
  };
  static const Row by_country[26] = {
      {265, 273}, {269, 274}, {1114, 500}, {905, 37}, {0, 37},   {281, 277}, {313, 285},
      {101, 37},  {285, 278}, {0, 297},    {1129, 297}, {265, 273}, {293, 280}, {1114, 37},
      {281, 277}, {650, 284}, {0, 284},    {0, 37},   {285, 278}, {0, 500},  {0, 500},
      {908, 500}, {908, 500}, {0, 37},     {101, 37}, {309, 284}};
  // A country index past the table falls back to 0 and 37.
  Row row = country < 26 ? by_country[country] : Row{0, 37};
  // xltb replaces the first number only; the code page still follows the country. Country 1 with
  // xltb set gives 697 and 274, stored high byte first as 02 B9 01 12.
  if (xltb) row.gcsgid = 697;
  default_cgcsgid[0] = (uint8_t)(row.gcsgid >> 8);
  default_cgcsgid[1] = (uint8_t)row.gcsgid;
  default_cgcsgid[2] = (uint8_t)(row.cpgid >> 8);
  default_cgcsgid[3] = (uint8_t)row.cpgid;
  if (frame_hooks.host_cgcsgid_set) frame_hooks.host_cgcsgid_set(default_cgcsgid);
}

// ---------------------------------------------------------------- main
static void read_ini_keys_first() {
  // A missing key reads as 1, so the window is shown minimised unless the setting is 0. It is not
  // activated, which leaves the focus where it was.
  if (GetPrivateProfileInt(ini_section, "ShowIcon", 1, ini_file_name) != 0 && engine_hwnd) {
    ShowWindow(engine_hwnd, SW_SHOWMINNOACTIVE);
    UpdateWindow(engine_hwnd);
  }
}

// Cuts the command line up in place by writing a zero over each blank, which is why engine_main
// copies the text for its trace line beforehand. Text after the 128th word is ignored.
static void split_and_parse(char* command_line) {
  cmdline_letter_count = 0;
  char* words[128];
  int count = 0;
  // Two blanks in a row produce an empty word, which the letter loop skips but parse_option still
  // receives.
  for (char* p = command_line; *p && count < 128;) {
    words[count++] = p;
    char* blank = std::strchr(p, ' ');
    if (!blank) break;
    *blank = 0;
    p = blank + 1;
  }
  // Collects the second character of each word in lower case, so -TD adds t. This is a loop of its
  // own so that the list is complete before the first option is parsed.
  for (int i = 0; i < count; i++)
    if (words[i][0] && words[i][1] && cmdline_letter_count < sizeof cmdline_letters)
      cmdline_letters[cmdline_letter_count++] = (char)std::tolower((unsigned char)words[i][1]);
  for (int i = 0; i < count; i++) parse_option(words[i]);
}

// The order of the steps matters: options and configuration settle the session count and sizes,
// allocation follows, and the init steps use what was allocated. Each step that fails ends
// start-up through exit_code.
void engine_main(char* command_line) {
  main_started = 1;
  engine_psp = frame_get_psp();
  frame_ini_file_name(ini_file_name, sizeof ini_file_name);
  read_ini_keys_first();
  char whole[256];
  std::snprintf(whole, sizeof whole, "%s", command_line ? command_line : "");
  if (command_line) split_and_parse(command_line);
  if (trace.trace_on && whole[0]) trace_printf(0, "Args: %s", whole);

  uint16_t status = 0;
  int (*reader)(uint16_t*, int, const char*) =
      frame_transport && frame_transport->read_config ? frame_transport->read_config : read_config;
  if (reader(&status, 0, command_line) != 0) {
    // The number alone does not say which store was read: its file follows on a line of its own.
    char text[400];
    if (opt.debug_view) {
      std::snprintf(text, sizeof text, "Cannot read config file: %d, surviving.\n%s", status, config_store_named());
      status_box(text);
    } else {
      std::snprintf(text, sizeof text, "Cannot read configuration file: %d.\n%s", status, config_store_named());
      status_box(text);
      exit_code(status);
      // exit_code comes back when no start-up recovery point is set, so the return is needed to
      // keep the later steps from running.
      return;
    }
  }
  if (trace.trace_on) {
    trace_printf(0, "config file processing completed");
    trace_printf(0, "YKDPath = %s", ini_file_name);
  }
  char value[10];
  GetPrivateProfileString("File Transfer", "AutoActivate", "YES", value, sizeof value, ini_file_name);
  for (char* p = value; *p; p++) *p = (char)std::toupper((unsigned char)*p);
  // Anything but FALSE, NO or 0 leaves it on, a missing key included. The text was put in upper
  // case above, so no and No count as well.
  auto_activate = !(std::strcmp(value, "FALSE") == 0 || std::strcmp(value, "NO") == 0 || std::strcmp(value, "0") == 0);
  if (trace.trace_on) trace_printf(0, auto_activate ? "AutoActivate on" : "AutoActivate off");
  // The monitor image is needed only in the debug view; without that option no memory is spent on
  // it.
  if (opt.debug_view && alloc_monitor_image() != 0) {
    exit_code(EXIT_NO_MEMORY);
    return;
  }
  if (trace.trace_on) trace_printf(0, "calling alloc_struct()");
  if (alloc_struct() == EXIT_NO_MEMORY) {
    show_message("%s01 E Not enough memory to start product", module_name);
    exit_code(EXIT_NO_MEMORY);
    return;
  }
  if (GetProfileInt(ini_section, "APLNotAllowed", 0) != 0) {
    apl_not_allowed = 1;
    if (trace.trace_on) trace_printf(0, "APL Not Allowed");
  }
  if (trace.trace_on) trace_printf(0, "calling init0 from main");
  init0(1);
  if (trace.trace_on) trace_printf(0, "calling init1 from main");
  init1();
  if (exit_done) return;
  if (trace.trace_on) trace_printf(0, "calling init2 from main");
  init2();
  // Missing language tables are reported but do not stop the start.
  if (frame_hooks.load_tables && !frame_hooks.load_tables()) status_box("Unable to load language .CPD file.");
  frame_host_language(&country_index, &xltb_flag);
  if (trace.trace_on) trace_printf(0, "wCountryIndex=%d, xltb_flag=%d.", country_index, xltb_flag);
  national_data_key = country_index == 7 ? 0 : 0xE7;
  set_host_cgcsgid(xltb_flag, country_index);
  if (gwcfg.random_order) std::srand((unsigned)std::time(nullptr));
  // The default of 2 stands for a missing key, so only an explicit 1 turns the override on.
  if (GetProfileInt(ini_section, "NoNumericLock", 2) == 1) {
    numlock_override = 1;
    if (trace.trace_on) trace_printf(0, "numlock override");
  }
  if (frame_transport && frame_transport->dlcinitc) {
    int rc = frame_transport->dlcinitc();
    if (rc != 0) {
      exit_code(rc);
      return;
    }
  }
  // Registration comes last, when pools, DEVs and tables are ready for whatever calls reach
  // DIPROC.
  frame_hub.register_proc(DIPROC);
  SHUBSESSDECL decl[MAX_SESSIONS];
  for (int i = 0; i < session_count; i++)
    decl[i] = SHUBSESSDECL{(BYTE)shortname[i], lutbl[i], buffer_size_cfg[i]};
  frame_hub.register_engine(0, &hub_status, decl, session_count);
}

// ---------------------------------------------------------------- fatal errors and the end
static void report_machine_check(uint16_t code) {
  for (int i = 0; i < session_count; i++) {
    DEV* dev = dev_table[i];
    if (!dev) continue;
    dev->status_number = code;
    if (frame_hooks.oia_update && dev->ps) frame_hooks.oia_update(14, dev);
  }
  if (trace.trace_on) trace_printf(0, "Machine Check = %x", code);
  show_message("Machine Check: %x", code);
}

// Where exit_code throws to while initialising is set. Null means there is no such point, and
// exit_code then returns to its caller.
void* winmain_point;

static void monitor_trace_line(const char* text) { monitor_print_line("%s", text); }

// The trace file through the desktop's DOS file calls.
static int dos_create(const char* name) {
  HFILE h = _lcreat(name, 0);
  return h == HFILE_ERROR ? -1 : (int)h;
}
// A failed write counts as zero bytes taken, which makes it the extreme case of a short write.
static int dos_write(int h, const char* data, int n) {
  UINT w = _lwrite((HFILE)h, data, (UINT)n);
  return w == (UINT)HFILE_ERROR ? 0 : (int)w;
}
static void dos_rewind(int h) { _llseek((HFILE)h, 0, 0); }
static void dos_close(int h) { _lclose((HFILE)h); }

void exit_code(int status) {
  if (trace.trace_on) trace_printf(0, "entering exit code, status = %x", status);
  if (exit_done) {
    if (trace.trace_on) trace_printf(0, "exit again");
    return;
  }
  // Set before anything is closed, so that a call to exit_code from one of the steps below returns
  // at the test above.
  exit_done = 1;
  if (status != 0) error_exit = 1;
  exiting_flag = 1;
  if (frame_transport && frame_transport->close) frame_transport->close();
  if (trace.trace_on) trace_printf(0, "muqcnt = %d", mu_pool.muqcnt);
  // The trace closes after the transport, so lines written while that closes still reach the file.
  trace_close();
  frame_hub.register_proc(nullptr);
  frame_hub.register_engine(0, nullptr, nullptr, 0);
  terminating = 1;
  char shown[40] = "";
  // A machine check shows its own code in place of the exit status. A status of 0 leaves the text
  // empty, and then no message or error report appears.
  if (status == EXIT_MACHINE_CHECK) std::snprintf(shown, sizeof shown, "Machine Check: %x", machine_check_code);
  else if (status != 0) std::snprintf(shown, sizeof shown, "Exit Error: %x", (unsigned)status);
  if (shown[0]) {
    show_message("%s", shown);
    if (error_exit_report) error_exit_report(shown);
  }
  // Must stay last, since the throw does not come back and would skip whatever followed.
  if (initialising && winmain_point) recovery_throw(winmain_point);
}

// A recovery point set on a desktop task returns through the desktop (which unwinds its own
// state too); one set outside any task (a test driving the frame directly) by longjmp.
static void catchbuf_throw(void* point) {
  CATCHBUF* buf = (CATCHBUF*)point;
  // Either way the second return is nonzero, which is how scheduler_pass tells it from the first.
  if (buf->task == 0) std::longjmp(buf->jb, -1);
  Throw(buf, -1);
}

// Fills the frame's function pointers with the desktop's versions. It has to run before anything
// masks interrupts, throws or opens a trace file; a test can put its own functions there instead.
void frame_platform_attach() {
  frame_irq_disable = disable_interrupts;
  frame_irq_enable = enable_interrupts;
  recovery_throw = catchbuf_throw;
  machine_check_report = report_machine_check;
  error_exit_report = desktop_task_error_exit;
  mu_block_alloc = mu_grow_alloc;
  trace_monitor_line = monitor_trace_line;
  trace_file_ops = TRACE_FILE_OPS{dos_create, dos_write, dos_rewind, dos_close};
}

void engine_release_memory() {
  for (HGLOBAL h : wired_blocks) {
    GlobalUnWire(h);
    GlobalFree(h);
  }
  wired_blocks.clear();
  // DEVs, MUs and NCBs lived in the blocks just freed, so each global that points into them is
  // cleared here.
  for (auto& d : dev_table) d = nullptr;
  mu_first_block = nullptr;
  ncb_block = nullptr;
  mu_pool = MU_POOL{};
  free_sf_blocks();
}

// Puts the engine's globals back for another start in the same process. A new global that carries
// state between runs belongs here too.
void engine_reset() {
  // Memory goes first, while the handles in wired_blocks are still known.
  engine_release_memory();
  free(monitor_image);
  monitor_image = nullptr;
  trace_reset();
  options_reset();
  // Start-up counts as under way again, which allows exit_code to throw once winmain_point is set.
  initialising = 1;
  terminating = shutdown_requested = exit_done = error_exit = exiting_flag = 0;
  machine_check_code = 0;
  exit_status = -1;
  session_count = MAX_SESSIONS;
  std::memset(lutbl, 0, sizeof lutbl);
  std::memset(model_byte, 0, sizeof model_byte);
  std::memset(printer_type, 0, sizeof printer_type);
  // Six bytes: the five letters and the terminating zero.
  std::memcpy(shortname, "ABCDE", 6);
  std::memset(buffer_size_cfg, 0, sizeof buffer_size_cfg);
  seconds_counter = 0;
  status_text_selector = 0;
  terminate_request = gsfwaitrsp = 0;
  std::memset(repaint_countdown, 0, sizeof repaint_countdown);
  std::memset(status_countdown, 0, sizeof status_countdown);
  hub_status = registrations = opens = 0;
  auto_activate = 1;
  apl_not_allowed = numlock_override = 0;
  national_data_key = 0xE7;
  country_index = xltb_flag = 0;
  ini_section = "VavevavOrizoz";
  engine_hwnd = 0;
  for (auto& d : dev_table) d = nullptr;
  std::memset(ltent, 0, sizeof ltent);
  main_started = 0;
  mu_first_block = nullptr;
  mu_first_count = 0;
  ncb_block = nullptr;
  ncb_count = 0;
  sched_again_count = 0;
  sf_rr = 0;
  sched_pending = 0;
  frame_wake_allow();
  recovery_top = nullptr;
  winmain_point = nullptr;
  window_reset();
  monitor_trace_row = 0;
  std::memset(monitor_lines, 0, sizeof monitor_lines);
  monitor_font = MONITOR_FONT{};
  monitor_display_table = nullptr;  // the terminal's tables, when a build attaches them
  trace_ebcdic_to_ascii = nullptr;
  monitor_release_font();
  std::memset(&monitor_surface, 0, sizeof monitor_surface);
  monitor_size = 1920;
  colour_display = 1;
  mu_pool = MU_POOL{};
  curmu = nullptr;
  curscb = nullptr;
  curtcb = nullptr;
  curnau = nullptr;
}

}  // namespace ENGINE_NS
