// The .ft image, the profile defaults, the upgrade of older versions and the file type tables.
#include "xfer/front/ftprof.h"

#include <cctype>
#include <cstring>

namespace {

// Converts transfer profiles between the FTPROF record and the packed .ft image, and supplies the
// defaults and tables that fill a profile. One field table drives both reading and writing, and a
// compile-time check keeps it complete. ftprof_load reads an image and then moves values from
// older fields into their present places; ftprof_modified compares two records through their
// images. The type tables are decoded by ft_row, whose result both sets profile values on
// selection and serves the link command as its baseline.
enum Kind { K_BYTE, K_WORD, K_DWORD, K_TEXT };
// Ties a place in the image to a member of the record. The image is packed (a word at offset 15
// follows the single byte at 14) while the compiler may pad the record, so the two cannot be
// copied as one block.
struct Field {
  uint16_t off, size;
  Kind kind;
  void* (*at)(FTPROF*);
};

// The size comes from the member itself, so changing a member's type or array length in FTPROF
// shifts the expected offsets and stops the build at the static_assert below.
#define W(f, o) {o, sizeof(FTPROF::f), K_WORD, [](FTPROF* p) -> void* { return &p->f; }}
#define D(f, o) {o, sizeof(FTPROF::f), K_DWORD, [](FTPROF* p) -> void* { return &p->f; }}
#define B(f, o) {o, sizeof(FTPROF::f), K_BYTE, [](FTPROF* p) -> void* { return &p->f; }}
#define T(f, o) {o, sizeof(FTPROF::f), K_TEXT, [](FTPROF* p) -> void* { return p->f; }}

// Every field of the image in file order; the table must cover the 912 bytes without gaps.
constexpr Field kFields[] = {
    T(signature, 0), W(version, 6), W(method, 8), W(host, 10), W(type_row, 12), B(session, 14),
    W(append, 15), W(text, 17), W(crlf, 19), W(cics_type, 21), W(cics_ends, 23), W(primary, 25),
    W(secondary, 27), W(space_unit, 29), W(avblock, 31), W(pc_cp, 33), W(host_cp, 35), W(lrecl, 37),
    W(blksize, 39), W(recfm, 41), W(keep, 43), W(dirblocks, 45), T(volume, 47), T(table_file, 54),
    T(mx, 67), W(mi, 83), T(cics_comment, 85), T(old_indfile_program, 125), T(cms_program, 134),
    T(tso_program, 199), W(timeout, 264), W(x, 266), W(w, 268), W(q, 270), W(v, 272), T(pc_dir, 274),
    T(pc_file, 354), T(old_host_file, 367), W(tabs, 407), W(u, 409), W(keep_case, 411), W(c, 413),
    W(seq_col, 415), W(seq_len, 417), T(cms_mode, 419), W(d, 422), W(announce, 424), W(hash, 426),
    W(direction, 428), W(send_type, 430), W(language, 432), W(cp_mode, 434), T(old_hp_program, 436),
    W(bi, 445), W(renumber, 447), W(tab_width, 449), W(carriage, 451), W(replace, 453),
    W(packet, 455), W(ac, 457), W(terminal_given, 459), W(terminal, 461), W(to_user, 463),
    W(for_user, 465), T(user, 467), T(node1, 476), T(node2, 485), T(cls, 494), W(copies, 496),
    W(cms_pt, 498), T(cms_dis, 500), T(cms_form, 509), W(cms_con, 518), W(cms_ho, 520), W(ra1, 522),
    W(ra2, 524), W(cms_recfm, 526), T(tso_ext, 528), T(tso_fcb, 537), W(tso_formn, 546),
    T(unit, 548), W(space_kind, 557), T(expiry, 559), W(retention, 568), W(release, 570),
    W(disposition, 572), W(tso_recfm, 574), W(all_pages, 576), W(member_layout, 578), D(space, 580),
    D(space2, 584), D(block_length, 588), W(compress, 592), T(indfile_program, 594),
    T(hp_program, 659), T(old_host_file2, 724), B(quit_key, 771), B(forward_key, 772),
    T(host_file, 773), W(cics_file, 830), T(extra, 832),
};
#undef W
#undef D
#undef B
#undef T

// Walks the table in order and demands that each field starts where the last one ended: the
// signature takes bytes 0 to 5, so version must sit at 6. It also ties each number kind to its
// width, because the reader and writer access the member through a pointer of that width.
constexpr bool fields_tile() {
  unsigned next = 0;
  for (const Field& f : kFields) {
    if (f.off != next) return false;
    if (f.kind == K_WORD && f.size != 2) return false;
    if (f.kind == K_DWORD && f.size != 4) return false;
    if (f.kind == K_BYTE && f.size != 1) return false;
    next = f.off + f.size;
  }
  return next == FTPROF_SIZE;
}
static_assert(fields_tile(), "the field table must cover the .ft image exactly");

// Offsets the loader looks at before the record is read.
constexpr size_t OFF_VERSION = 6;
constexpr size_t OFF_COMPRESS = 592;

// Words are stored low byte first whatever the processor: the bytes 0E 00 give 14.
uint16_t get16(const uint8_t* b) { return (uint16_t)(b[0] | b[1] << 8); }
void put16(uint8_t* b, uint16_t v) {
  b[0] = (uint8_t)v;
  b[1] = (uint8_t)(v >> 8);
}

// Moves text between fields of different length. strnlen stops at the end of the source, as a
// field from a file may lack its terminator. The target is cleared first and text that is too long
// is cut, so the result is terminated.
void copy_text(char* dst, size_t dst_size, const char* src, size_t src_size) {
  size_t n = strnlen(src, src_size);
  if (n >= dst_size) n = dst_size - 1;
  std::memset(dst, 0, dst_size);
  std::memcpy(dst, src, n);
}

}  // namespace

