// Whole-file saves of the transfer programs: the DOS path resolved on the desktop's drives.
#include "xfer/common/replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "savefile/savefile.h"
#include "win16/files.h"

bool xf_replace_file(const char* dos_path, const void* data, size_t size) {
  char host[1024] = "";
  if (!dos_path || !files_dos_to_host(dos_path, host, sizeof host)) {
    errno = ENOENT;
    return false;
  }
  std::string target = savefile::save_target(host);
  struct stat old;
  // No write permission at all is the DOS read-only attribute, which binds even the superuser.
  if (stat(target.c_str(), &old) == 0 &&
      (!S_ISREG(old.st_mode) || !(old.st_mode & 0222) || access(target.c_str(), W_OK) != 0)) {
    errno = EACCES;
    return false;
  }
  errno = 0;
  if (savefile::save(target, data, size)) return true;
  if (errno == 0) errno = EIO;
  return false;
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
