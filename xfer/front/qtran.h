// QTRAN, the file transfer front end: the logic behind its windows. Name proposals between the
// PC and host sides, the command texts of the four transfer methods, and the reading of host
// file lists off the screen. Nothing here touches a window; the panel code calls in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "xfer/front/ftprof.h"

// ---- names -------------------------------------------------------------------------------------
// The host type for a PC extension on this host, or the extension itself.
std::string ft_map_pc_extension(int host, std::string_view ext);
// The PC extension for a host type on this host, or "" when there is none.
std::string ft_map_host_type(int host, std::string_view type);
// The host file name proposed for a PC file name (already in the OEM set), or "" for none (wild
// cards). `host_file` and `member_lines` are the host field and the member list's line count.
std::string ft_compose_host_name(int host, std::string_view pc_file, std::string_view host_file,
                                 int member_lines);
// The PC file name proposed for a host file name.
std::string ft_host_to_pc_name(int host, std::string_view host_file);
// The link method's type row for a host name, or -1. `bad_char` is set when a CMS name holds a
// character CMS does not allow (the panel then shows text 33).
int ft_guess_file_type(int host, std::string_view name, bool* bad_char);

// ---- command texts -----------------------------------------------------------------------------
#define FT_CMD_BUFFER 512
#define FT_CMDBLOCK_SIZE 320

enum FtCmdStatus {
  FTCMD_OK = 0,
  FTCMD_TOO_LONG,   // the text outgrew the command buffer
  FTCMD_BAD_FIELD,  // a field holds separators that would add options; `field` names it
};
struct FtCmdInput {
  std::string_view profile_path;  // "" for an untitled profile
  uint32_t expected_size;         // 0, or the size a CMS list line shows for a fixed file
  std::string_view pc_name;       // host-product method: the PC( ) text, or "" for directory + file
  std::string_view password;      // host-product method to TSO: the data set password, or ""
  std::string_view lang_table;    // translate table name of the host language, or ""
  int comments_to_options;        // IND$FILE to CICS: WIN.INI CommentsToOptions
};
struct FtCmd {
  char text[FT_CMD_BUFFER];  // NUL-terminated; "" unless the status is FTCMD_OK
  FtCmdStatus status;
  const char* field;  // for FTCMD_BAD_FIELD
};

void ft_build_link_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
void ft_build_indfile_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
void ft_build_tlvns_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
void ft_build_transfer_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
// The builder of the profile's method.
void ft_build_command(const FTPROF* p, const FtCmdInput* in, FtCmd* out);
// The program the launch starts, with its trailing blank: "SEND ", "QMTSO " and so on; "" for a
// method or host that has none.
const char* ft_program_for(const FTPROF* p);
// Whether the text fits a command block beside the started program's command line (program
// path, name, " /gm=", the decimal block handle and a blank).
bool ft_fits_cmdblock(std::string_view program_path, std::string_view program_name, unsigned handle,
                      std::string_view text);
// Copies the text into a command block of FT_CMDBLOCK_SIZE bytes; false (nothing copied) when
// it does not fit with its NUL.
bool ft_copy_to_cmdblock(std::string_view text, char* block, size_t block_size);
