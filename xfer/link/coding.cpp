// Screen coding: translation tables, the send-side run collector and screen filling, and the
// receive-side decoder.
#include "xfer/link/coding.h"

#include <cstring>

namespace {

// Buffer code of each printable ASCII character 0x20..0x7E.
const BYTE_T kBufferCode[95] = {
    0x10, 0x19, 0x13, 0x2C, 0x1A, 0x2E, 0x30, 0x12, 0x0D, 0x0C, 0xBF, 0x35, 0x33, 0x31, 0x32, 0x14,  // ' '..'/'
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x34, 0xBE, 0x09, 0x11, 0x08, 0x18,  // '0'..'?'
    0x2D, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE,  // '@'..'O'
    0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0x0A, 0x15, 0x0B, 0x3A, 0x2F,  // 'P'..'_'
    0x3D, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E,  // '`'..'o'
    0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x0F, 0x17, 0x0E, 0x3B,        // 'p'..'~'
};

// EBCDIC (the common host code page) of each PC code.
const BYTE_T kEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xBA, 0xE0, 0xBB, 0xB0, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x09, 0x0A, 0x1B,
    0x30, 0x31, 0x1A, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3A, 0x3B, 0x04, 0x14, 0x3E, 0xFF,
    0x41, 0xAA, 0x4A, 0xB1, 0x9F, 0xB2, 0x6A, 0xB5, 0xBD, 0xB4, 0x9A, 0x8A, 0x5F, 0xCA, 0xAF, 0xBC,
    0x90, 0x8F, 0xEA, 0xFA, 0xBE, 0xA0, 0xB6, 0xB3, 0x9D, 0xDA, 0x9B, 0x8B, 0xB7, 0xB8, 0xB9, 0xAB,
    0x64, 0x65, 0x62, 0x66, 0x63, 0x67, 0x9E, 0x68, 0x74, 0x71, 0x72, 0x73, 0x78, 0x75, 0x76, 0x77,
    0xAC, 0x69, 0xED, 0xEE, 0xEB, 0xEF, 0xEC, 0xBF, 0x80, 0xFD, 0xFE, 0xFB, 0xFC, 0xAD, 0xAE, 0x59,
    0x44, 0x45, 0x42, 0x46, 0x43, 0x47, 0x9C, 0x48, 0x54, 0x51, 0x52, 0x53, 0x58, 0x55, 0x56, 0x57,
    0x8C, 0x49, 0xCD, 0xCE, 0xCB, 0xCF, 0xCC, 0xE1, 0x70, 0xDD, 0xDE, 0xDB, 0xDC, 0x8D, 0x8E, 0xDF,
};

// The position in this string is the level. Index 1 to 3 lead into translation levels 1 to 3, and
// index 0, the blank, marks level 0 in the prologue's table rows.
const char kEscapes[] = " <>&()";
// A special symbol -k is looked up at index k-1, so SYM_EOF (-4) is '-' and SYM_EOR (-6) is ':'.
// Reordering the string changes what each symbol looks like on the screen.
const char kSpecials[] = "=*+-/:%;_?'";
// Serves two codings. In binary data index v stands for the six-bit value v, and after the level 3
// escape the same index stands for a repeat count of v + 4.
const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,";

// Runs longer than this are put out in pieces as they grow, so that one run never fills more
// than a few cells of the overflow list. Blank runs under the U flag are held longer, as the
// next line end may still drop them.
const long kRunPiece = 67;
// This is 64 full repeat groups. Where a blank takes one cell that makes 192 cells, which still
// fits the 512-cell overflow list if the screen fills up at once.
const long kBlankRunHeld = 67 * 64;

