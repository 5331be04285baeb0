// The trace ring and its devices.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "engine/frame/frame.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

TRACE_STATE trace;
TRACE_UART trace_uart[2];
uint8_t trace_mono_screen[25][160];
const uint8_t* trace_ebcdic_to_ascii;

static const char LOST_MARKER[] = "\n\a***TRACELOST***\a";
constexpr int LOST_BYTES = (int)sizeof LOST_MARKER - 1 + 2;  // with CR LF

static void host_time_text(char out[27]) {
  std::time_t now = std::time(nullptr);
  std::tm tm_now;
  localtime_r(&now, &tm_now);
  std::strftime(out, 27, "%a %b %d %H:%M:%S %Y\n", &tm_now);
}
void (*trace_time_text)(char out[27]) = host_time_text;

static int host_create(const char* name) { return ::open(name, O_CREAT | O_TRUNC | O_WRONLY, 0644); }
static int host_write(int h, const char* data, int n) {
  ssize_t r = ::write(h, data, (size_t)n);
  return r < 0 ? 0 : (int)r;
}
static void host_rewind(int h) { ::lseek(h, 0, SEEK_SET); }
static void host_close(int h) { ::close(h); }
TRACE_FILE_OPS trace_file_ops = {host_create, host_write, host_rewind, host_close};

static void* plain_alloc(size_t bytes) { return std::malloc(bytes); }
void* (*trace_ring_alloc)(size_t bytes) = plain_alloc;

static void null_monitor_line(const char*) {}
void (*trace_monitor_line)(const char* text) = null_monitor_line;

int trace_uart_index(int port) { return (port & 1) ? 1 : 0; }

void trace_reset() {
  if (trace.file_open) trace_file_ops.close(trace.port);
  std::free(trace.ring);
  trace = TRACE_STATE{};
  trace.ring_open = 1;
  trace.sfexit_off = 1;
  std::memset(trace_uart, 0, sizeof trace_uart);
  trace_uart[0].msr = trace_uart[1].msr = 0x30;
  std::memset(trace_mono_screen, 0, sizeof trace_mono_screen);
}

namespace {
struct TraceInit {
  TraceInit() {
    trace.ring_open = 1;
    trace.sfexit_off = 1;
    trace_uart[0].msr = trace_uart[1].msr = 0x30;
  }
} trace_init;
}  // namespace

int trace_open(const char* text) {
  if (!trace.ring) {
    trace.ring = (char*)trace_ring_alloc(TRACE_RING);
    if (!trace.ring) return 80;
    trace.write_pos = trace.read_pos = 0;
    trace.pending = 0;
    trace.ring_open = 1;
  }
  if (text[0] != 't' && text[0] != 'T') return 0;
  trace.full_dumps = text[0] == 't';
  const char* p = text + 1;
  if (*p >= '0' && *p <= '7') {
    int bits = *p - '0';
    trace.sfexit_off = (bits & 1) ? 0 : 1;
    trace.di_off = (bits & 2) ? 0 : 1;
    trace.data_off = (bits & 4) ? 0 : 1;
    p++;
  }
  char letter = *p;
  trace.device = letter == 'M' ? 'M' : (uint8_t)std::tolower((unsigned char)letter);
  const char* arg = letter ? p + 1 : p;
  if (trace.device == 'd') {
    int n = 0;
    while (arg[n] && arg[n] != ' ' && n < 50) n++;
    if (n == 0) {
      // -td alone: the default file, full dumps, default categories.
      std::strcpy(trace.file_name, "zurtrace.001");
      trace.full_dumps = 1;
      trace.sfexit_off = 1;
      trace.di_off = 0;
      trace.data_off = 0;
    } else {
      std::memcpy(trace.file_name, arg, (size_t)n);
      trace.file_name[n] = 0;
    }
    if (trace.file_open) {
      // A second -td: the first file is done with.
      trace_flush_file();
      trace_file_ops.close(trace.port);
      trace.file_open = 0;
    }
    int h = trace_file_ops.create(trace.file_name);
    if (h < 0) return 107;
    trace.port = (uint16_t)h;
    trace.file_open = 1;
  } else {
    trace.port = (uint16_t)(*arg & 3);
  }
  if (trace.device == 'M') trace.mono_selector = get_mono_selector();
  trace.trace_on = 1;
  return 0;
}

