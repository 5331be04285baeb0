// FTPROF, the transfer profile: one transfer described in full (method, host, direction,
// session, files and every option of the four methods). The record lives in memory as named
// fields; its 912-byte image is the contents of a .ft file and is written and read here field by
// field, little-endian. Text fields keep all their bytes, so an image read and written again is
// the same byte for byte; readers of a text field stop at its NUL or at its size, whichever
// comes first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#define FTPROF_SIZE 912
#define FTPROF_VERSION 14
#define FTPROF_OLDEST_VERSION 8

enum FtMethod { FT_INDFILE = 0, FT_LINK = 1, FT_TLVNS = 2, FT_CICS_DQ = 3 };
enum FtHost { FT_CMS = 0, FT_TSO = 1, FT_CICS = 2 };

struct FTPROF {
  char signature[6];
  uint16_t version, method, host, type_row;
  char session;
  uint16_t append, text, crlf, cics_type, cics_ends;
  uint16_t primary, secondary, space_unit, avblock, pc_cp, host_cp, lrecl, blksize, recfm, keep;
  uint16_t dirblocks;
  char volume[7], table_file[13], mx[16];
  uint16_t mi;
  char cics_comment[40], old_indfile_program[9], cms_program[65], tso_program[65];
  uint16_t timeout, x, w, q, v;
  char pc_dir[80], pc_file[13], old_host_file[40];
  uint16_t tabs, u, keep_case, c, seq_col, seq_len;
  char cms_mode[3];
  uint16_t d, announce, hash, direction, send_type, language, cp_mode;
  char old_hp_program[9];
  uint16_t bi, renumber, tab_width, carriage, replace, packet, ac, terminal_given, terminal;
  uint16_t to_user, for_user;
  char user[9], node1[9], node2[9], cls[2];
  uint16_t copies, cms_pt;
  char cms_dis[9], cms_form[9];
  uint16_t cms_con, cms_ho, ra1, ra2, cms_recfm;
  char tso_ext[9], tso_fcb[9];
  uint16_t tso_formn;
  char unit[9];
  uint16_t space_kind;
  char expiry[9];
  uint16_t retention, release, disposition, tso_recfm, all_pages, member_layout;
  uint32_t space, space2, block_length;
  uint16_t compress;
  char indfile_program[65], hp_program[65], old_host_file2[47];
  uint8_t quit_key, forward_key;
  char host_file[57];
  uint16_t cics_file;
  char extra[80];
};

// Codes stored as the option dialogs' button ids.
enum {
  FT_CICS_FILE_NONE = 101, FT_CICS_FILE_TS = 103, FT_CICS_FILE_PUN = 107,
  FT_RECFM_NONE = 200, FT_RECFM_F = 201, FT_RECFM_V = 202, FT_RECFM_U = 203,
  FT_CICS_TYPE_NONE = 201, FT_CICS_TYPE_ASCII = 202, FT_CICS_TYPE_BINARY = 203,
  FT_CICS_ENDS_NONE = 204, FT_CICS_ENDS_CRLF = 205, FT_CICS_ENDS_NOCRLF = 206,
  FT_KEEP_BLOCKED = 207, FT_KEEP_UNBLOCKED = 208, FT_MI_SHARED = 207,
  FT_UNIT_NONE = 212, FT_UNIT_AVBLOCK = 213, FT_UNIT_TRACKS = 214, FT_UNIT_CYL = 215,
  FT_CMS_RECFM_NONE = 354, FT_CMS_RECFM_F = 355, FT_CMS_RECFM_V = 356,
  FT_DISP_SH = 383, FT_DISP_NE = 384, FT_DISP_OL = 385, FT_DISP_MO = 386,
};

// Results of reading an image; the numbers are the texts shown for them.
enum FtLoad {
  FTLOAD_OK = 0,
  FTLOAD_NOT_PROFILE = 31,  // short, or no "qtran" signature
  FTLOAD_BAD_VERSION = 35,  // version outside 8..14
};

