// SITECFGW, the read and write side: one open store per task, changed in memory and written back whole.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "sitecfg/sitecfg.h"
#include "sitecfg/store.h"

namespace sitecfg {
// Defined in sitecfg.cpp, so both read calls cut and zero-fill in the same way.
WORD copy_out(const Record& r, LPVOID buffer, WORD size, WORD* got);
}

namespace {

// Goes from closed to open (CFGWOPEN) to loaded (CFGWLOAD). Changes live only in `store` until
// CFGWSAVE writes them.
struct WriteSession {
  bool open = false;
  bool loaded = false;
  WORD mode = 0;
  std::string file;        // host path of the store that was opened
  sitecfg::Store store;
  std::vector<uint16_t> held;  // ids of created records not yet released
};

// Not recursive: a call that holds it must not call another exported function of this file. It is
// separate from the lock in sitecfg.cpp.
std::mutex g_lock;
thread_local WriteSession g_w;  // one open store per task

WORD report(LPWORD status, WORD st) {
  if (status) *status = st;
  return st;
}

// Guard shared by the record calls.
WORD ready() {
  if (!g_w.open) return CFG_E_NOTINIT;
  // Also the answer after a refused load, since CFGWLOAD then leaves `loaded` false.
  if (!g_w.loaded) return CFG_E_NOTREAD;
  return CFG_OK;
}

bool writable() { return g_w.mode == 2; }

}  // namespace

// Reads nothing yet, so a missing file shows up only in CFGWLOAD. A store that is already open is
// replaced and its unsaved changes are lost, but a refused argument or name returns before the old
// session is touched.
WORD CFGWOPEN(LPCSTR file, LPVOID r1, LPVOID r2, LPVOID r3, LPVOID r4, LPVOID r5, WORD mode) {
  if (r1 || r2 || r3 || r4 || r5 || (mode != 1 && mode != 2)) return CFG_E_BADARG;
  std::string path;
  if (file && *file) {
    char host[512];
    if (!sitecfg_host_path(file, host, sizeof host)) return CFG_E_NAME;
    path = host;
  } else {
    path = sitecfg_default_file();
  }
  std::lock_guard<std::mutex> hold(g_lock);
  g_w = WriteSession{};
  g_w.open = true;
  g_w.mode = mode;
  g_w.file = path;
  return CFG_OK;
}

WORD CFGWLOAD() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_w.open) return CFG_E_NOTINIT;
  // Cleared first, so that after a failed load the record calls are refused until a later load
  // succeeds.
  g_w.loaded = false;
  g_w.held.clear();
  WORD st = sitecfg::load_file(g_w.file, &g_w.store);
  if (st == CFG_E_NOFILE && writable()) {
    g_w.store = sitecfg::Store{};  // a store not yet saved starts empty
    st = CFG_OK;
  }
  if (st != CFG_OK) return st;
  g_w.loaded = true;
  return CFG_OK;
}

WORD CFGWCLOSE() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_w.open) return CFG_E_NOTINIT;
  g_w = WriteSession{};
  return CFG_OK;
}

WORD CFGWSAVE(WORD reserved, LPCSTR file, LPCSTR dir) {
  (void)reserved;
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return st;
  if (!writable()) return CFG_E_BADARG;
  if (file && *file && std::strpbrk(file, "\\/:")) return CFG_E_NAME;
  // "/cfg/COM.CFG" splits into "/cfg/" and "COM.CFG". Without a slash, npos + 1 wraps to 0, so the
  // directory is empty and the name is the whole string.
  std::string opened_dir = g_w.file.substr(0, g_w.file.find_last_of('/') + 1);
  std::string name = file && *file ? std::string(file) : g_w.file.substr(g_w.file.find_last_of('/') + 1);
  if (!dir || !*dir) return sitecfg::save_file(opened_dir + name, g_w.store);
  // The directory is resolved together with the name, so an existing file is found whatever its case.
  std::string dos = dir;
  // "C:\CFG" gains a separator, while "C:" stays as it is and gives "C:COM.CFG".
  if (dos.back() != '\\' && dos.back() != '/' && dos.back() != ':') dos += '\\';
  dos += name;
  char host[512];
  if (!sitecfg_host_path(dos.c_str(), host, sizeof host)) return CFG_E_NAME;
  return sitecfg::save_file(host, g_w.store);
}

