// The module registry (programs and libraries of the suite, registered by name at static
// initialisation), libraries loaded from the configured directory, and resources.
#include <dirent.h>
#include <dlfcn.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "win16/desktop_internal.h"
#include "win16/profile.h"

namespace dsk {

namespace {

// Keeps two lists of modules: those registered by the program itself, which stay listed for good,
// and shared objects opened on demand, which are dropped when their last use ends. Handles come
// from a separate number range for each list, and usage counts together with running tasks decide
// whether a handle is valid. module_of is the common way from a handle to a module, and the
// resource loaders, GetProcAddress and FreeLibrary all go through it. Names are reduced by
// module_name_from before they are stored or compared.
constexpr HMODULE kFirstModule = 0x5000;

// A local static is built on first use, so registrations from other files' static initialisers
// work whatever order those run in.
std::vector<std::unique_ptr<Module>>& registry() {
  static std::vector<std::unique_ptr<Module>> r;
  return r;
}

std::vector<std::unique_ptr<Module>> g_loaded;  // shared objects of this desktop
// Registered modules count up from 0x5000, so 2048 of them fit before the two ranges meet.
HMODULE g_next_dl = 0x5800;
// An HACCEL is a position in this list plus one, which leaves 0 free to mean failure.
std::vector<const AcceleratorTemplate*> g_accels;

// The comparison is exact, so the name must already have been through module_name_from.
Module* find_registered(const std::string& name) {
  for (auto& m : registry())
    if (m->name == name) return m.get();
  return nullptr;
}

// A program started as a task may have a usage of 0, so running tasks count as well.
bool live(const Module* m) {
  if (m->usage > 0) return true;
  for (Task* t : st().tasks)
    if (t->module == m) return true;
  return false;
}

// A count of SIZE_MAX means a table of unknown length that ends at an entry with neither ordinal
// nor name. The name is either a string, compared without case, or an ordinal carried in the
// pointer's low word.
const ModuleExport* find_export(const ModuleExport* table, size_t count, LPCSTR name) {
  if (!table) return nullptr;
  for (size_t i = 0; count == SIZE_MAX ? (table[i].ordinal || table[i].name) : i < count; i++) {
    const ModuleExport& e = table[i];
    if (IS_INTRESOURCE(name)) {
      if (e.ordinal && e.ordinal == (WORD)(uintptr_t)name) return &e;
    } else if (e.name && strcasecmp(e.name, name) == 0) {
      return &e;
    }
  }
  return nullptr;
}

// Finds name (DOS-style, case-insensitive) in dir: NAME, name.so or libname.so.
std::string find_in_dir(const std::string& dir, const std::string& file, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::string want[3] = {lower(file), lower(base) + ".so", "lib" + lower(base) + ".so"};
  std::string found;
  int rank = 3;
  while (dirent* e = readdir(d)) {
    std::string n = lower(e->d_name);
    // Only names better than the best so far are tried. If libfoo.so turns up first, rank becomes
    // 2 and a later foo.so still replaces it, but not the other way round, so the order of the
    // directory doesn't matter.
    for (int i = 0; i < rank; i++)
      if (n == want[i]) {
        // The path keeps the spelling found on disk, since the file system may tell case apart.
        found = dir + "/" + e->d_name;
        rank = i;
      }
  }
  closedir(d);
  return found;
}

// The resolved file must lie in the resolved directory: no symbolic link leads out of it.
bool inside(const std::string& dir, const std::string& path) {
  char rd[PATH_MAX], rp[PATH_MAX];
  if (!realpath(dir.c_str(), rd) || !realpath(path.c_str(), rp)) return false;
  size_t n = std::strlen(rd);
  // For a directory /lib, /lib/foo.so passes; /library/foo.so fails because the character after
  // the prefix is not a slash, and /lib/sub/foo.so fails on its second slash.
  return std::strncmp(rd, rp, n) == 0 && rp[n] == '/' && !std::strchr(rp + n + 1, '/');
}

}  // namespace

std::string upper(const std::string& s) {
  std::string r = s;
  // The cast matters for characters above 127: toupper is undefined for a negative char.
  for (char& c : r) c = (char)std::toupper((unsigned char)c);
  return r;
}

std::string lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = (char)std::tolower((unsigned char)c);
  return r;
}