static_assert(OFF_COMPRESS == 592 && OFF_VERSION == 6);

// Keeps at most size - 1 characters and zeroes the rest, so equal texts give equal bytes when
// ftprof_modified compares images. The text must not lie inside the field itself, since the field
// is cleared before the copy; size must be at least 1.
void ftset_n(char* field, size_t size, std::string_view s) {
  size_t n = s.size() < size ? s.size() : size - 1;
  std::memset(field, 0, size);
  std::memcpy(field, s.data(), n);
}

void ftprof_write(const FTPROF* p, uint8_t out[FTPROF_SIZE]) {
  FTPROF* q = const_cast<FTPROF*>(p);  // the accessors only give addresses; nothing is written
  for (const Field& f : kFields) {
    const void* src = f.at(q);
    uint8_t* b = out + f.off;
    switch (f.kind) {
      case K_BYTE: b[0] = *(const uint8_t*)src; break;
      case K_WORD: put16(b, *(const uint16_t*)src); break;
      // A double word goes out as two words, low half first: 0x00012345 is stored as 45 23 01 00.
      case K_DWORD: {
        uint32_t v = *(const uint32_t*)src;
        put16(b, (uint16_t)v);
        put16(b + 2, (uint16_t)(v >> 16));
        break;
      }
      case K_TEXT: std::memcpy(b, src, f.size); break;
    }
  }
}

// Copies the fields as they are, without checks or upgrade; text may arrive without a terminator.
// ftprof_load does the checking before it calls this.
void ftprof_read_raw(const uint8_t in[FTPROF_SIZE], FTPROF* p) {
  for (const Field& f : kFields) {
    void* dst = f.at(p);
    const uint8_t* b = in + f.off;
    switch (f.kind) {
      case K_BYTE: *(uint8_t*)dst = b[0]; break;
      case K_WORD: *(uint16_t*)dst = get16(b); break;
      case K_DWORD: *(uint32_t*)dst = (uint32_t)get16(b) | (uint32_t)get16(b + 2) << 16; break;
      case K_TEXT: std::memcpy(dst, b, f.size); break;
    }
  }
}