// Writes the record's image.
void ftprof_write(const FTPROF* p, uint8_t out[FTPROF_SIZE]);
// Reads an image without any check or upgrade.
void ftprof_read_raw(const uint8_t in[FTPROF_SIZE], FTPROF* p);
// Reads a .ft file's contents (any length): checks the signature and the version, then upgrades
// versions 8 to 12 to 14 (13 is kept as it is). `*p` is changed only on FTLOAD_OK; `saved`, when
// not null, receives the record as read, before the upgrade.
FtLoad ftprof_load(const uint8_t* data, size_t size, FTPROF* p, FTPROF* saved);
// Whether the working record differs from the saved copy, ignoring one trailing '\' of the PC
// directory in each (it trims them, as the save question does).
bool ftprof_modified(FTPROF* work, FTPROF* saved);

// A text field as a string, bounded by the field's size.
template <size_t N> std::string_view ftext(const char (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::string_view(field, n);
}
// Copies a string into a text field, cut so that the NUL fits; the rest of the field is cleared.
void ftset_n(char* field, size_t size, std::string_view s);
template <size_t N> void ftset(char (&field)[N], std::string_view s) { ftset_n(field, N, s); }

// ---- defaults --------------------------------------------------------------------------------
// What the defaults depend on outside the record.
struct FtEnv {
  char session;                           // the default session letter
  std::string current_dir;                // drive and directory, as the system gives it
  uint16_t keyboard_code_page;            // the keyboard driver's code page
  uint16_t host_code_page;                // the host language's code page
  uint16_t language, code_page_mode;      // the host language index and mode
  int national_dollar;                    // 0 none, 1 the pound sign, 2 the national sign
  const char* (*getenv)(const char* name);  // environment lookup; null or "" = not set
};
// Writes the defaults, leaving the type row, the c flag, the PF keys, the extra options and the
// old-version areas as they are, and sets the host program names.
void ftprof_reset(FTPROF* p, const FtEnv* env);
void ftprof_init_host_program_names(FTPROF* p, const FtEnv* env);

// ---- file type tables ------------------------------------------------------------------------
struct FtCmsType {
  char type[9], table[9], mode[3];
  uint16_t lrecl, seq_col, seq_len;
  uint8_t flags;  // bits 0-1 binary, 2 /t, 3 /u, 4 /c, 5 mixed case, 6-7 record format (0 F, 2 V)
};
struct FtTsoType {
  char type[9], volume[7], table[9];
  uint16_t primary, secondary, dirblocks, lrecl, blksize, seq_col, seq_len;
  uint16_t flags;  // bits 0-1 binary, 2 /t, 3 /u, 4-5 space unit, 6 mixed case, 7-9 record format
};
#define FT_TYPE_ROWS_MAX 32
extern const FtCmsType ft_cms_types[];  // ends with an all-zero row
extern const FtTsoType ft_tso_types[];  // ends with an all-zero row
int ft_cms_type_count();
int ft_tso_type_count();
// The row with this type name in the host's table, or -1 (other hosts: -1).
int ft_find_type(int host, std::string_view type);

// Row facts both builders and the row application need.
struct FtRow {
  bool valid;
  std::string type, volume;
  int primary, secondary, dirblocks, lrecl, blksize, seq_col, seq_len;
  bool binary, tabs, u, c, mixed;
  int recfm;       // CMS: 0 F, 2 V; TSO: 0 F, 1 FB, 2 V, 3 VB
  int space_unit;  // TSO: 0 tracks, 1 average block, 2 cylinders
};
FtRow ft_row(int host, int row);
// Makes `row` the profile's type row and, when `apply` is set, copies its defaults in.
void ftprof_select_file_type(FTPROF* p, int row, bool apply);

// ---- host languages --------------------------------------------------------------------------
struct FtHostLang {
  uint16_t code_pages[3];
  char code[3];
  uint16_t index;
};
#define FT_HOST_LANGS 26
extern const FtHostLang ft_host_langs[FT_HOST_LANGS];
extern const uint16_t ft_standard_code_pages[5];
// The code pages the code page combo offers for a language (all: the five standard ones), in
// table order; their count. An index that no row has gives the standard ones.
int ft_code_pages_for(uint16_t language, bool all, uint16_t out[5]);
