// SITECFG, the read side: one read session per task (the engines read their records at start-up
// in one go, between CFGINITIALIZE and CFGTERMINATE).
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <unistd.h>

#include "sitecfg/sitecfg.h"
#include "sitecfg/store.h"

namespace {

struct ReadSession {
  bool active = false;
  bool read = false;
  std::string file;
  sitecfg::Store store;
};

std::mutex g_lock;
// Each desktop task runs on its own thread and has its own read session, so a task that ends
// in the middle of one never blocks another engine's start-up.
thread_local ReadSession g_read;


}  // namespace

const char* sitecfg_store_dir() {
  // The same rule as the utility library's: ZUR_CFGDIR, else the current directory.
  static thread_local std::string dir;
  const char* env = std::getenv("ZUR_CFGDIR");
  if (env && *env) {
    dir = env;
  } else {
    char cwd[PATH_MAX];
    dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
  }
  if (dir.back() != '/') dir += '/';
  return dir.c_str();
}

const char* sitecfg_default_file() {
  static thread_local std::string file;
  file = std::string(sitecfg_store_dir()) + "COM.CFG";
  return file.c_str();
}

namespace {
SitecfgPathMapper g_mapper = nullptr;
}

void sitecfg_set_path_mapper(SitecfgPathMapper mapper) { g_mapper = mapper; }

BOOL sitecfg_host_path(const char* dos_path, char* out, size_t out_size) {
  if (!out || out_size == 0) return FALSE;
  out[0] = 0;
  if (!dos_path) return FALSE;
  if (g_mapper) return g_mapper(dos_path, out, out_size);
  const char* p = dos_path;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') p += 2;
  size_t n = 0;
  for (; *p; ++p) {
    if (n + 1 >= out_size) {
      out[0] = 0;
      return FALSE;
    }
    out[n++] = *p == '\\' ? '/' : *p;
  }
  out[n] = 0;
  return TRUE;
}

namespace sitecfg {

// Shared by both sides: copy a record into a caller's buffer, zero-filling the rest.
WORD copy_out(const Record& r, LPVOID buffer, WORD size, WORD* got) {
  size_t n = r.data.size() < size ? r.data.size() : size;
  std::memcpy(buffer, r.data.data(), n);
  if (n < size) std::memset(static_cast<uint8_t*>(buffer) + n, 0, size - n);
  if (got) *got = WORD(n);
  return CFG_OK;
}

}  // namespace sitecfg

WORD CFGINITIALIZE(LPCSTR file, LPVOID reserved1, LPVOID reserved2, WORD mode) {
  if (reserved1 || reserved2 || mode != 1) return CFG_E_BADARG;
  std::string path = file && *file ? std::string(file) : std::string(sitecfg_default_file());
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_read.active) return CFG_E_ACTIVE;
  g_read = ReadSession{};
  g_read.active = true;
  g_read.file = path;
  return CFG_OK;
}

WORD CFGREADCONFIG(WORD which, LPVOID reserved1, LPVOID reserved2) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_read.active) return CFG_E_NOTINIT;
  if (which != 0 || reserved1 || reserved2) return CFG_E_BADARG;
  g_read.read = false;
  WORD st = sitecfg::load_file(g_read.file, &g_read.store);
  if (st != CFG_OK) return st;
  g_read.read = true;
  return CFG_OK;
}

WORD CFGGETFIRSTRID(WORD type, LPWORD count, LPWORD rid) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_read.active) return CFG_E_NOTINIT;
  if (!g_read.read) return CFG_E_NOTREAD;
  if (!count || !rid) return CFG_E_BADARG;
  WORD n = 0, first = 0;
  for (auto& r : g_read.store.records)
    if (r.type == type && n++ == 0) first = r.id;
  *count = n;
  if (n == 0) return CFG_E_NORECORD;
  *rid = first;
  return CFG_OK;
}

WORD CFGGETNEXTRID(WORD type, LPWORD rid) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_read.active) return CFG_E_NOTINIT;
  if (!g_read.read) return CFG_E_NOTREAD;
  if (!rid) return CFG_E_BADARG;
  auto& recs = g_read.store.records;
  size_t i = 0;
  while (i < recs.size() && recs[i].id != *rid) ++i;
  if (i == recs.size()) return CFG_E_NORECORD;
  for (++i; i < recs.size(); ++i)
    if (recs[i].type == type) {
      *rid = recs[i].id;
      return CFG_OK;
    }
  return CFG_E_NOMORE;
}

WORD CFGREADRECORD(WORD rid, LPVOID buffer, WORD size, LPWORD got) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_read.active) return CFG_E_NOTINIT;
  if (!g_read.read) return CFG_E_NOTREAD;
  if (!buffer || size == 0) return CFG_E_BADARG;
  const sitecfg::Record* r = g_read.store.find(rid);
  if (!r) return CFG_E_NORECORD;
  return sitecfg::copy_out(*r, buffer, size, got);
}

WORD CFGTERMINATE() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_read.active) return CFG_E_NOTINIT;
  g_read = ReadSession{};
  return CFG_OK;
}
