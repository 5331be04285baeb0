// PSP per task, the desktop's interrupt vector table and the DOS version.
#include "win16/dos.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "win16/files.h"

namespace {

std::mutex g_mutex;
DOSVECTOR g_vectors[256];
std::vector<DOSVECTORCHANGE> g_changes;
bool g_vectors_ready = false;
BYTE g_major = 6, g_minor = 0;

// PSPs are paragraph numbers in conventional memory, one per task, never reused.
std::atomic<WORD> g_next_psp{0x1200};
struct TaskPsp {
  WORD own = 0;
  WORD current = 0;
};
thread_local TaskPsp t_psp;

TaskPsp& task_psp() {
  if (t_psp.own == 0) {
    t_psp.own = g_next_psp.fetch_add(0x20);
    t_psp.current = t_psp.own;
  }
  return t_psp;
}

// The BIOS and DOS serve these interrupts on any PC; the handlers do nothing here.
void bios_default(DOSREGS*, void*) {}

void load_defaults() {
  for (auto& v : g_vectors) v = DOSVECTOR{nullptr, nullptr, nullptr};
  for (int i = 0; i < 0x20; i++) g_vectors[i] = DOSVECTOR{bios_default, nullptr, "bios"};
  for (int i = 0x20; i <= 0x2F; i++) g_vectors[i] = DOSVECTOR{bios_default, nullptr, "dos"};
  g_vectors_ready = true;
}

void ensure_vectors() {
  if (!g_vectors_ready) load_defaults();
}

// Vectors handed out through registers (int 21h 35h), so that 25h can put one back: the far
// address F000:4*(i+1) stands for entry i. Called with g_mutex held.
std::vector<DOSVECTOR> g_issued;

void vector_to_regs(const DOSVECTOR& v, DOSREGS* r) {
  if (!v.proc) {
    r->es = 0;
    r->bx = 0;
    return;
  }
  size_t i = 0;
  while (i < g_issued.size() && !(g_issued[i].proc == v.proc && g_issued[i].context == v.context &&
                                  g_issued[i].tag == v.tag)) {
    i++;
  }
  if (i == g_issued.size()) {
    if (g_issued.size() >= 0x3FFE) {  // the offset space is full: reuse the oldest entry
      i = 0;
      g_issued[0] = v;
    } else {
      g_issued.push_back(v);
    }
  }
  r->es = 0xF000;
  r->bx = static_cast<WORD>(4 * (i + 1));
}

}  // namespace

WORD dos_get_psp() { return task_psp().current; }
void dos_set_psp(WORD psp) { task_psp().current = psp; }
WORD dos_task_psp() { return task_psp().own; }
UINT GetCurrentPDB() { return task_psp().own; }

DOSVECTOR dos_get_vector(BYTE number) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_vectors();
  return g_vectors[number];
}

void dos_set_vector(BYTE number, const DOSVECTOR& vector) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ensure_vectors();
  g_vectors[number] = vector;
  g_changes.push_back(DOSVECTORCHANGE{number, vector.tag ? vector.tag : (vector.proc ? "?" : "0:0")});
}

BOOL dos_vector_is_unset(BYTE number) { return dos_get_vector(number).proc == nullptr ? TRUE : FALSE; }

BOOL dos_interrupt(BYTE number, DOSREGS* regs) {
  DOSVECTOR v = dos_get_vector(number);  // the handler runs without the table locked
  if (!v.proc) return FALSE;
  v.proc(regs, v.context);
  return TRUE;
}

std::vector<DOSVECTORCHANGE> dos_vector_changes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_changes;
}

void dos_reset_vectors() {
  std::lock_guard<std::mutex> lock(g_mutex);
  load_defaults();
  g_changes.clear();
}

WORD dos_get_version() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<WORD>(g_major | (g_minor << 8));
}

void dos_set_version(BYTE major, BYTE minor) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_major = major;
  g_minor = minor;
}

void DOS3Call(DOSREGS* r) {
  if (!r) return;
  BYTE ah = HIBYTE(r->ax), al = LOBYTE(r->ax);
  r->flags &= static_cast<WORD>(~DOS_CARRY);
  switch (ah) {
    case 0x0E:  // select drive: AL = number of drives
      dos_set_drive(r->dx & 0xFF);
      r->ax = static_cast<WORD>((r->ax & 0xFF00) | 26);
      break;
    case 0x19:  // current drive
      r->ax = static_cast<WORD>((r->ax & 0xFF00) | (dos_get_drive() & 0xFF));
      break;
    case 0x25: {  // set vector: only what 35h handed out can be put back through registers
      std::lock_guard<std::mutex> lock(g_mutex);
      ensure_vectors();
      if (r->ds == 0 && r->dx == 0) {
        g_vectors[al] = DOSVECTOR{nullptr, nullptr, nullptr};
        g_changes.push_back(DOSVECTORCHANGE{al, "0:0"});
      } else if (r->ds == 0xF000 && r->dx % 4 == 0 && r->dx / 4 >= 1 && r->dx / 4 <= g_issued.size()) {
        g_vectors[al] = g_issued[r->dx / 4 - 1];
        const char* tag = g_vectors[al].tag;
        g_changes.push_back(DOSVECTORCHANGE{al, tag ? tag : "?"});
      } else {
        r->flags |= DOS_CARRY;
      }
      break;
    }
    case 0x30:
      r->ax = dos_get_version();
      r->bx = 0;
      r->cx = 0;
      break;
    case 0x35: {
      std::lock_guard<std::mutex> lock(g_mutex);
      ensure_vectors();
      vector_to_regs(g_vectors[al], r);
      break;
    }
    case 0x50:
      dos_set_psp(r->bx);
      break;
    case 0x51:
    case 0x62:
      r->bx = dos_get_psp();
      break;
    default:
      r->ax = 1;
      r->flags |= DOS_CARRY;
      break;
  }
}
