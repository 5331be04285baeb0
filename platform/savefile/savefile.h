// Saving a whole file safely: every file the platform rewrites (the configuration store, profile
// files) goes through here, so that a reader sees the old contents or the new and nothing
// between, and a save keeps what the file was (its mode, a symlink to it).
#pragma once
#include <cstddef>
#include <string>

namespace savefile {

enum class Fault {
  none,
  before_rename,  // the process "dies" after the temporary file is written: it stays behind
};

// Replaces the file at `path` with `size` bytes of `data`. A symlink is followed to its final
// target, which is the file replaced (the link stays). The bytes go to a temporary file beside
// the target named "<name>.tmp<pid>.<n>", flushed to disk, given the mode of the file it
// replaces (a new file gets 0666 less the umask), and renamed over the target. A temporary file
// of that name left by an earlier save whose process is gone (or an earlier, unfinished save of
// this process) is removed first. False when the file could not be replaced; the old file is
// then untouched.
bool save(const std::string& path, const void* data, size_t size, Fault fault = Fault::none);

// The file a save of `path` replaces: `path` with every symlink followed (a dangling link gives
// the name it points to); "" for a loop of links.
std::string save_target(const std::string& path);

// True for a name that a save of `target_name` (a file name without directory) uses for its
// temporary file; *pid is then the process id it carries.
bool is_temporary_of(const std::string& name, const std::string& target_name, long* pid);

}  // namespace savefile