// Drops the path and one known extension, then upper-cases: C:\APPS\foo.exe gives FOO, and
// foo.dll.so gives FOO.DLL. A name that is nothing but an extension is kept whole.
std::string module_name_from(const std::string& word) {
  std::string w = word;
  size_t cut = w.find_last_of("\\/:");
  if (cut != std::string::npos) w = w.substr(cut + 1);
  std::string u = upper(w);
  for (const char* ext : {".EXE", ".DLL", ".SO"})
    if (u.size() > std::strlen(ext) && u.compare(u.size() - std::strlen(ext), std::string::npos, ext) == 0) {
      u.resize(u.size() - std::strlen(ext));
      break;
    }
  return u;
}

Module* find_program(const std::string& name) {
  Module* m = find_registered(name);
  return m && m->program ? m : nullptr;
}

// Accepts a module's handle or a task's instance handle. A module that is known but not in use
// gives null, as if it had not been loaded.
Module* module_of(HINSTANCE h) {
  if (!h) return nullptr;
  for (auto& m : registry())
    if (m->hmod == h) return live(m.get()) ? m.get() : nullptr;
  for (auto& m : g_loaded)
    if (m->hmod == h) return m->usage > 0 ? m.get() : nullptr;
  for (Task* t : st().tasks)
    if (t->hinst == h) return t->module;
  return nullptr;
}

HMODULE module_handle(Module* m) { return m ? m->hmod : 0; }

// Registered modules stay but are renumbered by position with no uses; shared objects are closed
// and forgotten. Handles of modules and accelerator tables given out before this call are no
// longer valid.
void reset_modules() {
  HMODULE h = kFirstModule;
  for (auto& m : registry()) {
    m->usage = 0;
    m->hmod = h++;
  }
  for (auto& m : g_loaded)
    if (m->dl) dlclose(m->dl);
  g_loaded.clear();
  g_next_dl = 0x5800;
  g_accels.clear();
}

const ModuleResources* resources_of(HINSTANCE h) {
  Module* m = module_of(h);
  return m ? m->res : nullptr;
}

const DialogTemplate* find_dialog(HINSTANCE h, LPCSTR name) {
  const ModuleResources* r = resources_of(h);
  if (!r || !name) return nullptr;
  for (size_t i = 0; i < r->dialog_count; i++) {
    const DialogTemplate& d = r->dialogs[i];
    // IS_INTRESOURCE has to be tested first: an integer id packed in the pointer must not be read
    // as a string.
    if (IS_INTRESOURCE(name) ? d.id == (WORD)(uintptr_t)name : (d.name && strcasecmp(d.name, name) == 0)) return &d;
  }
  return nullptr;
}

}  // namespace dsk

using namespace dsk;

static void add_module(std::unique_ptr<Module> m) {
  auto& r = registry();
  for (auto& old : r)
    if (old->name == m->name) {
      // A second registration under the same name takes over the handle and the place in the list.
      // The old Module is destroyed, so pointers to it must not be kept.
      m->hmod = old->hmod;
      old = std::move(m);
      return;
    }
  m->hmod = (HMODULE)(kFirstModule + r.size());
  r.push_back(std::move(m));
}

// The resource and export tables are kept by pointer, so they must live as long as the
// registration.
void desktop_register_program(const char* name, WinMainProc main, const ModuleResources* res,
                              const ModuleExport* exports, size_t count) {
  auto m = std::make_unique<Module>();
  m->name = module_name_from(name);
  m->program = true;
  m->main = main;
  m->res = res;
  m->exports = exports;
  m->export_count = count;
  add_module(std::move(m));
}

void desktop_register_library(const char* name, const ModuleExport* exports, size_t count,
                              const ModuleResources* res, LibInitProc init, LibExitProc exit) {
  auto m = std::make_unique<Module>();
  m->name = module_name_from(name);
  m->exports = exports;
  m->export_count = count;
  m->res = res;
  m->init = init;
  m->exit = exit;
  add_module(std::move(m));
}

std::vector<std::string> desktop_program_names() {
  std::vector<std::string> out;
  for (auto& m : registry())
    if (m->program) out.push_back(m->name);
  return out;
}

bool desktop_is_program(const char* name) { return name && find_program(module_name_from(name)); }

