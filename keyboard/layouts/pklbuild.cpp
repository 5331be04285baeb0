// Builds the editor's layout files (.PKL) from their text sources: each source describes one
// file, its layouts, their keys row by row, and writes the binary chain of layouts the editor
// reads. A source that names too many keys or shapes, overlapping shape names or codes that do
// not parse is refused with its line number, so a broken source never yields a file.
//
// Source lines (blank lines and text after '#' are ignored):
//   file NAME                       the file the following layouts go to
//   layout ID WIDTH HEIGHT "TEXT"   a new layout: id (hex), size in units, description
//   shape NAME PATH L,B,R,T [L,B,R,T]   an outline and one or two face rectangles
//   row TOP                         the next keys' top edge (units, y upwards); x starts at 0
//   at X | gap N                    x jumps to X, or moves on by N units
//   key NUMBER SIZE CODE [FLAG...] [; NAME]
//       NUMBER the key number (hex), SIZE W or WxH (units) or a shape's name, CODE the default
//       function (four hex digits, or a character in quotes), FLAG one of fixed, shift, ctrl,
//       alt (fixed shift-type keys), lock (a special key the editor fixes), special,
//       protect=MASK; NAME only documents the key.
//   pad ID ROWS COLS                a quick pad layout: a grid of blank 6 x 4 unit buttons
//
// Usage: zur_pklbuild OUTDIR SOURCE...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kMaxKeys = 188, kMaxShapes = 32, kMaxKeyNumber = 340;
constexpr size_t kHdrSize = 130, kShapeSize = 64, kKeySize = 66;
constexpr int kPadKeyWidth = 6, kPadKeyHeight = 4;

struct Shape {
  std::string path;
  int rects = 1;
  int32_t r[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
};

struct Key {
  uint16_t number = 0, width = 0, height = 0, code = 0, flags = 0, shape = 0;
  int16_t x = 0, y = 0;
};

struct Layout {
  uint16_t id = 0, width = 0, height = 0;
  std::string description;
  std::vector<Shape> shapes;
  std::map<std::string, int> shape_index;  // "WxH" or a named shape
  std::vector<Key> keys;
};

struct Output {
  std::string file;
  std::vector<Layout> layouts;
};

struct Source {
  std::string name;
  int line = 0;
  bool failed = false;
  void error(const std::string& what) {
    std::fprintf(stderr, "%s:%d: %s\n", name.c_str(), line, what.c_str());
    failed = true;
  }
};

bool parse_int(const std::string& s, int base, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, base);
  if (*end) return false;
  *out = v;
  return true;
}

bool parse_rect(const std::string& s, int32_t r[4]) {
  std::stringstream in(s);
  std::string part;
  for (int i = 0; i < 4; ++i) {
    long v;
    if (!std::getline(in, part, ',') || !parse_int(part, 10, &v)) return false;
    r[i] = static_cast<int32_t>(v);
  }
  return !std::getline(in, part, ',');
}

// The shape of a plain W x H key: outlined anticlockwise from its upper left corner, so that
// the bevel's light falls on the left and top edges.
int plain_shape(Layout& l, int w, int h) {
  std::string name = std::to_string(w) + "x" + std::to_string(h);
  auto it = l.shape_index.find(name);
  if (it != l.shape_index.end()) return it->second;
  Shape s;
  s.path = "D" + std::to_string(h) + "R" + std::to_string(w) + "U" + std::to_string(h) + "L" +
           std::to_string(w);
  int32_t r[4] = {0, -h, w, 0};
  std::memcpy(s.r[0], r, sizeof r);
  l.shapes.push_back(s);
  return l.shape_index[name] = static_cast<int>(l.shapes.size() - 1);
}

