// DOS paths, drives, per-task current directories and the desktop-wide file handle table.
#include "win16/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win16/profile.h"

namespace {

// Drives are indexed from 0 for A: to 25 for Z:, so a letter becomes an index by upper-casing it
// and subtracting 'A'.
constexpr int kDrives = 26;
constexpr HFILE kFirstHandle = 5;     // 0 to 4 are DOS's standard handles
// Handles 5 to 254 allow 250 open files for the whole desktop; once they are taken, open_host
// fails with DOSERR_TOO_MANY_OPEN.
constexpr HFILE kLastHandle = 254;

// Filled on first use by drives(). A mapped root is "/" itself or starts with '/' and has no
// trailing one; the prefix tests in compute_start and host_to_dos_locked rely on that.
struct DriveMap {
  bool loaded = false;
  std::string root[kDrives];          // host directory without trailing '/', "" = unmapped
  int start_drive = 2;
  std::string start_dir;              // DOS directory below the start drive's root, "\A\B" or ""
};

// Per task: the current drive and each drive's current directory, kept as DOS components.
struct TaskDirs {
  bool init = false;
  int drive = 2;
  std::vector<std::string> dir[kDrives];
  // Written when a call fails and left alone when one succeeds, so it means something only right
  // after a failure.
  WORD last_error = 0;
};

// Device and inode identify the file itself, so share_conflict recognises it even when it was
// opened through another path or a link.
struct OpenFileEntry {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  int access = 0;                     // READ / WRITE / READ_WRITE
  int share = 0;                      // OF_SHARE_* value
};

// Guards g_drives, g_files and g_generation. It is not recursive: the public functions take it,
// and the helpers in this namespace expect it held and must not lock it again.
std::mutex g_mutex;
DriveMap g_drives;
std::map<HFILE, OpenFileEntry> g_files;
thread_local TaskDirs t_dirs;
unsigned g_generation = 1;            // files_reset bumps it; tasks then start afresh
// Starts unequal to g_generation, and falls behind again whenever the drive map changes; task()
// compares the two to notice stale directories.
thread_local unsigned t_generation = 0;

// Empty pieces are dropped, so leading, doubled and trailing slashes vanish: "\A\\B\" gives A and
// B, and "\" gives an empty list, which stands for the root.
std::vector<std::string> split_components(const std::string& path) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Lexically normal absolute form of a host path.
std::string host_normal(const std::string& path) {
  std::string base;
  // A relative path is taken from the process's working directory; if that cannot be read, it is
  // taken from the root.
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) base = cwd;
  }
  std::vector<std::string> parts;
  for (const std::string& p : split_components(base + "/" + path)) {
    if (p == ".") continue;
    if (p == "..") {
      // ".." at the root stays at the root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  // The root itself comes out as an empty string, not "/". Code that stores the result as a drive
  // root must turn it into "/", because an empty root means unmapped.
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out;
}

// An empty path stands for the host root, as host_normal returns it. stat follows links, so a link
// to a directory counts as one.
bool is_directory(const std::string& host) {
  struct stat st;
  return stat(host.empty() ? "/" : host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void compute_start(DriveMap& m) {
  char cwd[4096];
  std::string here = getcwd(cwd, sizeof cwd) ? host_normal(cwd) : std::string();
  // The deepest drive whose directory holds the start directory becomes the current drive.
  int best = -1;
  size_t best_len = 0;
  for (int d = 0; d < kDrives; d++) {
    if (m.root[d].empty()) continue;
    const std::string& r = m.root[d];
    // The character after the prefix must be a slash, or a sibling would match: with root
    // "/home/a", the directory "/home/ab" has 'b' at index 7 and is rejected. The length test
    // comes first so that this index exists.
    bool inside = r == "/" || here == r || (here.size() > r.size() && here.compare(0, r.size(), r) == 0 &&
                                            here[r.size()] == '/');
    if (!inside) continue;
    // Only a strictly longer root replaces the best one, so of two letters mapped to the same
    // directory the earlier wins.
    if (best < 0 || r.size() > best_len) {
      best = d;
      best_len = r.size();
    }
  }
  if (best < 0) {
    m.start_drive = 2;
    // No drive holds the start directory, so tasks start in a drive's root. C: is taken if mapped,
    // since the loop stops there; otherwise the last mapped letter remains, so D: and F: alone
    // give F:. With nothing mapped it stays at C:, and parse_dos refuses paths on it.
    for (int d = 0; d < kDrives; d++) {
      if (!m.root[d].empty()) {
        m.start_drive = d;
        if (d == 2) break;
      }
    }
    m.start_dir.clear();
    return;
  }
  m.start_drive = best;
  const std::string& r = m.root[best];
  // The remainder keeps its leading slash, which split_components drops later: root "/dos" and
  // directory "/dos/zur" leave "/zur".
  m.start_dir = r == "/" ? here : here.substr(r.size());
}

void load_default_drives(DriveMap& m) {
  for (auto& r : m.root) r.clear();
  m.root[2].assign(1, '/');  // (assign of a literal: a false -Wrestrict of g++ 12 at -O3)
  // ZUR_DRIVES="C=/dir;D=/other": each entry replaces the default for its letter.
  if (const char* env = std::getenv("ZUR_DRIVES")) {
    std::string spec = env;
    size_t pos = 0;
    // The last entry has no separator, so its end is the string's size and pos then passes it,
    // ending the loop. "C=/a;D=/b" has size 9: the entries end at 4 and 9, and pos goes 0, 5, 10.
    while (pos <= spec.size()) {
      size_t end = spec.find_first_of(";,", pos);
      if (end == std::string::npos) end = spec.size();
      std::string item = spec.substr(pos, end - pos);
      // An entry needs a letter, a separator and at least one more character; others are skipped
      // without an error.
      if (item.size() >= 3 && std::isalpha(static_cast<unsigned char>(item[0])) &&
          (item[1] == '=' || item[1] == ':')) {
        int d = std::toupper(static_cast<unsigned char>(item[0])) - 'A';
        std::string dir = item.substr(2);
        // Accepts "C:=/dir" as well: the ':' was taken as the separator, so the '=' is still in
        // front of the directory.
        if (!dir.empty() && dir[0] == '=') dir = dir.substr(1);
        std::string norm = host_normal(dir);
        m.root[d] = norm.empty() ? "/" : norm;
      }
      pos = end + 1;
    }
  }
  m.loaded = true;
  compute_start(m);
}

// Loads the map on first use, so callers go through this rather than g_drives. Call with g_mutex
// held.
DriveMap& drives() {
  if (!g_drives.loaded) load_default_drives(g_drives);
  return g_drives;
}

// Returns the calling thread's directories, rebuilding them on first use or after the drive map
// changed. A rebuild puts the task in the start directory, every other drive at its root, and
// clears last_error. Call with g_mutex held, since it reads the shared map and generation.
TaskDirs& task() {
  if (!t_dirs.init || t_generation != g_generation) {
    DriveMap& m = drives();
    t_dirs = TaskDirs{};
    t_dirs.init = true;
    t_dirs.drive = m.start_drive;
    t_dirs.dir[m.start_drive] = split_components(m.start_dir);
    t_generation = g_generation;
  }
  return t_dirs;
}

void set_error(WORD e) { t_dirs.last_error = e; }

// The parts of a DOS path: its drive and its components below the drive's directory.
struct DosPath {
  // Stays -1 until a path has been resolved; host_of and dos_text use it as an index or letter
  // offset without checking.
  int drive = -1;
  std::vector<std::string> parts;
};

// Resolves drive, current directory, "." and "..". Called with g_mutex held.
bool parse_dos(const char* path, DosPath* out) {
  if (!path) return false;
  TaskDirs& t = task();
  DriveMap& m = drives();
  std::string s = path;
  int drive = t.drive;
  // The letter only selects the drive; what follows may still be relative. With D: at \WORK,
  // "D:x.txt" means \WORK\x.txt on D:, whatever the current drive is.
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
    drive = std::toupper(static_cast<unsigned char>(s[0])) - 'A';
    s = s.substr(2);
  }
  if (drive < 0 || drive >= kDrives || m.root[drive].empty()) {
    set_error(DOSERR_INVALID_DRIVE);
    return false;
  }
  std::vector<std::string> parts;
  // Without a leading slash the path continues from that drive's own current directory; with one
  // it starts from the root.
  if (s.empty() || (s[0] != '\\' && s[0] != '/')) parts = t.dir[drive];
  for (const std::string& c : split_components(s)) {
    if (c == ".") continue;
    if (c == "..") {
      // Extra ".." parts are dropped at the drive's root, so from \A the path "..\..\x" gives \x
      // and the result stays below the mapped directory by name.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }
  // The result is written only on success, so a failed parse leaves the caller's DosPath as it
  // was.
  out->drive = drive;
  out->parts = std::move(parts);
  return true;
}

// The host path of a parsed DOS path, taking each existing name whatever its case.
std::string host_of(const DosPath& p) {
  std::string cur = drives().root[p.drive];
  // Names are joined with a leading slash, so the root is held as an empty string to avoid
  // "//name"; the last line turns it back into "/".
  if (cur == "/") cur.clear();
  bool exists = true;
  for (const std::string& name : p.parts) {
    std::string exact = cur + "/" + name;
    struct stat st;
    // The exact spelling is tried first, which saves a directory scan and picks the right one when
    // two names differ only in case. lstat lets a link count as existing even when its target does
    // not.
    if (exists && lstat(exact.c_str(), &st) != 0) {
      std::string found;
      if (DIR* d = opendir(cur.empty() ? "/" : cur.c_str())) {
        while (dirent* e = readdir(d)) {
          if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
          }
        }
        closedir(d);
      }
      if (found.empty()) {
        // Nothing can exist below a missing name, so the remaining parts are added without
        // lookups. A name about to be created therefore keeps the caller's spelling.
        exists = false;
        cur = exact;
      } else {
        cur += "/" + found;
      }
    } else {
      cur = exact;
    }
  }
  return cur.empty() ? "/" : cur;
}

// Separators go only between parts, so a drive's root is "C:\" and the parts "Zur" and "log.txt"
// give "C:\ZUR\LOG.TXT".
std::string dos_text(const DosPath& p) {
  std::string out;
  out += static_cast<char>('A' + p.drive);
  out += ":\\";
  for (size_t i = 0; i < p.parts.size(); i++) {
    if (i) out += '\\';
    out += upper(p.parts[i]);
  }
  return out;
}

// All or nothing: five characters need a buffer of six, and a buffer that is too small is left
// untouched rather than given a cut path.
bool copy_out(const std::string& s, char* out, size_t size) {
  if (!out || size == 0 || s.size() + 1 > size) return false;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

WORD errno_to_dos(int e) {
  switch (e) {
    case ENOENT: return DOSERR_FILE_NOT_FOUND;
    case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return DOSERR_TOO_MANY_OPEN;
    // Every other host error, such as a name that already exists, is reported as access denied.
    default: return DOSERR_ACCESS_DENIED;
  }
}

// Does an open with (access, share) conflict with an open handle? Called with g_mutex held.
bool share_conflict(dev_t dev, ino_t ino, int access, int share) {
  auto denies_read = [](int sh) { return sh == OF_SHARE_EXCLUSIVE || sh == OF_SHARE_DENY_READ; };
  auto denies_write = [](int sh) { return sh == OF_SHARE_EXCLUSIVE || sh == OF_SHARE_DENY_WRITE; };
  auto reads = [](int a) { return a == READ || a == READ_WRITE; };
  auto writes = [](int a) { return a == WRITE || a == READ_WRITE; };
  // The check runs both ways: what an open handle denies against the access now wanted, then what
  // the new open denies against access already granted. A deny-write open thus fails while another
  // handle writes, and a write fails while another handle denies it. Compatibility mode and
  // deny-none deny nothing here.
  for (const auto& [h, f] : g_files) {
    if (f.dev != dev || f.ino != ino) continue;
    if ((denies_read(f.share) && reads(access)) || (denies_write(f.share) && writes(access))) return true;
    if ((denies_read(share) && reads(f.access)) || (denies_write(share) && writes(f.access))) return true;
  }
  return false;
}

// Opens a host path and enters it in the handle table. Called with g_mutex held.
HFILE open_host(const std::string& host, int access, int share, bool create, int create_mode) {
  int flags = access == WRITE ? O_WRONLY : access == READ_WRITE ? O_RDWR : O_RDONLY;
  if (create) flags = (access == WRITE ? O_WRONLY : O_RDWR) | O_CREAT;
  HFILE h = 0;
  // The lowest free number is used, so closed handles are soon reused. It is found before the file
  // is touched, so a full table never creates a file. Zero can mean none found because handles
  // start at 5.
  for (HFILE c = kFirstHandle; c <= kLastHandle; c++) {
    if (!g_files.count(c)) {
      h = c;
      break;
    }
  }
  if (h == 0) {
    set_error(DOSERR_TOO_MANY_OPEN);
    return HFILE_ERROR;
  }
  struct stat st;
  bool existed = stat(host.c_str(), &st) == 0;
  // Needed because the host would let a directory be opened for reading.
  if (existed && S_ISDIR(st.st_mode)) {
    set_error(DOSERR_ACCESS_DENIED);
    return HFILE_ERROR;
  }
  // A create is checked as read and write access whatever was asked, matching what is recorded in
  // the table below. A file that does not exist yet has no handle to conflict with.
  if (existed && share_conflict(st.st_dev, st.st_ino, create ? READ_WRITE : access, share)) {
    set_error(DOSERR_SHARING_VIOLATION);
    return HFILE_ERROR;
  }
  int fd = open(host.c_str(), flags | O_CLOEXEC, create_mode);
  if (fd < 0) {
    set_error(errno_to_dos(errno));
    return HFILE_ERROR;
  }
  // Truncate only after the sharing check passed, so a refused create leaves the file alone.
  if (create && ftruncate(fd, 0) != 0) {
    close(fd);
    set_error(DOSERR_ACCESS_DENIED);
    return HFILE_ERROR;
  }
  // Queried again through the descriptor, because a file just created had nothing for the earlier
  // stat to fill in.
  fstat(fd, &st);
  OpenFileEntry e;
  e.fd = fd;
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  e.access = create ? READ_WRITE : access;
  e.share = share;
  g_files[h] = e;
  return h;
}

// Gives -1 for a number that is not in the table. Call with g_mutex held.
int fd_of(HFILE h) {
  auto it = g_files.find(h);
  return it == g_files.end() ? -1 : it->second.fd;
}

// A colon counts too, so "C:X" is not a bare name and OpenFile does not look for it in the Windows
// directory.
bool has_directory_part(const char* name) {
  return std::strchr(name, '\\') || std::strchr(name, '/') || std::strchr(name, ':');
}

// The DOS path of a host path on the deepest drive that holds it. Called with g_mutex held.
bool host_to_dos_locked(const std::string& host_path, std::string* out) {
  DriveMap& m = drives();
  std::string h = host_normal(host_path);
  int best = -1;
  for (int d = 0; d < kDrives; d++) {
    const std::string& r = m.root[d];
    if (r.empty()) continue;
    bool inside = r == "/" || h == r || (h.size() > r.size() && h.compare(0, r.size(), r) == 0 && h[r.size()] == '/');
    // The same rule as in compute_start: the longest root wins, and the first letter among equals.
    // Testing best first keeps it from being used as an index while it is -1.
    if (inside && (best < 0 || r.size() > m.root[best].size())) best = d;
  }
  if (best < 0) return false;
  DosPath p;
  p.drive = best;
  const std::string& r = m.root[best];
  p.parts = split_components(r == "/" ? h : h.substr(r.size()));
  *out = dos_text(p);
  return true;
}

}  // namespace

// ---- KERNEL file calls ----------------------------------------------------------------------------

HFILE _lopen(LPCSTR path, int mode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath p;
  if (!parse_dos(path, &p)) return HFILE_ERROR;
  // The low two bits are the access and bits 4 to 6 the sharing mode: 0x42 is READ_WRITE with
  // OF_SHARE_DENY_NONE.
  return open_host(host_of(p), mode & 3, mode & 0x70, false, 0);
}

HFILE _lcreat(LPCSTR path, int attribute) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath p;
  if (!parse_dos(path, &p)) return HFILE_ERROR;
  // The read-only mode applies to later opens of a newly created file; the handle returned here
  // can still write. A file that already existed keeps its permissions.
  return open_host(host_of(p), READ_WRITE, OF_SHARE_COMPAT, true, (attribute & 1) ? 0444 : 0666);
}

UINT _lread(HFILE file, void* buffer, UINT count) {
  LONG r = _hread(file, buffer, count);
  return r < 0 ? HFILE_ERROR : static_cast<UINT>(r);
}

UINT _lwrite(HFILE file, const void* buffer, UINT count) {
  if (count == 0) {
    // A write of no bytes sets the file's end at the current position, as DOS does.
    std::lock_guard<std::mutex> lock(g_mutex);
    int fd = fd_of(file);
    if (fd < 0) return HFILE_ERROR;
    // Seeking by zero reads the position without moving it. At position 100 a 300-byte file is cut
    // to 100 bytes; a position past the end lengthens the file instead.
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ftruncate(fd, pos) != 0) return HFILE_ERROR;
    return 0;
  }
  LONG r = _hwrite(file, buffer, count);
  return r < 0 ? HFILE_ERROR : static_cast<UINT>(r);
}

LONG _hread(HFILE file, void* buffer, LONG count) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    fd = fd_of(file);
  }
  if (fd < 0 || count < 0 || (!buffer && count > 0)) return -1;
  LONG done = 0;
  // The host may return fewer bytes than asked, so reading goes on until the count is met or the
  // file ends. A result below count is therefore the end of the file or an error after some data.
  while (done < count) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already transferred are reported rather than lost; -1 is returned only when nothing
      // was read.
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += static_cast<LONG>(n);
  }
  return done;
}