// By the Win16 convention a result below 32 is an error, not a handle. Registered modules are
// tried first, then shared objects already open, and only then the library directory.
HINSTANCE LoadLibrary(LPCSTR name) {
  if (!name || !*name) return 2;
  std::string n = name;
  // Only a bare file name is accepted: a path, a drive or two dots in a row is refused before any
  // lookup.
  if (n.find_first_of("/\\:") != std::string::npos || n.find("..") != std::string::npos) return 3;
  std::string base = module_name_from(n);
  if (Module* m = find_registered(base)) {
    // The library's init runs only when usage goes from 0 to 1. The count is raised first so that
    // module_of already accepts the handle while init runs; if init fails it goes back to 0 and
    // the next load tries again.
    if (++m->usage == 1 && m->init && !m->program && !m->init(m->hmod)) {
      m->usage = 0;
      return 20;
    }
    return m->hmod;
  }
  for (auto& m : g_loaded)
    if (m->name == base && m->usage > 0) {
      m->usage++;
      return m->hmod;
    }
  const std::string& dir = st().config.library_dir;
  if (dir.empty()) return 2;
  std::string path = find_in_dir(dir, n, base);
  if (path.empty()) return 2;
  if (!inside(dir, path)) return 3;
  // RTLD_NOW makes a missing symbol fail here instead of at a later call, and RTLD_LOCAL keeps the
  // library's symbols from resolving those of others.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) return 11;
  auto m = std::make_unique<Module>();
  m->name = base;
  m->dl = dl;
  m->path = path;
  m->usage = 1;
  // The export table is optional; without it GetProcAddress relies on dlsym alone.
  if (auto proc = (DesktopExportsProc)dlsym(dl, DESKTOP_EXPORTS_SYMBOL)) m->dl_exports = proc();
  for (;;) {
    HMODULE h = g_next_dl++;
    // Handles run from 0x5800 to 0x5FFE and then start over, so the loop has to skip those still
    // held by open libraries.
    if (g_next_dl >= 0x5FFF) g_next_dl = 0x5800;
    bool used = false;
    for (auto& o : g_loaded) used = used || o->hmod == h;
    if (!used) {
      m->hmod = h;
      break;
    }
  }
  // Copied out first, because m is empty once it has been moved into the list.
  HMODULE h = m->hmod;
  g_loaded.push_back(std::move(m));
  return h;
}

// Only the last release does more than count down: it calls exit, then closes a shared object and
// erases its entry, which destroys the Module. A registered module stays listed and can be loaded
// again.
void FreeLibrary(HINSTANCE h) {
  Module* m = module_of(h);
  if (!m || m->usage <= 0) return;
  if (--m->usage > 0) return;
  if (m->exit) m->exit();
  if (m->dl) {
    dlclose(m->dl);
    m->dl = nullptr;
    for (auto it = g_loaded.begin(); it != g_loaded.end(); ++it)
      if (it->get() == m) {
        g_loaded.erase(it);
        break;
      }
  }
}

FARPROC GetProcAddress(HINSTANCE h, LPCSTR name) {
  Module* m = module_of(h);
  if (!m || !name) return nullptr;
  if (m->dl) {
    // The table is searched first and ignores case; dlsym, the fallback for names, does not.
    // Ordinals can be answered by the table only.
    if (const ModuleExport* e = find_export(m->dl_exports, SIZE_MAX, name)) return e->proc;
    if (IS_INTRESOURCE(name)) return nullptr;
    void* p = dlsym(m->dl, name);
    return p ? (FARPROC)p : nullptr;
  }
  const ModuleExport* e = find_export(m->exports, m->export_count, name);
  return e ? e->proc : nullptr;
}

// Doesn't raise the usage count, so the handle lasts only as long as someone else keeps the module
// in use. A null name means the calling task's own module.
HMODULE GetModuleHandle(LPCSTR name) {
  if (!name) {
    Task* t = self();
    return t && t->module ? t->module->hmod : 0;
  }
  std::string base = module_name_from(name);
  // The keyboard driver SYSTEM.INI names answers as KEYBOARD whatever its file's name.
  if (base == "KEYBOARD" && keyboard_module()) return keyboard_module();
  if (Module* m = find_registered(base)) return live(m) ? m->hmod : 0;
  for (auto& m : g_loaded)
    if (m->name == base && m->usage > 0) return m->hmod;
  return 0;
}

// Each task running the module counts as one more use on top of the LoadLibrary count.
int GetModuleUsage(HINSTANCE h) {
  Module* m = module_of(h);
  if (!m) return 0;
  int n = m->usage;
  for (Task* t : st().tasks)
    if (t->module == m) n++;
  return n;
}