bool parse_code(const std::string& s, uint16_t* out) {
  if (s.size() == 3 && s[0] == '\'' && s[2] == '\'') {
    *out = static_cast<uint8_t>(s[1]);
    return true;
  }
  long v;
  if (s.size() != 4 || !parse_int(s, 16, &v)) return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

bool parse_flag(const std::string& f, uint16_t* flags) {
  struct Named {
    const char* name;
    uint16_t bits;
  };
  static const Named kFlags[] = {{"fixed", 0x0020},          {"special", 0x0010},
                                 {"shift", 0x0220},          {"ctrl", 0x0420},
                                 {"alt", 0x0820},            {"lock", 0x1000}};
  for (const Named& n : kFlags)
    if (f == n.name) {
      *flags |= n.bits;
      return true;
    }
  long v;
  if (f.rfind("protect=", 0) == 0 && parse_int(f.substr(8), 16, &v) && v >= 0 && v <= 15) {
    *flags |= static_cast<uint16_t>(v);
    return true;
  }
  return false;
}

void add_pad(Source& src, Output& out, long id, long rows, long cols) {
  if (rows < 1 || cols < 1 || rows * cols > kMaxKeys) {
    src.error("a pad of " + std::to_string(rows) + " x " + std::to_string(cols) +
              " buttons does not fit the editor's " + std::to_string(kMaxKeys) + " keys");
    return;
  }
  Layout l;
  l.id = static_cast<uint16_t>(id);
  l.width = static_cast<uint16_t>(cols * kPadKeyWidth);
  l.height = static_cast<uint16_t>(rows * kPadKeyHeight);
  l.description = "Quick pad, " + std::to_string(rows) + " x " + std::to_string(cols);
  int shape = plain_shape(l, kPadKeyWidth, kPadKeyHeight);
  // Row by row from the top, so that key r * cols + c is row r (from the top), column c.
  for (long r = 0; r < rows; ++r)
    for (long c = 0; c < cols; ++c) {
      Key k;
      k.number = static_cast<uint16_t>(r * cols + c);
      k.width = kPadKeyWidth;
      k.height = kPadKeyHeight;
      k.shape = static_cast<uint16_t>(shape);
      k.x = static_cast<int16_t>(c * kPadKeyWidth);
      k.y = static_cast<int16_t>((rows - r) * kPadKeyHeight);
      l.keys.push_back(k);
    }
  out.layouts.push_back(l);
}

// One source line; the words of the line are already split, quotes kept together.
void parse_line(Source& src, std::vector<Output>& outs, const std::vector<std::string>& w, int* x,
                int* top) {
  const std::string& cmd = w[0];
  if (cmd == "file") {
    if (w.size() != 2) return src.error("file NAME");
    outs.push_back(Output{w[1], {}});
    return;
  }
  if (outs.empty()) return src.error("no file named yet");
  Output& out = outs.back();
  long a, b, c;
  if (cmd == "pad") {
    if (w.size() != 4 || !parse_int(w[1], 16, &a) || !parse_int(w[2], 10, &b) ||
        !parse_int(w[3], 10, &c))
      return src.error("pad ID ROWS COLS");
    return add_pad(src, out, a, b, c);
  }
  if (cmd == "layout") {
    if (w.size() != 5 || !parse_int(w[1], 16, &a) || !parse_int(w[2], 10, &b) ||
        !parse_int(w[3], 10, &c) || w[4].size() < 2 || w[4].front() != '"')
      return src.error("layout ID WIDTH HEIGHT \"DESCRIPTION\"");
    Layout l;
    l.id = static_cast<uint16_t>(a);
    l.width = static_cast<uint16_t>(b);
    l.height = static_cast<uint16_t>(c);
    l.description = w[4].substr(1, w[4].size() - 2);
    if (l.description.size() > 91) return src.error("the description is longer than 91 characters");
    out.layouts.push_back(l);
    *x = 0;
    *top = l.height;
    return;
  }
  if (out.layouts.empty()) return src.error("no layout begun yet");
  Layout& l = out.layouts.back();
  if (cmd == "shape") {
    Shape s;
    if (w.size() < 4 || w.size() > 5 || w[2].size() > 23 || !parse_rect(w[3], s.r[0]) ||
        (w.size() == 5 && !parse_rect(w[4], s.r[1])))
      return src.error("shape NAME PATH L,B,R,T [L,B,R,T]");
    s.path = w[2];
    s.rects = w.size() == 5 ? 2 : 1;
    if (l.shape_index.count(w[1])) return src.error("shape " + w[1] + " is defined twice");
    l.shapes.push_back(s);
    l.shape_index[w[1]] = static_cast<int>(l.shapes.size() - 1);
    return;
  }
  if (cmd == "row" || cmd == "at" || cmd == "gap") {
    if (w.size() != 2 || !parse_int(w[1], 10, &a)) return src.error(cmd + " N");
    if (cmd == "row") {
      *top = static_cast<int>(a);
      *x = 0;
    } else if (cmd == "at") {
      *x = static_cast<int>(a);
    } else {
      *x += static_cast<int>(a);
    }
    return;
  }
  if (cmd != "key") return src.error("unknown line " + cmd);
  if (w.size() < 4 || !parse_int(w[1], 16, &a) || a < 0 || a >= kMaxKeyNumber)
    return src.error("key NUMBER SIZE CODE [FLAG...]: the number is hex, below 154");
  Key k;
  k.number = static_cast<uint16_t>(a);
  int kw = 0, kh = 4;
  auto named = l.shape_index.find(w[2]);
  if (named != l.shape_index.end() && w[2].find_first_not_of("0123456789x") != std::string::npos) {
    const Shape& s = l.shapes[named->second];
    k.shape = static_cast<uint16_t>(named->second);
    kw = s.r[0][2] - s.r[0][0];
    kh = s.r[0][3] - s.r[0][1];
    if (s.rects == 2) {
      kw = std::max(kw, s.r[1][2] - s.r[1][0]);
      kh = std::max(s.r[0][3], s.r[1][3]) - std::min(s.r[0][1], s.r[1][1]);
    }
  } else {
    size_t cross = w[2].find('x');
    long pw, ph = 4;
    if (!parse_int(w[2].substr(0, cross), 10, &pw) ||
        (cross != std::string::npos && !parse_int(w[2].substr(cross + 1), 10, &ph)) || pw < 1 || ph < 1)
      return src.error("key size " + w[2] + " is neither W, WxH nor a shape");
    kw = static_cast<int>(pw);
    kh = static_cast<int>(ph);
    k.shape = static_cast<uint16_t>(plain_shape(l, kw, kh));
  }
  if (!parse_code(w[3], &k.code)) return src.error("key code " + w[3] + " is not four hex digits");
  for (size_t i = 4; i < w.size(); ++i)
    if (!parse_flag(w[i], &k.flags)) return src.error("unknown key flag " + w[i]);
  for (const Key& other : l.keys)
    if (other.number == k.number) return src.error("key number " + w[1] + " is used twice");
  k.width = static_cast<uint16_t>(kw);
  k.height = static_cast<uint16_t>(kh);
  k.x = static_cast<int16_t>(*x);
  k.y = static_cast<int16_t>(*top);
  l.keys.push_back(k);
  *x += named != l.shape_index.end() ? l.shapes[k.shape].r[0][2] : kw;
}

// Splits a line into words; a quoted text is one word, quotes kept; ';' and '#' end the line.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    char ch = line[i];
    if (ch == ' ' || ch == '\t') {
      ++i;
      continue;
    }
    if (ch == '#' || ch == ';') break;
    size_t end;
    if (ch == '"') {
      end = line.find('"', i + 1);
      end = end == std::string::npos ? line.size() : end + 1;
    } else if (ch == '\'' && i + 2 < line.size() && line[i + 2] == '\'') {
      end = i + 3;
    } else {
      end = line.find_first_of(" \t", i);
      if (end == std::string::npos) end = line.size();
    }
    w.push_back(line.substr(i, end - i));
    i = end;
  }
  return w;
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// The file: each layout's header, its shapes, its keys, chained by the next offsets.
std::vector<uint8_t> image(const Output& out) {
  std::vector<uint8_t> b;
  for (size_t li = 0; li < out.layouts.size(); ++li) {
    const Layout& l = out.layouts[li];
    size_t h = b.size();
    size_t shapes = h + kHdrSize, keys = shapes + kShapeSize * l.shapes.size();
    size_t next = keys + kKeySize * l.keys.size();
    b.resize(next, 0);
    put16(b, h + 0, 0x6985);
    b[h + 2] = 0x10;
    b[h + 3] = 3;
    put16(b, h + 4, l.id);
    put16(b, h + 8, static_cast<uint32_t>(l.keys.size()));
    put16(b, h + 10, static_cast<uint32_t>(l.shapes.size()));
    put16(b, h + 12, l.width);
    put16(b, h + 14, l.height);
    put32(b, h + 16, static_cast<uint32_t>(shapes));
    put32(b, h + 20, static_cast<uint32_t>(keys));
    put32(b, h + 24, li + 1 == out.layouts.size() ? 0xFFFFFFFFu : static_cast<uint32_t>(next));
    std::memcpy(&b[h + 38], l.description.data(), l.description.size());
    for (size_t s = 0; s < l.shapes.size(); ++s) {
      size_t r = shapes + kShapeSize * s;
      const Shape& sh = l.shapes[s];
      std::memcpy(&b[r], sh.path.data(), sh.path.size());
      put32(b, r + 26, static_cast<uint32_t>(sh.rects));
      for (int j = 0; j < 4; ++j) {
        put32(b, r + 30 + 4 * j, static_cast<uint32_t>(sh.r[0][j]));
        put32(b, r + 46 + 4 * j, static_cast<uint32_t>(sh.r[1][j]));
      }
    }
    for (size_t i = 0; i < l.keys.size(); ++i) {
      size_t r = keys + kKeySize * i;
      const Key& k = l.keys[i];
      put16(b, r + 2, k.width);
      put16(b, r + 4, k.height);
      for (int s = 0; s < 16; ++s) put16(b, r + 10 + 2 * s, k.code);
      put16(b, r + 42, static_cast<uint16_t>(k.x));
      put16(b, r + 44, static_cast<uint16_t>(k.y));
      put16(b, r + 46, k.shape);
      put16(b, r + 48, k.flags);
      put16(b, r + 52, k.number);
    }
  }
  return b;
}