// Assembled byte by byte, so the table's little-endian words read the same whatever the machine's
// byte order or the pointer's alignment.
uint16_t rd16(const BYTE_T* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
void wr16(BYTE_T* p, uint16_t v) {
  p[0] = (BYTE_T)v;
  p[1] = (BYTE_T)(v >> 8);
}

// Shuts out the level escapes '<', '>' and '&', the record mark ':' and three more characters.
// That leaves 95 - 7 = 88 codes, exactly the size of level0_screens in texttable_builtin. The
// range test comes first because strchr would also find a zero byte at the string's end.
bool is_level0(int ch) {
  return ch >= 0x20 && ch <= 0x7E && !std::strchr("<>&:`{}", ch);
}

// Cells that no longer fit go to the overflow list in order, and coder_screen_begin puts them
// first on the next screen. A symbol may therefore start on one screen and end on the next; the
// decoder's carry buffer handles that cut.
void put_cell(Coder* c, BYTE_T ch) {
  // The flag is tested as well as the fill count because SYM_FLUSH closes a screen that still has
  // free cells.
  if (c->full || c->fill >= c->cap) {
    c->full = true;
    if (c->novf < CODER_OVERFLOW) c->overflow[c->novf++] = ch;
    return;
  }
  c->cells[c->fill++] = ch;
  // Set with the last cell rather than on the next attempt, so the fill loops stop before they
  // read more of the file.
  if (c->fill >= c->cap) c->full = true;
}

// Three forms leave here: the record mark as one bare cell, any other special as the level 3
// escape plus its character, and a byte as its cell with a level escape before it if it needs one.
// Negative symbols must lie in -1..-11, the extent of special_screen, so SYM_FLUSH has to be
// caught earlier.
void emit_one(Coder* c, int sym) {
  if (sym == SYM_EOR) {
    put_cell(c, c->special_screen[5]);
  } else if (sym < 0) {
    put_cell(c, c->esc_screen[3]);
    put_cell(c, c->special_screen[-sym - 1]);
  } else if (c->enc_screen[sym] < 0) {
    // A byte the table doesn't list goes out as a blank, which keeps the columns of the line in
    // place. 0x10 is the blank's own cell code, used when even the blank has no entry.
    put_cell(c, c->enc_screen[0x20] >= 0 ? (BYTE_T)c->enc_screen[0x20] : 0x10);
  } else {
    if (c->enc_escape[sym] >= 0) put_cell(c, (BYTE_T)c->enc_escape[sym]);
    put_cell(c, (BYTE_T)c->enc_screen[sym]);
  }
}

// A repeat group is the level 3 escape, a count character and the symbol. Counts begin at 4, since
// a group costs at least three cells and gains nothing on shorter runs. A run of 70 becomes one
// group of 67 and three single symbols; a run of 5 uses alpha_screen[1].
void emit_run(Coder* c, int sym, long n) {
  while (n > 3) {
    long k = n < 67 ? n : 67;
    put_cell(c, c->esc_screen[3]);
    put_cell(c, c->alpha_screen[k - 4]);
    emit_one(c, sym);
    n -= k;
  }
  while (n-- > 0) emit_one(c, sym);
}

// Clearing the count makes a second call harmless, so callers needn't know whether a run is
// waiting.
void flush_pending(Coder* c) {
  if (c->pend_count > 0) emit_run(c, c->pend_sym, c->pend_count);
  c->pend_count = 0;
}

// ---- reading the PC file ----------------------------------------------------------------------
// Next byte, -1 at the end, -2 on a read error.
int read_byte(Coder* c) {
  // The slot holds one byte at most. fill_text uses it after a carriage return that turns out not
  // to begin a line end.
  if (c->unread >= 0) {
    int b = c->unread;
    c->unread = -1;
    return b;
  }
  if (c->rpos >= c->rlen) {
    // The end is remembered, so asking again after -1 gives -1 without another read. fill_text
    // relies on this when a file ends in a lone carriage return.
    if (c->reof) return -1;
    // With no read function set, the file counts as empty.
    int n = c->io.read ? c->io.read(c->io.ctx, c->rbuf, CODER_FILEBUF) : 0;
    if (n < 0) return -2;
    c->rpos = 0;
    c->rlen = n;
    if (n == 0) {
      c->reof = true;
      return -1;
    }
  }
  return c->rbuf[c->rpos++];
}

// Packs n bytes (1 to 3) into n + 1 characters of six bits each, with the unused low bits zero.
// Bytes 01 02 03 give the values 0, 16, 8, 3, which is "0G83" in the built-in alphabet.
// binary_line undoes this.
void put_binary_group(Coder* c, const BYTE_T* b, int n) {
  int v[4];
  v[0] = b[0] >> 2;
  v[1] = ((b[0] & 3) << 4) | (n > 1 ? b[1] >> 4 : 0);
  v[2] = n > 1 ? ((b[1] & 15) << 2) | (n > 2 ? b[2] >> 6 : 0) : 0;
  v[3] = n > 2 ? b[2] & 63 : 0;
  // The characters go through the run collector like text, so stretches of equal bytes shrink and
  // each character gets the escape its level asks for.
  for (int i = 0; i < n + 1; i++) coder_put_symbol(c, (BYTE_T)c->alphabet[v[i]]);
}

// Works until the screen is full or the file is used up. A run still being collected when the
// screen fills stays in pend_sym and pend_count and goes on with the next screen, so no state is
// lost between calls.
int fill_text(Coder* c) {
  while (!c->full && !c->end_of_data) {
    int b = read_byte(c);
    if (b == -2) {
      c->msg = 3;
      return 2;
    }
    if (b == 0x0D) {
      int n = read_byte(c);
      if (n == -2) {
        c->msg = 3;
        return 2;
      }
      if (n == 0x0A) {
        coder_put_symbol(c, SYM_EOR);
        c->records++;
        c->bytes += 2;
        c->column = 0;
        c->mid_line = false;
        continue;
      }
      // The carriage return was plain data, so the byte after it is given back and judged on its
      // own in the next round. An end of file isn't given back, as read_byte reports it again.
      if (n >= 0) c->unread = n;
    }
    // A 0x1A byte ends the text just as the real end of the file does; whatever follows it isn't
    // sent.
    if (b == -1 || b == 0x1A) {
      // A last line without CR LF still counts as a record, though no record mark is sent for it.
      if (c->mid_line) c->records++;
      coder_put_symbol(c, SYM_EOF);
      // Without the flush the end mark would stay in the run collector and never reach this
      // screen.
      coder_put_symbol(c, SYM_FLUSH);
      c->end_of_data = true;
      break;
    }
    c->bytes++;
    c->mid_line = true;
    if (b == '\t' && c->tabs) {
      // Stops are every 8 columns and a tab gives at least one blank: column 5 gives 3 blanks,
      // column 8 gives 8. The byte count rises by one only, as it follows the file and not the
      // screen.
      do {
        coder_put_symbol(c, ' ');
        c->column++;
      } while (c->column % 8);
      continue;
    }
    if (!c->asis && b >= 'a' && b <= 'z') b -= 0x20;
    coder_put_symbol(c, b);
    c->column++;
  }
  return 0;
}

// Sends the file as records of 300 bytes, 100 groups of three or 400 characters, followed by a
// record with the byte sum. The sum is taken over the file's bytes before they are coded.
int fill_binary(Coder* c) {
  while (!c->full && !c->end_of_data) {
    BYTE_T g[3];
    int n = 0;
    // The second limit stops a group from crossing a record. As 300 is a multiple of 3, a short
    // group can only mean the file has ended.
    while (n < 3 && n < c->bin_left) {
      int b = read_byte(c);
      if (b == -2) {
        c->msg = 3;
        return 2;
      }
      if (b < 0) break;
      g[n++] = (BYTE_T)b;
    }
    if (n > 0) {
      for (int i = 0; i < n; i++) c->sum = (c->sum + g[i]) & 0xFFFFFF;
      c->bytes += n;
      put_binary_group(c, g, n);
      c->bin_left -= n;
    }
    bool at_end = n < 3 && c->bin_left > 0;
    // A partly filled record is closed at the file's end, but an untouched one isn't sent. A
    // 600-byte file gives two records and then the sum; a 601-byte file gives a third record
    // holding one byte.
    if (c->bin_left == 0 || (at_end && c->bin_left < 300)) {
      coder_put_symbol(c, SYM_EOR);
      c->records++;
      c->bin_left = 300;
    }
    if (at_end) {
      // The leading '?' tells the sum from data, since the built-in alphabet has no such
      // character. The sum follows with its low byte first, as four characters.
      coder_put_symbol(c, '?');
      BYTE_T s[3] = {(BYTE_T)c->sum, (BYTE_T)(c->sum >> 8), (BYTE_T)(c->sum >> 16)};
      put_binary_group(c, s, 3);
      coder_put_symbol(c, SYM_EOR);
      coder_put_symbol(c, SYM_EOF);
      coder_put_symbol(c, SYM_FLUSH);
      c->end_of_data = true;
    }
  }
  return 0;
}

// ---- writing the PC file ----------------------------------------------------------------------
bool write_byte(Coder* c, BYTE_T b) {
  // The buffer is emptied only when another byte needs the room. False means the write was refused
  // and msg is already set.
  if (c->wlen >= CODER_FILEBUF && coder_flush_write(c)) return false;
  c->wbuf[c->wlen++] = b;
  return true;
}

int decode_text(Coder* c) {
  for (;;) {
    int s = coder_next_symbol(c);
    if (s == SYM_DATAEND) return 1;
    if (s == SYM_UNDEFINED || s == SYM_TOOLONG) {
      c->msg = s == SYM_TOOLONG ? 56 : 41;
      return 4;
    }
    bool ok = true;
    if (s == SYM_EOR) {
      // Counts two bytes for the line end, matching fill_text, so both directions report the same
      // size for the same text.
      ok = write_byte(c, 0x0D) && write_byte(c, 0x0A);
      c->records++;
      c->bytes += 2;
    } else if (s == SYM_EOF) {
      // The end mark is stored in the file as 0x1A but not added to the byte count. Specials other
      // than the two handled here are passed over.
      ok = write_byte(c, 0x1A);
      c->end_of_data = true;
    } else if (s >= 0) {
      if (!c->asis && s >= 'a' && s <= 'z') s -= 0x20;
      ok = write_byte(c, (BYTE_T)s);
      c->bytes++;
    }
    if (!ok) return 4;
    if (c->end_of_data) return 1;
  }
}

// A complete binary line: the checksum record, or groups of four characters.
int binary_line(Coder* c) {
  // Each k characters of a group yield k - 1 bytes, so "0G83" becomes 01 02 03 and a single
  // left-over character yields nothing. Data bytes are summed only once written, and the checksum
  // record is compared with the sum of the lines before it.
  const char* p = c->line;
  int n = c->line_len;
  bool checksum = n > 0 && p[0] == '?';
  if (checksum) {
    p++;
    n--;
  }
  BYTE_T out[CODER_LINE];
  int m = 0;
  for (int i = 0; i < n; i += 4) {
    int v[4] = {0, 0, 0, 0};
    int k = 0;
    for (; k < 4 && i + k < n; k++) {
      int r = c->radix[(BYTE_T)p[i + k]];
      if (r == 64) break;   // NUL ends the line early
      if (r > 64) {
        c->msg = 40;
        return 4;
      }
      v[k] = r;
    }
    if (k >= 2) out[m++] = (BYTE_T)((v[0] << 2) | (v[1] >> 4));
    if (k >= 3) out[m++] = (BYTE_T)(((v[1] & 15) << 4) | (v[2] >> 2));
    if (k >= 4) out[m++] = (BYTE_T)(((v[2] & 3) << 6) | v[3]);
    if (k < 4) break;
  }
  if (checksum) {
    // A record with fewer than three bytes gets a value that no 24-bit sum can equal, so it is
    // refused as a mismatch.
    uint32_t got = m >= 3 ? (uint32_t)(out[0] | (out[1] << 8) | (out[2] << 16)) : 0xFFFFFFFF;
    if (got != c->sum) {
      c->msg = 2;
      return 4;
    }
    c->end_of_data = true;
    return 1;
  }
  for (int i = 0; i < m; i++) {
    if (!write_byte(c, out[i])) return 4;
    c->sum = (c->sum + out[i]) & 0xFFFFFF;
  }
  c->bytes += m;
  c->records++;
  return 1;
}

// Characters gather in line until a record mark arrives. The line lives in the Coder, so a record
// may be spread over several screens; nothing is decoded or written until it is complete.
int decode_binary(Coder* c) {
  for (;;) {
    int s = coder_next_symbol(c);
    if (s == SYM_DATAEND) return 1;
    if (s == SYM_UNDEFINED || s == SYM_TOOLONG) {
      c->msg = s == SYM_TOOLONG ? 56 : 41;
      return 4;
    }
    if (s == SYM_EOF) {
      c->msg = 2;   // the data ended without its checksum record
      return 4;
    }
    if (s == SYM_EOR) {
      // An overlong line is only noted while it comes in and refused here, so characters past the
      // buffer are never stored.
      if (c->line_overrun) {
        c->msg = 40;
        return 4;
      }
      int r = binary_line(c);
      c->line_len = 0;
      if (r != 1 || c->end_of_data) return r;
    } else if (s >= 0) {
      if (c->line_len < CODER_LINE) c->line[c->line_len++] = (char)s;
      else c->line_overrun = true;
    }
  }
}

}  // namespace