WORD CFGWLINK(WORD parent, WORD child, LPWORD status) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return report(status, st);
  sitecfg::Record* p = g_w.store.find(parent);
  if (!p || !g_w.store.find(child) || parent == child) return report(status, CFG_E_NORECORD);
  // Tested before the limit, so repeating a link succeeds even on a full record.
  if (std::find(p->links.begin(), p->links.end(), child) != p->links.end()) return report(status, CFG_OK);
  if (p->links.size() >= CFG_MAX_LINKS) return report(status, CFG_E_FULL);
  p->links.push_back(child);
  return report(status, CFG_OK);
}

WORD CFGWCREATELINKED(WORD rid, WORD r1, WORD r2, WORD size, WORD r3, LPWORD status, LPWORD newrid,
                      LPWORD status2) {
  (void)r1, (void)r2, (void)r3;
  std::lock_guard<std::mutex> hold(g_lock);
  // Errors are carried in st instead of returned at once, so that both status words are filled on
  // every path.
  WORD st = ready();
  if (st == CFG_OK && (!newrid || !writable())) st = CFG_E_BADARG;
  sitecfg::Record* parent = st == CFG_OK ? g_w.store.find(rid) : nullptr;
  if (st == CFG_OK && !parent) st = CFG_E_NORECORD;
  // Checked before the add, so a full parent leaves no unlinked record behind.
  if (st == CFG_OK && parent->links.size() >= CFG_MAX_LINKS) st = CFG_E_FULL;
  uint16_t id = 0;
  if (st == CFG_OK) {
    // The name is copied and `parent` is not used after the add, because a container that grows
    // may move its elements; both records are looked up again by id.
    std::string name = parent->name;
    st = g_w.store.add(CFG_LINKED_TYPE, name, size, nullptr, &id);
  }
  if (st == CFG_OK) {
    g_w.store.find(id)->flags |= sitecfg::kFlagCreatedLinked;
    g_w.store.find(rid)->links.push_back(id);
    g_w.held.push_back(id);
    *newrid = id;
  }
  report(status2, st);
  return report(status, st);
}

WORD CFGWRELEASE(WORD rid) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return st;
  // Only ids from CFGWCREATELINKED that are still held count, so a second release gives
  // CFG_E_NORECORD.
  auto it = std::find(g_w.held.begin(), g_w.held.end(), rid);
  if (it == g_w.held.end()) return CFG_E_NORECORD;
  g_w.held.erase(it);
  // A created record that only its parent links was never taken up: drop it.
  sitecfg::Record* r = g_w.store.find(rid);
  // Null when the record was removed between its creation and this call; the release still
  // succeeds.
  if (r) {
    uint16_t parent = 0;
    for (auto& p : g_w.store.records)
      if (std::find(p.links.begin(), p.links.end(), rid) != p.links.end()) {
        parent = p.id;
        break;
      }
    // Ids start at 1, so 0 means that nobody links the record. If 3 created 5 and only 3 links it,
    // 5 is dropped; if 7 links it too, 5 stays.
    if (!parent || !g_w.store.linked_by_other(rid, parent)) g_w.store.remove(rid);
  }
  return CFG_OK;
}

WORD CFGWFINDRECORD(LPCSTR name, WORD type, WORD reserved, LPWORD rid) {
  (void)reserved;
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return st;
  if (!name || !rid) return CFG_E_BADARG;
  // Reads up to 33 characters, one over the limit, so an overlong name fails to match instead of
  // being cut down to a valid one.
  sitecfg::Record* r = g_w.store.find_named(std::string(name, strnlen(name, CFG_MAX_NAME + 1)), type);
  if (!r) return CFG_E_NORECORD;
  *rid = r->id;
  return CFG_OK;
}