int GetModuleFileName(HINSTANCE h, LPSTR buf, int size) {
  Module* m = module_of(h);
  if (!m || !buf || size <= 0) return 0;
  // Every module lives in the Windows directory of this desktop, as the suite was installed.
  char dir[260];
  UINT n0 = GetWindowsDirectory(dir, sizeof dir);
  std::string f = (n0 > 0 && n0 < sizeof dir ? std::string(dir) : std::string("C:\\WINDOWS"));
  // The separator follows the directory's own style, so C:\WINDOWS and a program FOO give
  // C:\WINDOWS\FOO.EXE.
  if (!f.empty() && f.back() != '\\' && f.back() != '/') f += f.find('/') != std::string::npos ? '/' : '\\';
  f += m->name + (m->program ? ".EXE" : ".DLL");
  // A long path is cut to leave room for the terminator: a size of 8 yields at most 7 characters,
  // and the returned length leaves the terminator out.
  int n = (int)std::min<size_t>(f.size(), (size_t)size - 1);
  std::memcpy(buf, f.data(), (size_t)n);
  buf[n] = 0;
  return n;
}

// ---- resources --------------------------------------------------------------------------------------------------
int LoadString(HINSTANCE h, UINT id, LPSTR buf, int size) {
  if (!buf || size <= 0) return 0;
  // Emptied at once, so a missing module or string leaves an empty text rather than old contents.
  buf[0] = 0;
  const ModuleResources* r = resources_of(h);
  if (!r) return 0;
  for (size_t i = 0; i < r->string_count; i++) {
    if (r->strings[i].id != id || !r->strings[i].text) continue;
    int n = (int)std::min<size_t>(std::strlen(r->strings[i].text), (size_t)size - 1);
    std::memcpy(buf, r->strings[i].text, (size_t)n);
    buf[n] = 0;
    return n;
  }
  return 0;
}

HMENU LoadMenu(HINSTANCE h, LPCSTR name) {
  const ModuleResources* r = resources_of(h);
  if (!r || !name) return 0;
  for (size_t i = 0; i < r->menu_count; i++) {
    const MenuTemplate& m = r->menus[i];
    if (IS_INTRESOURCE(name) ? m.id == (WORD)(uintptr_t)name : (m.name && strcasecmp(m.name, name) == 0))
      return dsk_build_menu(m.items, m.count);
  }
  return 0;
}

HACCEL LoadAccelerators(HINSTANCE h, LPCSTR name) {
  const ModuleResources* r = resources_of(h);
  if (!r || !name) return 0;
  for (size_t i = 0; i < r->accelerator_count; i++) {
    const AcceleratorTemplate& a = r->accelerators[i];
    if (IS_INTRESOURCE(name) ? a.id == (WORD)(uintptr_t)name : (a.name && strcasecmp(a.name, name) == 0)) {
      // Each call adds an entry, even for a table loaded before; entries go only in reset_modules.
      g_accels.push_back(&a);
      return (HACCEL)g_accels.size();
    }
  }
  return 0;
}

int TranslateAccelerator(HWND hwnd, HACCEL accel, LPMSG msg) {
  if (!msg || accel == 0 || accel > g_accels.size()) return 0;
  const AcceleratorTemplate* a = g_accels[accel - 1];
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!key && !chr) return 0;
  // The shift keys as they were when the key was pressed; Alt also from the message kind.
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  bool alt = msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSCHAR || GetKeyState(VK_MENU) < 0;
  for (size_t i = 0; i < a->count; i++) {
    const AcceleratorEntry& e = a->entries[i];
    bool virt = (e.flags & FVIRTKEY) != 0;
    // Virtual-key entries match key-down messages only, and character entries match character
    // messages only.
    if (virt != key || e.key != msg->wParam) continue;
    // Modifiers must match exactly, not just be present: an entry for Ctrl+S does not fire while
    // Alt is down as well.
    if (((e.flags & FALT) != 0) != alt) continue;
    // A character entry's shift and control are in the character itself.
    if (virt && (((e.flags & FSHIFT) != 0) != shift || ((e.flags & FCONTROL) != 0) != ctrl)) continue;
    // The 1 in lParam's high word tells the window that the command came from an accelerator; a
    // menu choice carries 0 there.
    SendMessage(hwnd, WM_COMMAND, e.cmd, MAKELONG(0, 1));
    return 1;
  }
  return 0;
}