// Works on a local record and stores the result at the end, so a refused file leaves both p and
// saved as they were.
FtLoad ftprof_load(const uint8_t* data, size_t size, FTPROF* p, FTPROF* saved) {
  // A short file is refused: the missing bytes would otherwise be whatever the buffer held.
  if (data == nullptr || size < FTPROF_SIZE || std::memcmp(data, "qtran", 6) != 0) return FTLOAD_NOT_PROFILE;
  uint16_t version = get16(data + OFF_VERSION);
  if (version < FTPROF_OLDEST_VERSION || version > FTPROF_VERSION) return FTLOAD_BAD_VERSION;
  FTPROF r;
  ftprof_read_raw(data, &r);
  // The copy is taken before the upgrade. For versions 8 to 12 it therefore differs from the
  // record in p, and ftprof_modified reports the profile as changed until it is saved in the new
  // form.
  if (saved) *saved = r;
  // Each case moves what its version kept elsewhere. Version 8 has no compress setting, so it is
  // cleared, and then needs the same moves as 9. Versions 8 to 10 hold the host file in a field of
  // 40 bytes and versions 11 and 12 in one of 47; the present field has 57, so no name is cut.
  switch (version) {
    case 8:
      r.compress = 0;
      [[fallthrough]];
    case 9:
      copy_text(r.indfile_program, sizeof r.indfile_program, r.old_indfile_program, sizeof r.old_indfile_program);
      copy_text(r.hp_program, sizeof r.hp_program, r.old_hp_program, sizeof r.old_hp_program);
      copy_text(r.host_file, sizeof r.host_file, r.old_host_file, sizeof r.old_host_file);
      break;
    case 10:
      copy_text(r.host_file, sizeof r.host_file, r.old_host_file, sizeof r.old_host_file);
      break;
    // Versions before 12 carry no key values for these two bytes, so 11 gets fixed ones and then
    // shares the host file move of 12.
    case 11:
      r.quit_key = 3;
      r.forward_key = 8;
      [[fallthrough]];
    case 12:
      copy_text(r.host_file, sizeof r.host_file, r.old_host_file2, sizeof r.old_host_file2);
      break;
    default: break;  // 13 and 14 as they are
  }
  if (version < 13) r.version = FTPROF_VERSION;
  *p = r;
  return FTLOAD_OK;
}

// Removes one trailing backslash, so that "C:\DATA\" and "C:\DATA" count as the same directory.
// pc_file_piece puts it back when the command is built.
static void trim_backslash(FTPROF* p) {
  size_t n = ftext(p->pc_dir).size();
  if (n > 0 && p->pc_dir[n - 1] == '\\') p->pc_dir[n - 1] = 0;
}

// Changes both records: each loses a trailing backslash of its directory. The comparison goes
// through the images because padding bytes in the records could differ by chance. Bytes behind a
// text's terminator are compared too.
bool ftprof_modified(FTPROF* work, FTPROF* saved) {
  trim_backslash(work);
  trim_backslash(saved);
  uint8_t a[FTPROF_SIZE], b[FTPROF_SIZE];
  ftprof_write(work, a);
  ftprof_write(saved, b);
  return std::memcmp(a, b, FTPROF_SIZE) != 0;
}

// ---- defaults ----------------------------------------------------------------------------------

static const char* env_value(const FtEnv* env, const char* name) {
  if (!env->getenv) return nullptr;
  const char* v = env->getenv(name);
  return v && *v ? v : nullptr;
}

// Replaces the first '$' by the byte that a national host character set uses in its place: 0xC5
// for mode 2, 0xA3 for any other mode except 0, which keeps the '$'.
static std::string national(std::string s, int mode) {
  size_t at = s.find('$');
  if (at != std::string::npos && mode != 0) s[at] = (char)(mode == 2 ? 0xC5 : 0xA3);
  return s;
}

