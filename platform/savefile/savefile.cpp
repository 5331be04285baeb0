/*
 * Replaces a file as a whole: the new bytes go to a temporary file in the target's directory, are
 * flushed, and are then renamed over the target, so a failure before the rename leaves the old
 * contents in place. A save first resolves symlinks, then clears leftovers of earlier saves, and
 * after that creates and fills its own temporary file. The mutex guards the set of temporaries
 * being written and covers cleanup and creation; writing and flushing run outside it.
 */
#include "savefile/savefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

namespace savefile {
namespace {

std::mutex g_mutex;
std::set<std::string> g_in_flight;  // temporary files this process is writing now

std::string dir_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool all_digits(const std::string& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A temporary file is stale when its process is gone, or when it is this process's own and no
// save of ours is writing it.
bool stale(const std::string& path, long pid) {
  // Zero and negative ids are refused because kill would take them as process groups, and ids
  // above INT_MAX would not survive the cast to pid_t.
  if (pid <= 0 || pid > INT_MAX) return false;
  if (pid == long(getpid())) return g_in_flight.count(path) == 0;
  // Signal 0 only probes. EPERM means that the process exists under another user, so ESRCH alone
  // counts as gone.
  return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void remove_stale_temporaries(const std::string& target) {
  std::string dir = dir_of(target), name = name_of(target);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    long pid = 0;
    if (!is_temporary_of(e->d_name, name, &pid)) continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (stale(path, pid)) unlink(path.c_str());
  }
  closedir(d);
}

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take part of the data, so the loop resumes at done. A zero return counts as
    // failure, since retrying it could loop without end.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void sync_dir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool is_temporary_of(const std::string& name, const std::string& target_name, long* pid) {
  std::string head = target_name + ".tmp";
  if (target_name.empty() || name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return false;
  // For target "f", the name "f.tmp123.7" has its pid at positions 5 to 7 and its counter after
  // the dot at 8. "f.tmp123" is accepted too, but "f.tmp123." is not, as its counter is empty.
  size_t dot = name.find('.', head.size());
  size_t pid_end = dot == std::string::npos ? name.size() : dot;
  if (!all_digits(name, head.size(), pid_end)) return false;
  if (dot != std::string::npos && !all_digits(name, dot + 1, name.size())) return false;
  if (pid_end - head.size() > 10) return false;
  if (pid) *pid = std::strtol(name.c_str() + head.size(), nullptr, 10);
  return true;
}

std::string save_target(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    // A missing file ends the walk as well, which is how a dangling link yields the name it points
    // to.
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return p;
    std::string link(buf, size_t(n));
    p = link[0] == '/' ? link : dir_of(p) + "/" + link;
  }
  return std::string();  // a loop of links: there is no file to replace
}

bool save(const std::string& path, const void* data, size_t size, Fault fault) {
  if (path.empty()) return false;
  static std::atomic<unsigned> counter{0};
  const std::string target = save_target(path);
  if (target.empty()) return false;
  struct stat old;
  bool exists = stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return false;

  std::string temp;
  int fd = -1;
  {
    // The temporary file is created and listed under one lock, so no other thread's cleanup can
    // run between the two steps and meet a file of this process that is not listed yet.
    std::lock_guard<std::mutex> lock(g_mutex);
    remove_stale_temporaries(target);
    for (int tries = 0; tries < 100 && fd < 0; tries++) {
      temp = target + ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
      fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    g_in_flight.insert(temp);
  }
  auto forget = [&temp] {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_in_flight.erase(temp);
  };
  auto give_up = [&] {
    unlink(temp.c_str());
    forget();
    return false;
  };
  if (exists) {
    // The owner can be kept only by a privileged process; the mode always.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    }
    // Set after fchown, because a change of owner can clear the set-id bits that the old mode may
    // carry.
    if (fchmod(fd, old.st_mode & 07777) != 0) {
      close(fd);
      return give_up();
    }
  }
  if (!write_all(fd, data, size)) {
    close(fd);
    return give_up();
  }
  // Flushing before the rename keeps a crash from leaving the target's name on data that never
  // reached the disk.
  if (fsync(fd) != 0) {
    close(fd);
    return give_up();
  }
  if (close(fd) != 0) return give_up();
  if (fault == Fault::before_rename) {
    forget();  // the temporary file stays, as after a kill; the old file is untouched
    return false;
  }
  if (rename(temp.c_str(), target.c_str()) != 0) return give_up();
  forget();
  // Makes the rename itself durable; a failure here is not reported, as the new contents are
  // already in place.
  sync_dir(dir_of(target));
  return true;
}

}  // namespace savefile
