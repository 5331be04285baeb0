// Whole-file saves through a temporary file and a rename over the target.
#include "xfer/common/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win16/files.h"

namespace {

// "NAME.FT" is saved through "NAME.FT.~<pid>": the process id tells a save that is under way in
// another program from one that was killed before its rename.
const char kMark[] = ".~";

void remove_stale(const std::string& dir, const std::string& base) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::string prefix = base + kMark;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    const char* digits = name + prefix.size();
    char* end = nullptr;
    long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end || pid <= 0) continue;
    bool gone = pid == (long)getpid() || (kill((pid_t)pid, 0) != 0 && errno == ESRCH);
    if (gone) unlink((dir + "/" + name).c_str());
  }
  closedir(d);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    p += put;
    n -= (size_t)put;
  }
  return true;
}

}  // namespace

bool xf_replace_file(const char* dos_path, const void* data, size_t size) {
  char host[1024] = "";
  if (!dos_path || !files_dos_to_host(dos_path, host, sizeof host)) {
    errno = ENOENT;
    return false;
  }
  std::string target = host;
  size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  struct stat old;
  bool exists = stat(target.c_str(), &old) == 0;
  // No write permission at all is the DOS read-only attribute, which binds even the superuser.
  if (exists && (!S_ISREG(old.st_mode) || !(old.st_mode & 0222) || access(target.c_str(), W_OK) != 0)) {
    errno = EACCES;
    return false;
  }
  remove_stale(dir, base);
  std::string tmp = target + kMark + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, static_cast<const char*>(data), size);
  if (ok && exists) ok = fchmod(fd, old.st_mode & 07777) == 0;
  if (ok) ok = fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    errno = saved;
  }
  return ok;
}

unsigned short xf_replace_dos_error(int error) {
  switch (error) {
    case ENOSPC: return 28;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOENT:
    case ENOTDIR: return 3;
    default: return 0xFFFF;
  }
}
