// Any bytes as a .ft file: the loader refuses or upgrades, and every builder stays in its buffer.
#include <cstdint>
#include <cstring>

#include "xfer/front/qtran.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FTPROF p, saved;
  ftprof_load(data, size, &p, &saved);  // the raw bytes: mostly refused
  // The same bytes as the body of a profile with a signature, so the rest is reached.
  uint8_t image[FTPROF_SIZE] = {};
  std::memcpy(image, data, size < sizeof image ? size : sizeof image);
  std::memcpy(image, "qtran", 6);
  image[6] = (uint8_t)(7 + (size ? data[0] % 9 : 0));
  image[7] = 0;
  if (ftprof_load(image, sizeof image, &p, &saved) != FTLOAD_OK) return 0;
  uint8_t out[FTPROF_SIZE];
  ftprof_write(&p, out);
  ftprof_modified(&p, &saved);
  FtCmdInput in{};
  in.profile_path = "C:\\P.FT";
  in.lang_table = "RPAXUS";
  FtCmd cmd;
  for (uint16_t method = 0; method < 4; ++method) {
    p.method = method;
    ft_build_command(&p, &in, &cmd);
    if (cmd.status == FTCMD_OK && std::strlen(cmd.text) >= FT_CMD_BUFFER) __builtin_trap();
  }
  ft_guess_file_type(p.host, ftext(p.host_file), nullptr);
  ft_host_to_pc_name(p.host, ftext(p.host_file));
  ft_compose_host_name(p.host, ftext(p.pc_file), ftext(p.host_file), 1);
  return 0;
}
