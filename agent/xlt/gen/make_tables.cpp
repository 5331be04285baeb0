// Writes xlt_tables.cpp, XLTB's built-in tables, from the catalogue and the C library's iconv.
// Run by hand when the catalogue changes:  xltb_make_tables > agent/xlt/xlt_tables.cpp
// Counts and checks go to stderr; a table lacking one of the substitution bytes stops the run.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/xlt/xlt_catalogue.h"

namespace {

using Table256 = std::array<unsigned char, 256>;
using Table192 = std::array<unsigned char, 192>;

std::optional<uint32_t> decode(const char* cs, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-32LE", cs);
  if (cd == (iconv_t)-1) {
    std::fprintf(stderr, "no character set %s\n", cs);
    std::exit(2);
  }
  char in[1] = {(char)byte};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == (size_t)-1 || op - out != 4) return std::nullopt;
  uint32_t u;
  std::memcpy(&u, out, 4);
  return u;
}

std::optional<unsigned char> encode(const char* cs, uint32_t u) {
  iconv_t cd = iconv_open(cs, "UTF-32LE");
  if (cd == (iconv_t)-1) {
    std::fprintf(stderr, "no character set %s\n", cs);
    std::exit(2);
  }
  char in[4];
  std::memcpy(in, &u, 4);
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 4, ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == (size_t)-1 || r != 0 || op - out != 1) return std::nullopt;
  return (unsigned char)out[0];
}

Table256 derive(const XltDerivation& d) {
  const char* from = d.direction == XLT_PC_TO_HOST ? d.pc : d.host;
  const char* to = d.direction == XLT_PC_TO_HOST ? d.host : d.pc;
  Table256 t{};
  bool used[256] = {};
  std::vector<int> left;
  for (int b = 0; b < 256; b++) {
    auto u = decode(from, (unsigned char)b);
    std::optional<unsigned char> c = u ? encode(to, *u) : std::nullopt;
    if (c && !used[*c]) {
      t[b] = *c;
      used[*c] = true;
    } else {
      left.push_back(b);
    }
  }
  if (d.fill == XLT_FILL_SUB) {
    auto sub = encode(to, 0x1A);
    for (int b : left) t[b] = *sub;
    return t;
  }
  size_t next = 0;
  for (int v = 0; v < 256 && next < left.size(); v++)
    if (!used[v]) t[left[next++]] = (unsigned char)v;
  return t;
}

Table192 display(const XltDisplay& d) {
  Table192 t{};
  for (int c = 0x40; c < 0x100; c++) {
    auto u = decode(d.host, (unsigned char)c);
    bool control = u && (*u < 0x20 || (*u >= 0x7F && *u <= 0x9F));
    std::optional<unsigned char> p = u && !control ? encode(d.pc, *u) : std::nullopt;
    t[c - 0x40] = p ? *p : kXltDisplaySub;
  }
  return t;
}

template <typename T>
int intern(std::vector<T>& pool, const T& t) {
  for (size_t i = 0; i < pool.size(); i++)
    if (pool[i] == t) return (int)i;
  pool.push_back(t);
  return (int)pool.size() - 1;
}

bool is_permutation(const Table256& t) {
  bool seen[256] = {};
  for (unsigned char v : t) seen[v] = true;
  for (bool s : seen)
    if (!s) return false;
  return true;
}

template <size_t N>
void emit_bytes(const std::array<unsigned char, N>& t) {
  for (size_t i = 0; i < N; i++) {
    if (i % 16 == 0) std::printf("     ");
    std::printf(" 0x%02X,", t[i]);
    if (i % 16 == 15) std::printf("\n");
  }
}

}  // namespace