WORD CFGWGETFIRSTRID(WORD type, LPWORD status, LPWORD rid) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return report(status, st);
  if (!rid) return report(status, CFG_E_BADARG);
  for (auto& r : g_w.store.records)
    if (r.type == type) {
      *rid = r.id;
      return report(status, CFG_OK);
    }
  return report(status, CFG_E_NORECORD);
}

WORD CFGWREADRECORD(WORD rid, LPVOID buffer, WORD size, LPWORD status) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return report(status, st);
  if (!buffer || size == 0) return report(status, CFG_E_BADARG);
  const sitecfg::Record* r = g_w.store.find(rid);
  if (!r) return report(status, CFG_E_NORECORD);
  // No count is passed back: a 100-byte record read with size 128 just ends in 28 zero bytes.
  return report(status, sitecfg::copy_out(*r, buffer, size, nullptr));
}

WORD CFGWWRITERECORD(WORD rid, const void* buffer, WORD link, WORD reserved) {
  (void)reserved;
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return st;
  if (!buffer || !writable()) return CFG_E_BADARG;
  sitecfg::Record* r = g_w.store.find(rid);
  if (!r || (link && (!g_w.store.find(link) || link == rid))) return CFG_E_NORECORD;
  // The record's own length decides, so the buffer must hold at least that many bytes.
  std::memcpy(r->data.data(), buffer, r->data.size());
  if (link) {
    // The record's earlier created records give way to the new one.
    std::vector<uint16_t> old;
    // Ids are collected first and removed later, so the links are not changed while this loop
    // walks them. Linked records without the created flag stay.
    for (uint16_t l : r->links) {
      const sitecfg::Record* c = g_w.store.find(l);
      if (l != link && c && (c->flags & sitecfg::kFlagCreatedLinked)) old.push_back(l);
    }
    if (std::find(r->links.begin(), r->links.end(), link) == r->links.end()) {
      // Links about to go do not count: with 64 links, one of them old, 64 - 1 = 63 lets the new
      // one in.
      if (r->links.size() - old.size() >= CFG_MAX_LINKS) return CFG_E_FULL;
      r->links.push_back(link);
    }
    for (uint16_t l : old) g_w.store.remove(l);
  }
  return CFG_OK;
}

WORD CFGWSETADAPTER(LPCSTR name, WORD type, WORD flag) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return st;
  if (!name || flag != 1 || !writable()) return CFG_E_BADARG;
  // Looks at 10 characters so that a name over 9 is refused, not shortened.
  std::string n(name, strnlen(name, 10));
  if (n.size() > 9) return CFG_E_NAME;
  if (!g_w.store.find_named(n, type)) return CFG_E_NORECORD;
  g_w.store.adapter_name = n;
  g_w.store.adapter_type = type;
  return CFG_OK;
}

// The new id is not put in `held`, so CFGWRELEASE does not apply to it. A null name becomes an
// empty one.
WORD CFGWADDRECORD(WORD type, LPCSTR name, WORD size, const void* data, LPWORD rid) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return st;
  if (!writable()) return CFG_E_BADARG;
  std::string n = name ? std::string(name, strnlen(name, CFG_MAX_NAME + 1)) : std::string();
  return g_w.store.add(type, n, size, data, rid);
}

WORD CFGWDELETERECORD(WORD rid) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return st;
  if (!writable()) return CFG_E_BADARG;
  if (!g_w.store.find(rid)) return CFG_E_NORECORD;
  // Unlike CFGWRELEASE, this removes the record even when others link to it.
  g_w.store.remove(rid);
  return CFG_OK;
}

WORD CFGWGETADAPTER(LPSTR name, WORD name_size, LPWORD type) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (WORD st = ready()) return st;
  if (!name || name_size == 0 || !type) return CFG_E_BADARG;
  // Leaves room for the NUL: with name_size 5, an 8-character name comes back as its first 4,
  // still with CFG_OK. The check above keeps name_size - 1 from wrapping at 0.
  size_t n = std::min<size_t>(g_w.store.adapter_name.size(), name_size - 1u);
  std::memcpy(name, g_w.store.adapter_name.data(), n);
  name[n] = 0;
  *type = g_w.store.adapter_type;
  return CFG_OK;
}