// Looks for the name in the variable IND_FILE, then in one called IND$FILE (with the national
// character if set), and at last takes that second name itself as the program. Names are cut to 64
// characters, which leaves room for the terminator in the 65-byte fields.
void ftprof_init_host_program_names(FTPROF* p, const FtEnv* env) {
  const char* v = env_value(env, "IND_FILE");
  if (!v) v = env_value(env, national("IND$FILE", env->national_dollar).c_str());
  std::string ind = v ? std::string(v) : national("IND$FILE", env->national_dollar);
  ftset(p->indfile_program, std::string_view(ind).substr(0, 64));
  v = env_value(env, "QMCMS");
  ftset(p->cms_program, std::string_view(v ? v : "QMCMS").substr(0, 64));
  v = env_value(env, "QMTSO");
  ftset(p->tso_program, std::string_view(v ? v : "QMTSO").substr(0, 64));
}

// Fills a record for a new profile. Code pages, language, session and directory come from the
// environment, the rest is fixed. Some of these values are also the ones the command builders
// leave out (timeout 60, x 50, tab width 5, class A), so they have to stay in step.
void ftprof_reset(FTPROF* p, const FtEnv* env) {
  ftset(p->signature, "qtran");
  p->version = FTPROF_VERSION;
  p->method = FT_INDFILE;
  p->host = FT_CMS;
  p->session = env->session;
  p->append = p->text = p->crlf = 0;
  p->cics_type = FT_CICS_TYPE_NONE;
  p->cics_ends = FT_CICS_ENDS_NONE;
  p->primary = p->secondary = 0;
  p->space_unit = FT_UNIT_NONE;
  p->avblock = 0;
  p->pc_cp = env->keyboard_code_page;
  p->host_cp = env->host_code_page;
  p->lrecl = p->blksize = 0;
  p->recfm = FT_RECFM_NONE;
  p->keep = FT_KEEP_BLOCKED;
  p->dirblocks = 0;
  ftset(p->volume, "");
  ftset(p->table_file, "RPAXUS.COD");
  ftset(p->mx, "");
  p->mi = FT_MI_SHARED;
  ftset(p->cics_comment, "");
  p->timeout = 60;
  p->x = 50;
  p->w = 1;
  p->q = p->v = 0;
  // The field has 80 bytes: 78 characters, the backslash and the terminator fill it exactly. An
  // empty current directory becomes a single backslash.
  std::string dir;
  for (char ch : env->current_dir) dir += (char)std::toupper((unsigned char)ch);
  if (dir.size() > 78) dir.resize(78);  // room for the '\' and the NUL
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  ftset(p->pc_dir, dir);
  ftset(p->pc_file, "*.*");
  p->tabs = p->u = 0;
  p->keep_case = 1;
  p->seq_col = p->seq_len = 0;
  ftset(p->cms_mode, "A1");
  p->d = p->announce = p->hash = p->direction = p->send_type = 0;
  p->language = env->language;
  p->cp_mode = env->code_page_mode;
  p->bi = p->renumber = 0;
  p->tab_width = 5;
  p->carriage = p->replace = p->packet = p->ac = p->terminal_given = p->terminal = 0;
  p->to_user = p->for_user = 0;
  ftset(p->user, "");
  ftset(p->node1, "");
  ftset(p->node2, "");
  ftset(p->cls, "A");
  p->copies = p->cms_pt = 0;
  ftset(p->cms_dis, "");
  ftset(p->cms_form, "");
  p->cms_con = p->cms_ho = p->ra1 = p->ra2 = 0;
  p->cms_recfm = FT_CMS_RECFM_NONE;
  ftset(p->tso_ext, "");
  ftset(p->tso_fcb, "");
  p->tso_formn = 0;
  ftset(p->unit, "");
  p->space_kind = 0;
  ftset(p->expiry, "");
  p->retention = 0;
  p->release = 1;
  p->disposition = FT_DISP_SH;
  p->tso_recfm = 0;
  p->all_pages = 0;
  p->member_layout = 1;
  p->space = p->space2 = p->block_length = 0;
  p->compress = 0;
  ftset(p->hp_program, "TLVNS");
  ftset(p->host_file, "");
  p->cics_file = FT_CICS_FILE_NONE;
  ftprof_init_host_program_names(p, env);
}