// ---- tables -------------------------------------------------------------------------------------
void texttable_builtin(TextTable* t) {
  std::memset(t, 0, sizeof *t);
  std::strcpy(t->escapes, kEscapes);
  std::strcpy(t->specials, kSpecials);
  std::strcpy(t->alphabet, kAlphabet);
  BYTE_T level0_screens[88];
  int n0 = 0;
  for (int ch = 0x20; ch <= 0x7E; ch++)
    if (is_level0(ch)) level0_screens[n0++] = kBufferCode[ch - 0x20];
  // Numbers the 164 codes that are neither level 0 nor level 3. The first 82 form level 1 and the
  // other 82 level 2, and both reuse the same 82 cells. So byte 0x00 and byte 0xAE share the
  // blank's cell and differ only in their escape.
  int n12 = 0;
  for (int i = 0; i < 256; i++) {
    TextEntry& e = t->e[i];
    e.pc = (uint16_t)i;
    e.host = kEbcdic[i];
    if (i == '<' || i == '>' || i == '&' || i == ':') {
      e.level = 3;
      e.screen = kBufferCode[i - 0x20];
    } else if (is_level0(i)) {
      e.level = 0;
      e.screen = kBufferCode[i - 0x20];
    } else {
      e.level = n12 < 82 ? 1 : 2;
      e.screen = level0_screens[n12 % 82];
      n12++;
    }
  }
}

