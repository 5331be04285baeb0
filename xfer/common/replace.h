// Saving a whole file so that a reader, or the next run after a crash, finds either the old
// contents or the new ones, never a mixture: the bytes go to a temporary file beside the
// target, which then takes the target's place in one step.
#pragma once
#include <cstddef>

// Writes `size` bytes as the file at the DOS path. An existing file keeps its permissions, and a
// read-only one is refused as DOS would refuse to write it. False with errno set when nothing
// was replaced; the old file is then untouched and the temporary file gone. Temporary files
// that saves of the same target left behind in processes that are gone are removed first.
bool xf_replace_file(const char* dos_path, const void* data, size_t size);

// The DOS error for the errno of a failed xf_replace_file: 28 for a full disk, 5 for a
// refusal, 3 for a missing directory, 0xFFFF for anything else.
unsigned short xf_replace_dos_error(int error);