bool check(Source& src, const Output& out) {
  for (const Layout& l : out.layouts) {
    std::string at = out.file + " layout " + std::to_string(l.id);
    if (l.keys.empty()) src.error(at + " has no keys");
    if (l.keys.size() > kMaxKeys) src.error(at + " has more than 188 keys");
    if (l.shapes.size() > kMaxShapes) src.error(at + " has more than 32 shapes");
    for (const Layout& other : out.layouts)
      if (&other != &l && other.id == l.id) src.error(at + " is defined twice");
  }
  return !src.failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zur_pklbuild OUTDIR SOURCE...\n");
    return 2;
  }
  std::string dir = argv[1];
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    Source src;
    src.name = argv[i];
    std::ifstream in(src.name);
    if (!in) {
      std::fprintf(stderr, "zur_pklbuild: cannot read %s\n", src.name.c_str());
      return 1;
    }
    std::vector<Output> outs;
    int x = 0, top = 0;
    std::string line;
    while (std::getline(in, line)) {
      ++src.line;
      std::vector<std::string> w = words(line);
      if (!w.empty()) parse_line(src, outs, w, &x, &top);
    }
    for (const Output& out : outs) {
      if (!check(src, out)) continue;
      std::vector<uint8_t> b = image(out);
      std::string path = dir + "/" + out.file, tmp = path + ".tmp";
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
      f.close();
      if (!f || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "zur_pklbuild: cannot write %s\n", path.c_str());
        status = 1;
      }
    }
    if (src.failed) status = 1;
  }
  return status;
}