void texttable_read(const BYTE_T* b, TextTable* t) {
  std::memset(t, 0, sizeof *t);
  t->dup_pc = rd16(b + TT_DUP_PC);
  t->dup_screen = rd16(b + TT_DUP_SCREEN);
  std::memcpy(t->escapes, b + TT_ESCAPES, 7);
  std::memcpy(t->specials, b + TT_SPECIALS, 12);
  std::memcpy(t->alphabet, b + TT_ALPHABET, 65);
  // Ends the strings whatever the resource holds, because coder_build measures them with strlen.
  t->escapes[6] = t->specials[11] = t->alphabet[64] = 0;
  for (int i = 0; i < 256; i++) {
    const BYTE_T* p = b + TT_ENTRIES + 8 * i;
    t->e[i] = TextEntry{rd16(p), rd16(p + 2), rd16(p + 4), rd16(p + 6)};
  }
}

void texttable_write(const TextTable& t, BYTE_T* b) {
  std::memset(b, 0, TT_SIZE);
  wr16(b + TT_DUP_PC, t.dup_pc);
  wr16(b + TT_DUP_SCREEN, t.dup_screen);
  std::memcpy(b + TT_ESCAPES, t.escapes, 7);
  std::memcpy(b + TT_SPECIALS, t.specials, 12);
  std::memcpy(b + TT_ALPHABET, t.alphabet, 65);
  for (int i = 0; i < 256; i++) {
    BYTE_T* p = b + TT_ENTRIES + 8 * i;
    wr16(p, t.e[i].pc);
    wr16(p + 2, t.e[i].host);
    wr16(p + 4, t.e[i].level);
    wr16(p + 6, t.e[i].screen);
  }
}