// ---- file type tables ----------------------------------------------------------------------------

const FtCmsType ft_cms_types[] = {
    {"ASSEMBLE", "RPAXUS", "A1", 80, 73, 8, 0x08}, {"COBOL", "RPAXUS", "A1", 80, 73, 8, 0x08},
    {"TESTCOB", "RPAXUS", "A1", 80, 73, 8, 0x08},  {"DATA", "RPAXUS", "A1", 80, 0, 0, 0x08},
    {"PCBIN", "RPAXUS", "A1", 512, 0, 0, 0xA1},    {"FORTRAN", "RPAXUS", "A1", 80, 73, 8, 0x08},
    {"TESTFORT", "RPAXUS", "A1", 80, 73, 8, 0x08}, {"FREEFORT", "RPAXUS", "A1", 81, 0, 0, 0x88},
    {"PLIOPT", "RPAXUS", "A1", 80, 73, 8, 0x08},   {"PLI", "RPAXUS", "A1", 80, 73, 8, 0x08},
    {"TEXT", "RPAXUS", "A1", 80, 0, 0, 0x21},      {"SCRIPT", "RPAXUS", "A1", 132, 0, 0, 0xAC},
    {"EXEC", "RPAXUS", "A1", 130, 0, 0, 0x88},     {"LISTING", "RPAXUS", "A1", 121, 0, 0, 0xB8},
    {"PASCAL", "RPAXUS", "A1", 72, 0, 0, 0xA0},    {"VSBASIC", "RPAXUS", "A1", 80, 0, 0, 0x08},
    {"VSBDATA", "RPAXUS", "A1", 132, 0, 0, 0x80},  {},
};

// A profile stores the position of its type, not the name, so inserting or reordering rows changes
// what saved profiles mean; a new row belongs at the end, before the empty one that stops the
// count. The last number packs flags that ft_row takes apart: 0x1C4 of TEXT gives tabs, mixed
// case, space unit 0 and record format 3.
const FtTsoType ft_tso_types[] = {
    {"ASM", "", "RPAXUS", 2, 2, 8, 80, 3120, 73, 8, 0x080},
    {"CLIST", "", "RPAXUS", 2, 2, 8, 255, 3120, 1, 8, 0x180},
    {"CNTL", "", "RPAXUS", 2, 2, 8, 80, 3120, 73, 8, 0x080},
    {"COBOL", "", "RPAXUS", 2, 2, 8, 80, 3120, 1, 6, 0x080},
    {"DATA", "", "RPAXUS", 2, 2, 8, 80, 3120, 73, 8, 0x080},
    {"FORTE", "", "RPAXUS", 2, 2, 8, 80, 400, 73, 8, 0x080},
    {"FORTG", "", "RPAXUS", 2, 2, 8, 80, 400, 73, 8, 0x080},
    {"FORTGI", "", "RPAXUS", 2, 2, 8, 80, 3120, 73, 8, 0x080},
    {"FORTH", "", "RPAXUS", 2, 2, 8, 80, 3120, 73, 8, 0x080},
    {"GOFORT", "", "RPAXUS", 2, 2, 8, 255, 3120, 1, 8, 0x180},
    {"PLI", "", "RPAXUS", 2, 2, 8, 104, 3120, 1, 8, 0x180},
    {"PLIF", "", "RPAXUS", 2, 2, 8, 80, 400, 73, 8, 0x080},
    {"TEXT", "", "RPAXUS", 2, 2, 8, 255, 3120, 1, 8, 0x1C4},
    {"PCBIN", "", "RPAXUS", 2, 2, 8, 255, 3120, 0, 0, 0x1C1},
    {"VSBASIC", "", "RPAXUS", 2, 2, 8, 255, 3120, 1, 5, 0x180},
    {},
};

