// The link transfer engines' command text: switches, PC file, host file and host options; the
// TSO and CMS type tables that give a host file's defaults; the checks on the result; the choice
// of the text translation table; and the job file (a transfer profile) turned into a command.
#pragma once
#include "xfer/ftb.h"

enum { LINK_TEXT_MAX = 310, LINK_CMD_MAX = 320 };

struct TsoTypeRow {
  const char* name;
  WORD lrecl, blksize, seq_i, seq_l;
  bool binary, tabs, asis;
  int recfm;   // 0 F, 1 FB, 2 V, 3 VB
};
struct CmsTypeRow {
  const char* name;
  WORD lrecl, seq_i, seq_l;
  bool binary, tabs, u, c, asis;
  int recfm;
};
extern const TsoTypeRow kTsoTypes[15];
extern const CmsTypeRow kCmsTypes[17];
extern const char* const kHostLanguageCodes[26];

struct LinkCmd {
  bool cms;                 // QMCMS; else QMTSO
  bool job;                 // the command came from a job word
  // switches (-1: not given)
  char direction;           // FTB_SEND, FTB_RECEIVE or 0
  int binary;
  bool replace, queue, notice, quiet, verbose, nonum;
  int blocked;
  char recfm_letter;        // 'V', 'F' or 0
  long seq_i, seq_l;
  int tabs, u_flag, c_flag, asis;
  long lrecl, blksize, primary, secondary, dirblocks;
  int unit;                 // 0 TRKS, 1 BLKS, 2 CYLS
  char volume[8];
  bool volume_set;
  char prefix[10];
  bool prefix_set;
  char disposition;         // 'S', 'O' or 0
  int pc_cp, host_cp;
  char xtable[9];
  bool xtable_set;
  long timeout;             // seconds, 0 none
  long owin;
  bool owin_set, unattended;
  long filesize;
  bool filesize_set;
  char hcmd[FTB_HOST_COMMAND_LEN];
  bool hcmd_set;
  char description[FTB_DESCRIPTION_LEN];
  // files
  char session;
  char pc_file[FTB_PC_FILE_LEN];
  char dsname[64];          // TSO: the data set name as typed (quotes kept), upper-cased
  bool member;
  char cms_name[9], cms_type[9], cms_mode[3];
  char host_typed[FTB_HOST_FILE_LEN];
  int row;                  // type row
  int recfm;
  char job_word[128];       // job mode: the word after "@"
  // filled by the completion
  char table_name[24];
  char tempfile[128];
  FTB ftb;
  // the refusal
  int msg;
  char msg_arg[128];
  // answers a question box (text id): IDYES or IDNO
  int (*ask)(void* ctx, int text_id);
  void* ask_ctx;
};

void linkcmd_init(LinkCmd* c, bool cms);
// Switches, files and host options of a normal command text, the type row and its checks.
// 0, or the message number (msg_arg holds its argument). The program's FTB fields that need no
// desktop (description, commands, host file field) are filled.
int linkcmd_parse(LinkCmd* c, const char* text, const char* short_title);
// Parses only the switches before the job word; 0, or a message number.
int linkcmd_parse_job_switches(LinkCmd* c, const char* text);
// The full data set name of the request: quoted names without quotes, others with the prefix.
void linkcmd_dataset(const LinkCmd* c, char* out, int size);
// The name of the text translation table the transfer uses.
void linkcmd_table_name(const LinkCmd* c, int host_language, bool code_page_mode, WORD lang_code_page,
                        int pc_code_page, char* out, int size);


// ---- job files ----------------------------------------------------------------------------------
enum {
  FTPROF_SIZE = 912,
  FTP_VERSION = 6, FTP_METHOD = 8, FTP_HOST = 10, FTP_ROW = 12, FTP_SESSION = 14, FTP_TEXT = 17,
  FTP_PRIMARY = 25, FTP_SECONDARY = 27, FTP_UNIT = 29, FTP_PC_CP = 33, FTP_HOST_CP = 35, FTP_LRECL = 37,
  FTP_BLKSIZE = 39, FTP_RECFM = 41, FTP_KEEP = 43, FTP_DIRBLOCKS = 45, FTP_VOLUME = 47, FTP_MX = 67,
  FTP_MI = 83, FTP_CMS_PROGRAM = 134, FTP_TSO_PROGRAM = 199, FTP_TIMEOUT = 264, FTP_X = 266, FTP_Q = 270,
  FTP_PC_DIR = 274, FTP_PC_FILE = 354, FTP_TABS = 407, FTP_U = 409, FTP_KEEP_CASE = 411, FTP_C = 413,
  FTP_SEQ_COL = 415, FTP_SEQ_LEN = 417, FTP_CMS_MODE = 419, FTP_D = 422, FTP_HASH = 426,
  FTP_DIRECTION = 428, FTP_LANGUAGE = 432, FTP_CP_MODE = 434, FTP_HOST_FILE = 773,
};
#define FTP_LINK_METHOD 1
#define FTP_HOST_CMS 0
#define FTP_HOST_TSO 1

// Splits the job word ("name[,pcfile[,hostfile]]", the text after "@") into its parts.
void linkcmd_job_word(const char* word, char* name, int name_size, char* pc, int pc_size, char* host,
                      int host_size);
// Checks the profile's 912 bytes and turns them into a command text. `job_opts` holds the job
// switches already parsed; `lang_table` is the translate table name of the profile's host
// language ("" when none). 0, or a message number (c->msg_arg names the field for 72).
int linkcmd_job_text(LinkCmd* c, const unsigned char* prof, int size, const char* job_name, const char* pc_file,
                     const char* host_file, const char* lang_table, char* out, int out_size);