int coder_build(Coder* c, const TextTable* t) {
  // The file access and the options must outlive the clearing below. Everything else goes,
  // including buffered file data and held-over cells, so this belongs before a transfer and not in
  // the middle of one.
  CoderIo io = c->io;
  bool binary = c->binary, asis = c->asis, tabs = c->tabs, u = c->u_flag;
  std::memset(c, 0, sizeof *c);
  c->io = io;
  c->binary = binary;
  c->asis = asis;
  c->tabs = tabs;
  c->u_flag = u;
  // Zero would be a byte given back, so the cleared value doesn't do here.
  c->unread = -1;
  c->table = *t;
  c->dup_screen_is_1 = t->dup_screen == 1;
  for (int i = 0; i < 256; i++) {
    c->enc_screen[i] = c->enc_escape[i] = -1;
    for (int l = 0; l < 4; l++) c->dec[l][i] = DEC_NONE;
  }
  short enc_level[256];
  std::memset(enc_level, 0, sizeof enc_level);
  for (int i = 0; i < 256; i++) {
    const TextEntry& e = t->e[i];
    if (e.pc == TT_NO_ENTRY) continue;
    // An entry that names no PC byte, a null cell or a field attribute cannot be coded.
    if (e.level > 3 || e.pc > 255 || e.screen == 0 || e.screen >= 0xC0) return c->msg = 38;
    // A PC byte listed twice is refused unless the table allows it: 36 when the levels differ, 37
    // when they agree. When allowed, the first entry's screen cell is kept for sending.
    if (c->enc_screen[e.pc] >= 0) {
      if (!t->dup_pc) return c->msg = enc_level[e.pc] != (short)e.level ? 36 : 37;
      if (!enc_level[e.pc]) enc_level[e.pc] = (short)e.level;
    } else {
      c->enc_screen[e.pc] = (short)e.screen;
      enc_level[e.pc] = (short)e.level;
    }
    // Level and cell together must name one byte for decoding. Where the table allows doubles, the
    // first entry wins.
    short& d = c->dec[e.level][e.screen];
    if (d != DEC_NONE) {
      if (!t->dup_screen) return c->msg = 35;
    } else {
      d = (short)e.pc;
    }
  }
  if (std::strlen(t->escapes) < 6 || std::strlen(t->specials) < 11 || std::strlen(t->alphabet) < 64)
    return c->msg = 38;
  // Looks up the cell of a control character through the text table itself, so a table that moves
  // '&' also moves the escape. A character without an entry makes the whole table unusable.
  auto screen_of = [&](char ch, BYTE_T* out) {
    short s = c->enc_screen[(BYTE_T)ch];
    if (s < 0) return false;
    *out = (BYTE_T)s;
    return true;
  };
  for (int i = 0; i < 6; i++)
    if (!screen_of(t->escapes[i], &c->esc_screen[i])) return c->msg = 38;
  for (int i = 0; i < 11; i++)
    if (!screen_of(t->specials[i], &c->special_screen[i])) return c->msg = 38;
  for (int i = 0; i < 64; i++)
    if (!screen_of(t->alphabet[i], &c->alpha_screen[i])) return c->msg = 38;
  std::memcpy(c->alphabet, t->alphabet, 65);
  for (int i = 0; i < 256; i++)
    if (c->enc_screen[i] >= 0 && enc_level[i] > 0) c->enc_escape[i] = c->esc_screen[enc_level[i]];
  // Repeat counts share level 3 with text and specials. Storing (i + 4) * 256 keeps them apart
  // from bytes, which stay below 256: index 0 gives 1024 and index 63 gives 17152, which still
  // fits a short. A cell already taken at level 3 is refused.
  for (int i = 0; i < 64; i++) {
    short& d = c->dec[3][c->alpha_screen[i]];
    if (d != DEC_NONE) return c->msg = 42;
    d = (short)((i + 4) * 256);
  }
  for (int k = 1; k <= 11; k++) {
    BYTE_T s = c->special_screen[k - 1];
    // The sixth special, the record mark, is sent without an escape and so is entered at level 0
    // further down.
    if (k == 6 || s == 0x20) continue;
    short& d = c->dec[3][s];
    if (d != DEC_NONE) return c->msg = 39;
    d = (short)-k;
  }
  static const char* const kNames[4] = {"ESC_1", "ESC_2", "ESC_3", "EOR"};
  // These four cells are recognised without an escape, so no level 0 text may use them. They are
  // entered after the text so that a clash shows up. The values -1 to -3 give the decoder the
  // level to switch to.
  BYTE_T roles[4] = {c->esc_screen[1], c->esc_screen[2], c->esc_screen[3], c->special_screen[5]};
  short values[4] = {-1, -2, -3, SYM_EOR};
  for (int i = 0; i < 4; i++) {
    short& d = c->dec[0][roles[i]];
    if (d != DEC_NONE) {
      c->msg_arg = kNames[i];
      return c->msg = 45;
    }
    d = values[i];
  }
  // 65 marks a character outside the alphabet and 64 the NUL that ends a line early; binary_line
  // tells the two apart.
  for (int i = 0; i < 256; i++) c->radix[i] = 65;
  c->radix[0] = 64;
  for (int i = 0; i < 64; i++) c->radix[(BYTE_T)c->alphabet[i]] = (BYTE_T)i;
  c->rep_sym = 0;
  c->bin_left = 300;
  return 0;
}

