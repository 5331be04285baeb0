// A corpus screen file read back into a presentation space: its buffer rows (characters,
// field attributes with their colour, highlight and character set pairs) and its cursor.
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/terminal.h"
#include "zurutils/zurutils.h"

namespace corpus_screen {

inline int hex_value(const std::string& s) { return (int)std::stoul(s, nullptr, 16); }

// Reads the buffer rows and the cursor of a screen file into s; false when a character has no
// buffer code (the dump could not give it back), with the reason.
inline bool load(const std::string& text, TermScreen* s, std::string* why) {
  std::istringstream in(text);
  std::string line;
  int pos = 0, cols = 0;
  while (std::getline(in, line)) {
    if (line.rfind("cursor ", 0) == 0) {
      int row = 0, col = 0;
      std::sscanf(line.c_str(), "cursor %d %d", &row, &col);
      int cursor = row * cols + col;
      s->geom[TERM_GEOM_CURSOR] = (BYTE)cursor;
      s->geom[TERM_GEOM_CURSOR + 1] = (BYTE)(cursor >> 8);
      break;
    }
    std::istringstream row(line);
    std::string tok;
    int n = 0;
    while (row >> tok) {
      if (pos >= TERM_PS_MAX) {
        *why = "more positions than a presentation space holds";
        return false;
      }
      BYTE ps = 0, attr = 0;
      if (tok.rfind("SF(", 0) == 0) {
        std::istringstream pairs(tok.substr(3, tok.size() - 4));
        std::string pair;
        while (std::getline(pairs, pair, ',')) {
          int type = hex_value(pair.substr(0, 2)), value = hex_value(pair.substr(3));
          if (type == 0xC0) ps = (BYTE)(0xC0 | (value & 0x3F));
          else if (type == 0x41) attr |= value == 0xF1 ? 0x40 : value == 0xF2 ? 0x80 : 0xC0;
          else if (type == 0x42) attr |= (BYTE)((value & 7) << 3);
          else if (type == 0x43) attr |= (BYTE)(value & 7);
        }
      } else {
        std::vector<BYTE> utf8;
        for (size_t i = 0; i + 1 < tok.size(); i += 2) utf8.push_back((BYTE)hex_value(tok.substr(i, 2)));
        std::vector<BYTE> ansi;
        if (!(utf8.size() == 1 && utf8[0] == 0)) {
          if (!term_utf8_to_ansi(std::string(utf8.begin(), utf8.end()), &ansi) || ansi.size() != 1) {
            *why = "character " + tok + " has no Windows ANSI code";
            return false;
          }
          ps = ansi[0] == ' ' ? 0x10 : zurutils_char_buffer(ansi[0], FALSE);
          if (!ps) {
            *why = "character " + tok + " has no buffer code";
            return false;
          }
        }
      }
      s->ps[pos] = ps;
      s->attr[pos] = attr;
      pos++;
      n++;
    }
    if (n && !cols) cols = n;
  }
  s->geom[TERM_GEOM_SIZE] = (BYTE)pos;
  s->geom[TERM_GEOM_SIZE + 1] = (BYTE)(pos >> 8);
  s->geom[TERM_GEOM_COLUMNS] = (BYTE)cols;
  return pos > 0;
}

}  // namespace corpus_screen