int main() {
  std::vector<Table192> pool192;
  std::vector<Table256> pool256;
  int lang192[kXltLanguages], cp192[kXltCodePages];
  int grid1[kXltLanguages][kXltKinds], grid2[kXltCodePages][kXltColumns];
  for (int l = 0; l < kXltLanguages; l++) lang192[l] = intern(pool192, display(xlt_language_display(l)));
  for (int r = 0; r < kXltCodePages; r++) cp192[r] = intern(pool192, display(xlt_codepage_display(r)));
  for (int l = 0; l < kXltLanguages; l++)
    for (int k = 0; k < kXltKinds; k++) grid1[l][k] = intern(pool256, derive(xlt_language_cell(l, k)));
  for (int r = 0; r < kXltCodePages; r++)
    for (int c = 0; c < kXltColumns; c++) {
      XltDerivation d;
      grid2[r][c] = xlt_codepage_cell(r, c, &d) ? intern(pool256, derive(d)) : -1;
    }

  static const unsigned char kFind[8] = {0x5B, 0x5D, 0x5E, 0x9B, 0xAA, 0xB3, 0xD5, 0xE5};
  int permutations = 0;
  bool missing = false;
  for (size_t i = 0; i < pool256.size(); i++) {
    if (is_permutation(pool256[i])) permutations++;
    for (unsigned char f : kFind) {
      bool found = false;
      for (unsigned char v : pool256[i]) found = found || v == f;
      if (!found) {
        std::fprintf(stderr, "table %zu lacks %02X\n", i, f);
        missing = true;
      }
    }
  }
  for (int r = 0; r < kXltCodePages; r++)
    for (int c = 0; c < kXltColumns; c++)
      if (grid2[r][c] >= 0 && !is_permutation(pool256[grid2[r][c]]))
        std::fprintf(stderr, "not a permutation: row %d column %d (table %d)\n", r, c, grid2[r][c]);
  if (missing) return 1;
  std::fprintf(stderr, "%zu distinct 192-byte tables, %zu distinct 256-byte tables, %d permutations\n",
               pool192.size(), pool256.size(), permutations);

  std::printf("// XLTB's built-in tables, written by gen/make_tables.cpp from xlt_catalogue.cpp; do not edit.\n");
  std::printf("#include \"agent/xlt/xlt_tables.h\"\n\nnamespace {\n\n");
  std::printf("const BYTE k192[%zu][192] = {\n", pool192.size());
  for (size_t i = 0; i < pool192.size(); i++) {
    std::printf("    {  // %zu\n", i);
    emit_bytes(pool192[i]);
    std::printf("    },\n");
  }
  std::printf("};\n\nconst BYTE k256[%zu][256] = {\n", pool256.size());
  for (size_t i = 0; i < pool256.size(); i++) {
    std::printf("    {  // %zu\n", i);
    emit_bytes(pool256[i]);
    std::printf("    },\n");
  }
  std::printf("};\n\n}  // namespace\n\n");
  std::printf("const BYTE* const kXltLanguage192[XLT_LANGUAGES] = {\n");
  for (int l = 0; l < kXltLanguages; l++) std::printf("    k192[%d],\n", lang192[l]);
  std::printf("};\n\nconst BYTE* const kXltCodePage192[XLT_CODEPAGES] = {\n");
  for (int r = 0; r < kXltCodePages; r++) std::printf("    k192[%d],  // %d\n", cp192[r], r);
  std::printf("};\n\nconst BYTE* const kXltLanguageGrid[XLT_LANGUAGES][XLT_KINDS] = {\n");
  for (int l = 0; l < kXltLanguages; l++) {
    std::printf("    {");
    for (int k = 0; k < kXltKinds; k++) std::printf("k256[%d]%s", grid1[l][k], k + 1 < kXltKinds ? ", " : "");
    std::printf("},\n");
  }
  std::printf("};\n\nconst BYTE* const kXltCodePageGrid[XLT_CODEPAGES][XLT_COLUMNS] = {\n");
  for (int r = 0; r < kXltCodePages; r++) {
    std::printf("    {");
    for (int c = 0; c < kXltColumns; c++) {
      if (grid2[r][c] < 0)
        std::printf("nullptr");
      else
        std::printf("k256[%d]", grid2[r][c]);
      std::printf("%s", c + 1 < kXltColumns ? ", " : "");
    }
    std::printf("},  // %d\n", r);
  }
  std::printf("};\n");
  return 0;
}