// k must be 0 to 9. The fallback 0x20 + k equals the digits' cells in the built-in table.
BYTE_T coder_seq_char(const Coder* c, int k) {
  short s = c->enc_screen['0' + k];
  return s < 0 ? (BYTE_T)(0x20 + k) : (BYTE_T)s;
}

void coder_reset_counts(Coder* c) {
  // Puts the counters and both symbol streams back to the start of a file. Cells in the overflow
  // list and the file buffers are left as they are.
  c->sum = 0;
  c->bytes = c->records = 0;
  c->column = 0;
  c->bin_left = 300;
  c->end_of_data = false;
  c->mid_line = false;
  c->pend_count = 0;
  c->rep_count = 0;
  c->line_len = 0;
  c->line_overrun = false;
  c->carry_len = 0;
}

// ---- send ----------------------------------------------------------------------------------------
void coder_screen_begin(Coder* c, BYTE_T* cells, int cap) {
  // Zeroes the whole area first, since the first zero cell is where coder_input stops reading.
  if (cap > CODER_MAXCELLS) cap = CODER_MAXCELLS;
  c->cells = cells;
  c->cap = cap;
  c->fill = 0;
  c->full = false;
  std::memset(cells, 0, (size_t)cap);
  int n = c->novf;
  // Works from a copy because put_cell may append to the same list again. If the new screen is
  // smaller than the backlog, the rest returns to the list in its old order.
  BYTE_T held[CODER_OVERFLOW];
  std::memcpy(held, c->overflow, (size_t)n);
  c->novf = 0;
  for (int i = 0; i < n; i++) put_cell(c, held[i]);
}