LONG _hwrite(HFILE file, const void* buffer, LONG count) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    fd = fd_of(file);
  }
  if (fd < 0 || count < 0 || (!buffer && count > 0)) return -1;
  LONG done = 0;
  // Partial writes are continued, interrupted ones retried, and an error after some data returns
  // the bytes written so far, as in _hread.
  while (done < count) {
    ssize_t n = write(fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += static_cast<LONG>(n);
  }
  return done;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int fd = fd_of(file);
  if (fd < 0 || origin < 0 || origin > 2) return -1;
  off_t r = lseek(fd, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
  // File offsets on the host can be wider than LONG, so a position above 0x7FFFFFFF is reported as
  // a failure instead of being cut down.
  if (r < 0 || r > 0x7FFFFFFF) return -1;
  return static_cast<LONG>(r);
}

HFILE _lclose(HFILE file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_files.find(file);
  if (it == g_files.end()) return HFILE_ERROR;
  close(it->second.fd);
  // Removing the entry frees the number for the next open and lifts the sharing limits this handle
  // imposed.
  g_files.erase(it);
  return 0;
}

HFILE OpenFile(LPCSTR name, OFSTRUCT* of, UINT style) {
  if (!of) return HFILE_ERROR;
  // The reopen path is copied out now because szPathName is rewritten below. strnlen bounds the
  // read in case the field has no terminator.
  std::string wanted = (style & OF_REOPEN) ? std::string(of->szPathName, strnlen(of->szPathName, OFS_MAXPATHNAME))
                                           : std::string(name ? name : "");
  of->cBytes = sizeof(OFSTRUCT);
  of->fFixedDisk = 1;
  of->nErrCode = 0;
  of->reserved1 = of->reserved2 = 0;
  // Taken before the table lock: the profile module locks its own state and then calls in here.
  const std::string windir = profile_windows_dir();

  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath p;
  if (wanted.empty() || !parse_dos(wanted.c_str(), &p)) {
    of->nErrCode = wanted.empty() ? DOSERR_FILE_NOT_FOUND : t_dirs.last_error;
    return HFILE_ERROR;
  }
  std::string host = host_of(p);
  std::string full = dos_text(p);
  // A bare name that is not in the current directory is looked for in the Windows directory.
  struct stat st;
  // Skipped for a create, which belongs in the current directory, and for OF_PARSE, which only
  // resolves the name.
  if (!(style & (OF_CREATE | OF_PARSE)) && !has_directory_part(wanted.c_str()) &&
      stat(host.c_str(), &st) != 0) {
    std::string candidate;
    if (DIR* d = opendir(windir.c_str())) {
      while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, wanted.c_str()) == 0) {
          candidate = windir + "/" + e->d_name;
          break;
        }
      }
      closedir(d);
    }
    if (!candidate.empty()) {
      host = candidate;
      std::string dos;
      // If no mapped drive holds the Windows directory, the record gets the host path as it is.
      full = host_to_dos_locked(candidate, &dos) ? dos : candidate;
    }
  }
  // The terminator needs a byte as well, so 127 characters is the longest path that fits.
  if (full.size() >= OFS_MAXPATHNAME) {
    of->nErrCode = DOSERR_PATH_NOT_FOUND;
    return HFILE_ERROR;
  }
  // Clearing the field first supplies the terminator for the copy. The path is stored before the
  // file is opened or deleted, so it is filled in even when that fails.
  std::memset(of->szPathName, 0, OFS_MAXPATHNAME);
  std::memcpy(of->szPathName, full.c_str(), full.size());
  if (style & OF_PARSE) return 0;

  // Tested before the open, so with OF_CREATE also set the file is only deleted.
  if (style & OF_DELETE) {
    if (unlink(host.c_str()) != 0) {
      of->nErrCode = errno_to_dos(errno);
      return HFILE_ERROR;
    }
    return 1;
  }
  int access = style & 3;
  int share = style & 0x70;
  HFILE h = open_host(host, access, share, (style & OF_CREATE) != 0, 0666);
  if (h == HFILE_ERROR) {
    of->nErrCode = t_dirs.last_error;
    return HFILE_ERROR;
  }
  // The number returned was valid but is already closed: it tells the caller that the open worked
  // and must not be used for reading or closing. With OF_CREATE the file has still been created or
  // emptied.
  if (style & OF_EXIST) {
    close(g_files[h].fd);
    g_files.erase(h);
  }
  return h;
}