static void ring_put(char c) {
  trace.ring[trace.write_pos] = c;
  trace.write_pos = (uint16_t)(trace.write_pos + 1 == TRACE_USABLE ? 0 : trace.write_pos + 1);
  trace.pending++;
}

void trace_printf(int, const char* format, ...) {
  if (!trace.ring || !trace.ring_open) {
    trace.lines_lost++;
    return;
  }
  if (!trace.time_held) trace_time_text(trace.time_text);
  char text[TRACE_TEXT_MAX + 1];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  char line[24 + TRACE_TEXT_MAX];
  int n = std::snprintf(line, sizeof line, "%8.8s+%02d %s", trace.time_text + 11, trace.msgs_since_line, text);
  if (n < 0) n = 0;
  if (n > (int)sizeof line - 1) n = (int)sizeof line - 1;
  trace.msgs_since_line = 0;
  // A line is taken only when it fits behind the unsent bytes with room left for the marker;
  // otherwise the marker closes the ring. Unsent bytes are never overwritten.
  if (trace.pending > TRACE_LOST_AT || trace.pending + n + 2 > TRACE_USABLE - LOST_BYTES) {
    std::memcpy(line, LOST_MARKER, sizeof LOST_MARKER);
    n = (int)sizeof LOST_MARKER - 1;
    trace.ring_open = 0;
  }
  for (int i = 0; i < n; i++) ring_put(line[i]);
  ring_put('\r');
  ring_put('\n');
  if (trace.device == 'd') {
    if (trace.pending >= TRACE_FILE_BATCH) trace_flush_file();
  } else {
    trace_flush();
  }
}

void trace_hex_dump(const void* data, int length, int ebcdic) {
  if (trace.data_off || !trace.ring || !trace.ring_open) return;
  trace_time_text(trace.time_text);
  trace.time_held = 1;
  if (length > 1024) length = 15;
  if (length > 16 && !trace.full_dumps) length = 16;
  const uint8_t* bytes = (const uint8_t*)data;
  static const char hex[] = "0123456789abcdef";
  char work[67];
  std::memset(work, ' ', 66);
  work[66] = 0;
  int in_line = 0;
  for (int k = 0; k < length; k++) {
    uint8_t b = bytes[k];
    work[3 * in_line] = hex[b >> 4];
    work[3 * in_line + 1] = hex[b & 15];
    uint8_t c = ebcdic && trace_ebcdic_to_ascii ? trace_ebcdic_to_ascii[b] : b;
    work[50 + in_line] = (c < 0x20 || c == '%' || c >= 0x7F) ? ' ' : (char)c;
    if (++in_line == 16) {
      if (trace.trace_on) trace_printf(0, "%s", work);
      std::memset(work, ' ', 66);
      in_line = 0;
    }
  }
  if (work[0] != ' ' && trace.trace_on) trace_printf(0, "%s", work);
  trace.time_held = 0;
}

void (*trace_mask_outbound)(uint8_t* piu, int length);

void trace_mask_piu(uint8_t* piu, int length, const MU* mu) {
  if (mu && mu->hidden_set) {
    int n = length < (int)MU_PIU_ROOM ? length : (int)MU_PIU_ROOM;
    for (int i = 0; i < n; i++)
      if (mu->hidden[i >> 3] & (1u << (i & 7))) piu[i] = 0x5C;
    return;
  }
  if (trace_mask_outbound) {
    trace_mask_outbound(piu, length);
    return;
  }
  for (int i = 12; i < length; i++) piu[i] = 0x5C;  // all but TH, RH, AID and cursor address
}

void trace_xmt_dump(const MU* mu, const uint8_t* data, int length, int piu_at, int ebcdic) {
  if (trace.data_off || !trace.ring || !trace.ring_open || length <= 0) return;
  static uint8_t copy[1024];
  int n = length > (int)sizeof copy ? (int)sizeof copy : length;
  std::memcpy(copy, data, (size_t)n);
  if (piu_at >= 0 && piu_at < n) trace_mask_piu(copy + piu_at, n - piu_at, mu);
  trace_hex_dump(copy, length > (int)sizeof copy ? length : n, ebcdic);
}