// Tells the other side the coding: the double flag, 6 escapes, 11 specials, 64 alphabet cells,
// then four cells per table entry, at most 82 + 1024 = 1106 cells. An entry is its host code as
// two hex digits, the level's escape and the cell; a built-in 'A' reads C, 1, blank, 0xA0.
void coder_prologue(Coder* c) {
  static const char kHex[] = "0123456789ABCDEF";
  auto raw_char = [&](char ch) {
    short s = c->enc_screen[(BYTE_T)ch];
    put_cell(c, s < 0 ? 0x10 : (BYTE_T)s);
  };
  raw_char(c->dup_screen_is_1 ? 'Y' : 'N');
  for (int i = 0; i < 6; i++) put_cell(c, c->esc_screen[i]);
  for (int i = 0; i < 11; i++) put_cell(c, c->special_screen[i]);
  for (int i = 0; i < 64; i++) put_cell(c, c->alpha_screen[i]);
  for (int i = 0; i < 256; i++) {
    const TextEntry& e = c->table.e[i];
    if (e.pc == TT_NO_ENTRY) continue;
    raw_char(kHex[(e.host >> 4) & 15]);
    raw_char(kHex[e.host & 15]);
    put_cell(c, c->esc_screen[e.level & 3]);
    put_cell(c, (BYTE_T)e.screen);
  }
}

void coder_put_symbol(Coder* c, int sym) {
  if (sym == SYM_FLUSH) {
    flush_pending(c);
    c->full = true;
    return;
  }
  // Under the U flag, blanks directly before a line end are dropped. This works only while they
  // are still in the collector, which is why blank runs are held so long.
  if (sym == SYM_EOR && c->u_flag && c->pend_count > 0 && c->pend_sym == ' ') c->pend_count = 0;
  if (c->pend_count > 0 && sym == c->pend_sym) {
    c->pend_count++;
    long piece = (c->u_flag && sym == ' ') ? kBlankRunHeld : kRunPiece;
    if (c->pend_count >= piece) flush_pending(c);
    return;
  }
  flush_pending(c);
  c->pend_sym = sym;
  c->pend_count = 1;
}