// Stops at the row with an empty name, or at FT_TYPE_ROWS_MAX if that comes first.
int ft_cms_type_count() {
  int n = 0;
  while (n < FT_TYPE_ROWS_MAX && ft_cms_types[n].type[0]) ++n;
  return n;
}
int ft_tso_type_count() {
  int n = 0;
  while (n < FT_TYPE_ROWS_MAX && ft_tso_types[n].type[0]) ++n;
  return n;
}

// Gives the row number of an exact match, case included, or -1. Empty text is refused, and CICS
// has no type table, so it gives -1 as well.
int ft_find_type(int host, std::string_view type) {
  if (type.empty()) return -1;
  if (host == FT_CMS) {
    for (int i = 0; i < ft_cms_type_count(); ++i)
      if (type == ft_cms_types[i].type) return i;
  } else if (host == FT_TSO) {
    for (int i = 0; i < ft_tso_type_count(); ++i)
      if (type == ft_tso_types[i].type) return i;
  }
  return -1;
}

// Brings both tables into one form. The row number is checked here, so a caller may pass one
// straight from a file and test valid; a refused one leaves the other values zero.
FtRow ft_row(int host, int row) {
  FtRow r{};
  if (host == FT_CMS && row >= 0 && row < ft_cms_type_count()) {
    const FtCmsType& t = ft_cms_types[row];
    r.valid = true;
    r.type = t.type;
    r.lrecl = t.lrecl;
    r.seq_col = t.seq_col;
    r.seq_len = t.seq_len;
    // Either of the two low bits makes the type binary.
    r.binary = (t.flags & 0x03) != 0;
    r.tabs = t.flags & 0x04;
    r.u = t.flags & 0x08;
    r.c = t.flags & 0x10;
    r.mixed = t.flags & 0x20;
    // The flag layouts part ways above bit 3: CMS has mixed at 0x20 and the record format in bits
    // 6 and 7, TSO has mixed at 0x40 and the format from bit 7. SCRIPT with 0xAC gives tabs, u,
    // mixed and format 2.
    r.recfm = (t.flags >> 6) & 3;
  } else if (host == FT_TSO && row >= 0 && row < ft_tso_type_count()) {
    const FtTsoType& t = ft_tso_types[row];
    r.valid = true;
    r.type = t.type;
    r.volume = t.volume;
    r.primary = t.primary;
    r.secondary = t.secondary;
    r.dirblocks = t.dirblocks;
    r.lrecl = t.lrecl;
    r.blksize = t.blksize;
    r.seq_col = t.seq_col;
    r.seq_len = t.seq_len;
    r.binary = (t.flags & 0x03) != 0;
    r.tabs = t.flags & 0x04;
    r.u = t.flags & 0x08;
    r.space_unit = (t.flags >> 4) & 3;
    r.mixed = t.flags & 0x40;
    r.recfm = (t.flags >> 7) & 7;
  }
  return r;
}