void trace_flush() {
  switch (trace.device) {
    case 'M':
    case 'm': trace_flush_monitor(); break;
    case 'c': trace_flush_com(); break;
    case 'd': trace_flush_file(); break;
    default: trace.pending = 0; trace.read_pos = trace.write_pos; break;
  }
  if (trace.pending == 0 && !trace.ring_open) trace.ring_open = 1;
}

void trace_flush_file() {
  if (!trace.ring || trace.drain_busy) return;
  trace.drain_busy++;
  enter_critical();
  uint16_t pending = trace.pending;
  uint16_t read = trace.read_pos;
  leave_critical();
  while (pending) {
    int piece = read + pending > TRACE_USABLE ? TRACE_USABLE - read : pending;
    int written = trace_file_ops.write(trace.port, trace.ring + read, piece);
    if (written < 0) written = 0;
    read = (uint16_t)((read + written) % TRACE_USABLE);
    pending = (uint16_t)(pending - written);
    enter_critical();
    trace.read_pos = read;
    trace.pending = (uint16_t)(trace.pending - written);
    leave_critical();
    if (written < piece) {
      trace_file_ops.rewind(trace.port);
      break;
    }
  }
  trace.drain_busy--;
}

static uint8_t uart_port_byte(int index, int reg) {
  TRACE_UART& u = trace_uart[index];
  switch (reg) {
    case 5: return 0x20;  // transmit holding register empty
    case 6: return u.msr;
    default: return 0;
  }
}

void trace_flush_com() {
  if (!trace.ring || trace.drain_busy) return;
  trace.drain_busy++;
  int index = trace_uart_index(trace.port);
  TRACE_UART& u = trace_uart[index];
  u.mcr = 3;
  for (int sent = 0; trace.pending && sent < TRACE_COM_BURST; sent++) {
    if ((uart_port_byte(index, 6) & 0x30) != 0x30) break;
    while (!(uart_port_byte(index, 5) & 0x20)) {}
    if (u.sent_count < sizeof u.sent) u.sent[u.sent_count++] = trace.ring[trace.read_pos];
    trace.read_pos = (uint16_t)((trace.read_pos + 1) % TRACE_USABLE);
    trace.pending--;
  }
  trace.drain_busy--;
}

void trace_flush_monitor() {
  if (!trace.ring || trace.drain_busy) return;
  trace.drain_busy++;
  char line[82];
  int n = 0;
  while (trace.pending) {
    char c = trace.ring[trace.read_pos];
    trace.read_pos = (uint16_t)((trace.read_pos + 1) % TRACE_USABLE);
    trace.pending--;
    bool end = false;
    if (c == '\n') {
      end = true;
    } else if (n == 81) {
      end = true;  // the 82nd character is dropped
    } else {
      line[n++] = c == '\r' ? ' ' : c;
    }
    if (end) {
      line[n] = 0;
      if (trace.device == 'M') trace_mono_line(line);
      else trace_monitor_line(line);
      n = 0;
    }
  }
  if (n) {
    // A partial line stays for the next drain: put it back in front of the read position.
    trace.read_pos = (uint16_t)((trace.read_pos + TRACE_USABLE - n) % TRACE_USABLE);
    trace.pending = (uint16_t)(trace.pending + n);
  }
  trace.drain_busy--;
}

// The monochrome adapter's text screen (segment B000H); a '1' in its first cell shows that the
// trace has found it.
uint16_t get_mono_selector() {
  trace_mono_screen[0][0] = 0x31;
  trace_mono_screen[0][1] = 0x07;
  return 0xB000;
}

void trace_mono_line(const char* text) {
  if (trace.mono_row > 24) trace.mono_row = 0;
  uint8_t* row = trace_mono_screen[trace.mono_row];
  size_t len = std::strlen(text);
  for (int i = 0; i < 80; i++) {
    row[2 * i] = i < (int)len ? (uint8_t)text[i] : 0x20;
    row[2 * i + 1] = 7;
  }
  trace.mono_row++;
}

// Tracing may have been switched off from the menu since: what the ring still holds goes out
// all the same, and the file is closed whenever one was opened.
void trace_close() {
  if (!trace.ring) return;
  trace_flush();
  if (trace.file_open) {
    trace_file_ops.close(trace.port);
    trace.file_open = 0;
    trace.device = 0;
  }
  trace.trace_on = 0;
}

}  // namespace ENGINE_NS