// ---- DOS drive and directory services -------------------------------------------------------------

int dos_get_drive() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return task().drive;
}

BOOL dos_set_drive(int drive) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Checked before the task is changed, so a refused drive leaves the current one in place.
  if (drive < 0 || drive >= kDrives || drives().root[drive].empty()) return FALSE;
  task().drive = drive;
  return TRUE;
}

BOOL dos_chdir(LPCSTR path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath p;
  if (!parse_dos(path, &p)) return FALSE;
  std::string host = host_of(p);
  if (!is_directory(host)) {
    set_error(DOSERR_PATH_NOT_FOUND);
    return FALSE;
  }
  // Keep the names as they are on disk, so that later lookups are exact.
  std::string root = drives().root[p.drive];
  // host_of built this path from the same root, so cutting by length is enough: "/dos/Zur" below
  // "/dos" leaves "/Zur", and the root itself leaves nothing. Only that drive's directory changes,
  // not the current drive.
  std::string below = root == "/" ? host : host.substr(root.size());
  task().dir[p.drive] = split_components(below);
  return TRUE;
}

BOOL dos_getcwd(int drive, LPSTR out, size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  TaskDirs& t = task();
  // The numbering differs from dos_get_drive: here 0 is the current drive and 3 is C:, while there
  // C: is 2. A drive at its root gives an empty string.
  int d = drive == 0 ? t.drive : drive - 1;
  if (d < 0 || d >= kDrives || drives().root[d].empty()) return FALSE;
  std::string s;
  for (size_t i = 0; i < t.dir[d].size(); i++) {
    if (i) s += '\\';
    s += upper(t.dir[d][i]);
  }
  return copy_out(s, out, size) ? TRUE : FALSE;
}

