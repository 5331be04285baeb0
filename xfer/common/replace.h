// Saving a whole file under a DOS path, so that a reader, or the next run after a crash, finds
// either the old contents or the new ones, never a mixture.
#pragma once
#include <cstddef>

// Writes `size` bytes as the file at the DOS path, through the platform's whole-file save (a
// temporary file beside the target, renamed over it; the file's mode kept). A read-only file is
// refused, as DOS would refuse to write it. False with errno set when nothing was replaced; the
// old file is then untouched.
bool xf_replace_file(const char* dos_path, const void* data, size_t size);

// The DOS error for the errno of a failed xf_replace_file: 28 for a full disk, 5 for a
// refusal, 3 for a missing directory, 0xFFFF for anything else.
unsigned short xf_replace_dos_error(int error);