void coder_put_record(Coder* c, const char* text) {
  for (const char* p = text; *p; p++) coder_put_symbol(c, (BYTE_T)*p);
  coder_put_symbol(c, SYM_EOR);
  // Pushes the record mark out to the current screen without closing the screen, so more records
  // can follow.
  flush_pending(c);
}

int coder_fill(Coder* c) { return c->binary ? fill_binary(c) : fill_text(c); }

// ---- receive -------------------------------------------------------------------------------------
void coder_input(Coder* c, const BYTE_T* cells, int n) {
  // Puts the cells of a symbol cut off by the last screen in front of the new ones, so it is
  // decoded as if it had never been split. The in buffer has room for both parts.
  if (n > CODER_MAXCELLS) n = CODER_MAXCELLS;
  std::memcpy(c->in, c->carry, (size_t)c->carry_len);
  int len = c->carry_len;
  for (int i = 0; i < n && cells[i]; i++) c->in[len++] = cells[i];
  c->in_len = len;
  c->in_pos = 0;
  c->carry_len = 0;
}

int coder_next_symbol(Coder* c) {
  if (c->rep_count > 0) {
    c->rep_count--;
    return c->rep_sym;
  }
  // Remembered so that a symbol running past the last cell can be carried over from its first
  // cell, including an escape or count already read.
  int start = c->in_pos;
  auto cut = [&]() {
    int n = c->in_len - start;
    c->in_pos = c->in_len;
    if (n > CODER_CARRY) return (int)SYM_TOOLONG;
    std::memcpy(c->carry, c->in + start, (size_t)n);
    c->carry_len = n;
    return (int)SYM_DATAEND;
  };
  if (c->in_pos >= c->in_len) return SYM_DATAEND;
  int count = 0;
  for (;;) {
    if (c->in_pos >= c->in_len) return cut();
    short d = c->dec[0][c->in[c->in_pos++]];
    if (d == DEC_NONE) return SYM_UNDEFINED;
    if (d >= 0 || d == SYM_EOR) {
      if (count) {
        c->rep_sym = d;
        c->rep_count = count - 1;
      }
      return d;
    }
    if (c->in_pos >= c->in_len) return cut();
    short v = c->dec[-d][c->in[c->in_pos++]];
    if (v == DEC_NONE) return SYM_UNDEFINED;
    // For the cells '&', '1', 'A' in the built-in table the second gives 5 * 256, so count is 5.
    // The loop then reads 'A', returns it once and leaves four more in rep_count for the following
    // calls.
    if (d == -3 && v >= 256) {
      if (count) return SYM_UNDEFINED;   // a repeat of a repeat
      count = v / 256;
      continue;
    }
    if (count) {
      c->rep_sym = v;
      c->rep_count = count - 1;
    }
    return v;
  }
}

int coder_read_field(Coder* c, char* out, int size) {
  // A zero byte ends the field too and is returned as 0. Characters beyond the buffer are read and
  // dropped, so the next read starts after the field and not inside it.
  int n = 0;
  for (;;) {
    int s = coder_next_symbol(c);
    if (s <= 0) {
      if (size > 0) out[n] = 0;
      return s;
    }
    if (n < size - 1) out[n++] = (char)s;
  }
}

int coder_decode(Coder* c) {
  int r = c->binary ? decode_binary(c) : decode_text(c);
  // Runs even after an abort, so the bytes decoded before the fault reach the file. A failed write
  // outranks the decoder's own result.
  if (coder_flush_write(c)) return 4;
  return r;
}

int coder_flush_write(Coder* c) {
  if (!c->wlen) return 0;
  int n = c->io.write ? c->io.write(c->io.ctx, c->wbuf, c->wlen) : -1;
  // A short write, such as on a full disk, counts as a failure. The buffer is emptied in that case
  // too, so a later flush doesn't write the same bytes again.
  if (n != c->wlen) {
    c->msg = 5;
    c->wlen = 0;
    return 5;
  }
  c->wlen = 0;
  return 0;
}