BOOL dos_mkdir(LPCSTR path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath p;
  if (!parse_dos(path, &p)) return FALSE;
  // Creates one level only; a missing parent fails with DOSERR_FILE_NOT_FOUND, as errno_to_dos
  // maps it.
  if (mkdir(host_of(p).c_str(), 0777) != 0) {
    set_error(errno_to_dos(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL dos_delete_file(LPCSTR path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath p;
  if (!parse_dos(path, &p)) return FALSE;
  if (unlink(host_of(p).c_str()) != 0) {
    set_error(errno_to_dos(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL dos_rename_file(LPCSTR from, LPCSTR to) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath a, b;
  if (!parse_dos(from, &a) || !parse_dos(to, &b)) return FALSE;
  std::string ha = host_of(a), hb = host_of(b);
  struct stat st;
  // The host's rename would replace the target silently. As host_of ignores case, renaming "a.txt"
  // to "A.TXT" finds the existing file and is refused too.
  if (stat(hb.c_str(), &st) == 0) {  // DOS refuses to rename over an existing file
    set_error(DOSERR_ACCESS_DENIED);
    return FALSE;
  }
  if (rename(ha.c_str(), hb.c_str()) != 0) {
    set_error(errno_to_dos(errno));
    return FALSE;
  }
  return TRUE;
}

// Needs no lock, as the value belongs to the calling thread.
WORD files_last_error() { return t_dirs.last_error; }

// ---- settings and mapping -----------------------------------------------------------------------------

BOOL files_map_drive(char letter, const char* host_dir) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) return FALSE;
  int d = std::toupper(static_cast<unsigned char>(letter)) - 'A';
  std::lock_guard<std::mutex> lock(g_mutex);
  DriveMap& m = drives();
  if (!host_dir || !*host_dir) {
    m.root[d].clear();
  } else {
    std::string norm = host_normal(host_dir);
    if (norm.empty()) norm.assign(1, '/');
    // Checked before the map is changed, so a bad directory leaves the old mapping in force.
    if (!is_directory(norm)) return FALSE;
    m.root[d] = norm;
  }
  // Any mapping change may move the start directory, so it is worked out again. The new generation
  // then sends every task back there at its next call, dropping its current directories. Open
  // handles are not affected.
  compute_start(m);
  g_generation++;
  return TRUE;
}

// ZUR_DRIVES is read again here, so a changed value takes effect. Files that are open stay open
// and keep their handles.
void files_reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_drives = DriveMap{};
  load_default_drives(g_drives);
  g_generation++;
}

BOOL files_drive_root(char letter, char* out, size_t size) {
  if (!std::isalpha(static_cast<unsigned char>(letter))) return FALSE;
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::string& r = drives().root[std::toupper(static_cast<unsigned char>(letter)) - 'A'];
  if (r.empty()) return FALSE;
  return copy_out(r, out, size) ? TRUE : FALSE;
}

BOOL files_dos_to_host(const char* dos_path, char* out, size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath p;
  if (!parse_dos(dos_path, &p)) return FALSE;
  return copy_out(host_of(p), out, size) ? TRUE : FALSE;
}

BOOL files_host_to_dos(const char* host_path, char* out, size_t size) {
  if (!host_path) return FALSE;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::string dos;
  // The conditional applies to the whole && expression, so both the mapping and the copy must
  // succeed.
  return host_to_dos_locked(host_path, &dos) && copy_out(dos, out, size) ? TRUE : FALSE;
}

BOOL files_full_dos_path(const char* dos_path, char* out, size_t size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DosPath p;
  if (!parse_dos(dos_path, &p)) return FALSE;
  return copy_out(dos_text(p), out, size) ? TRUE : FALSE;
}

// Clearing init makes the next task() call rebuild the state; the last error is forgotten as well.
// Only thread-local data is touched, so no lock is taken.
void files_task_reset() { t_dirs = TaskDirs{}; }

size_t files_open_count() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_files.size();
}