// Stores the row and, with apply set, overwrites the profile's values with those of the type. With
// apply off only the number changes, so that a loaded profile keeps its own settings. A row of -1
// is stored as 65535, which ft_row later refuses.
void ftprof_select_file_type(FTPROF* p, int row, bool apply) {
  p->type_row = (uint16_t)row;
  if (!apply || p->host == FT_CICS) return;
  FtRow r = ft_row(p->host, row);
  if (!r.valid) return;
  p->lrecl = (uint16_t)r.lrecl;
  p->seq_col = (uint16_t)r.seq_col;
  p->seq_len = (uint16_t)r.seq_len;
  p->text = r.binary ? 0 : 1;
  p->tabs = r.tabs;
  p->u = r.u;
  p->keep_case = r.mixed;
  // CMS ends here, since the space, volume and blocking values below exist only in the TSO table.
  // The direct index is in range because r.valid was tested above.
  if (p->host == FT_CMS) {
    ftset(p->cms_mode, ft_cms_types[row].mode);
    p->c = r.c;
    if (r.recfm == 0) p->recfm = FT_RECFM_F;
    if (r.recfm == 2) p->recfm = FT_RECFM_V;
    return;
  }
  p->primary = (uint16_t)r.primary;
  p->secondary = (uint16_t)r.secondary;
  p->dirblocks = (uint16_t)r.dirblocks;
  p->blksize = (uint16_t)r.blksize;
  ftset(p->volume, r.volume);
  static const uint16_t units[] = {FT_UNIT_TRACKS, FT_UNIT_AVBLOCK, FT_UNIT_CYL};
  // The unit is two bits wide and can be 3, which has no entry; the profile's unit then stays as
  // it is.
  if (r.space_unit < 3) p->space_unit = units[r.space_unit];
  // The low bit selects blocked and the next one variable records, the same reading the link
  // command uses. The present tables give 1 (fixed, blocked) and 3 (variable, blocked).
  switch (r.recfm) {
    case 0: p->recfm = FT_RECFM_F; p->keep = FT_KEEP_UNBLOCKED; break;
    case 1: p->recfm = FT_RECFM_F; p->keep = FT_KEEP_BLOCKED; break;
    case 2: p->recfm = FT_RECFM_V; p->keep = FT_KEEP_UNBLOCKED; break;
    case 3: p->recfm = FT_RECFM_V; p->keep = FT_KEEP_BLOCKED; break;
    default: break;  // the tables hold no other value
  }
}

// ---- host languages ------------------------------------------------------------------------------

#define L2(code, i) {{437, 850, 0}, code, i}
// A third code page for languages that have one of their own; in the shorter form a 0 marks the
// free place.
#define L3(code, cp, i) {{437, 850, cp}, code, i}
// The two-letter codes repeat ("gr" stands at 0 and 11), so only the index identifies a language.
const FtHostLang ft_host_langs[FT_HOST_LANGS] = {
    L2("gr", 0),  L2("be", 1),  L2("nb", 2),  L3("cb", 863, 3), L3("cf", 863, 4), L3("da", 865, 5),
    L2("uk", 6),  L2("us", 7),  L2("fi", 8),  L2("fr", 9),      L2("fr", 10),     L2("gr", 11),
    L2("it", 12), L3("po", 860, 13), L3("no", 865, 14), L2("ns", 15), L2("sp", 16), L2("ss", 17),
    L2("sw", 18), L2("sf", 19), L2("sg", 20), L2("sf", 21), L2("sg", 22), L2("us", 23), L2("ne", 24),
    L2("ss", 25),
};
#undef L2
#undef L3
const uint16_t ft_standard_code_pages[5] = {437, 850, 860, 863, 865};

// Writes the code pages to offer and returns their number; entries of out beyond that are not
// touched. An unknown language gets all five, as if all were set.
int ft_code_pages_for(uint16_t language, bool all, uint16_t out[5]) {
  const FtHostLang* row = nullptr;
  for (const FtHostLang& l : ft_host_langs)
    if (l.index == language) row = &l;
  if (all || !row) {
    for (int i = 0; i < 5; ++i) out[i] = ft_standard_code_pages[i];
    return 5;
  }
  int n = 0;
  // Skips the 0 places: index 5 gives 437, 850 and 865 and returns 3, index 0 gives 437 and 850
  // and returns 2.
  for (uint16_t cp : row->code_pages)
    if (cp) out[n++] = cp;
  return n;
}
