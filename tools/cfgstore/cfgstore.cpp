// The configuration store tool: works on the store file through the store model, so it reads
// and refuses exactly what the libraries read and refuse.
#include "cfgstore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cfgconv/cfgrec.h"
#include "sitecfg/store.h"

namespace {

const char* status_text(WORD st) {
  switch (st) {
    case CFG_E_NOFILE: return "cannot open the store file";
    case CFG_E_IO: return "cannot read or write the store file";
    case CFG_E_MAGIC: return "not a configuration store";
    case CFG_E_VERSION: return "store of an unknown format version";
    case CFG_E_TRUNCATED: return "store file is truncated";
    case CFG_E_CHECKSUM: return "store file is damaged (checksum)";
    case CFG_E_DAMAGED: return "store file is damaged (record list)";
    case CFG_E_NORECORD: return "no such record";
    case CFG_E_FULL: return "store is full";
    case CFG_E_BADARG: return "bad argument";
    case CFG_E_NAME: return "unusable file name";
    default: return "store error";
  }
}

bool number(const char* s, unsigned long max, unsigned long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s, &end, 0);
  if (*end || v > max || s[0] == '-') return false;
  *out = v;
  return true;
}

// Hex bytes from any number of words; blanks, ',' and ':' between digits are allowed.
bool parse_hex(int argc, char** argv, int from, std::vector<uint8_t>* out) {
  std::string digits;
  for (int i = from; i < argc; ++i)
    for (const char* p = argv[i]; *p; ++p) {
      if (*p == ' ' || *p == ',' || *p == ':') continue;
      if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
      digits += *p;
    }
  if (digits.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < digits.size(); i += 2) out->push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

void dump(const sitecfg::Record& r, std::ostream& out) {
  char line[100];
  for (size_t at = 0; at < r.data.size(); at += 16) {
    int n = std::snprintf(line, sizeof line, "%04zx ", at);
    for (size_t i = at; i < at + 16; ++i)
      n += i < r.data.size() ? std::snprintf(line + n, sizeof line - size_t(n), " %02x", r.data[i])
                             : std::snprintf(line + n, sizeof line - size_t(n), "   ");
    n += std::snprintf(line + n, sizeof line - size_t(n), "  ");
    for (size_t i = at; i < at + 16 && i < r.data.size(); ++i)
      line[n++] = r.data[i] >= 0x20 && r.data[i] < 0x7F ? char(r.data[i]) : '.';
    line[n] = 0;
    out << line << "\n";
  }
}

struct Seed {
  WORD type;
  const char* name;
  size_t size;
};

int fail(std::ostream& err, const std::string& what, WORD st) {
  err << "cfgstore: " << what << ": " << status_text(st) << "\n";
  return 1;
}

int usage(std::ostream& err) {
  err << "usage: cfgstore list|dump|write|patch|add|delete|new|seed FILE [...] (see cfgstore --help)\n";
  return 2;
}

void help(std::ostream& out) {
  out << "usage: cfgstore COMMAND FILE [...]\n"
         "Lists, shows and changes the records of a configuration store file (COM.CFG).\n"
         "  list FILE                  every record: id, type, flags, size, name, links\n"
         "  dump FILE ID               one record's bytes, in hex and as text\n"
         "  write FILE ID HEX...       a record's bytes, all of them\n"
         "  patch FILE ID OFFSET HEX...  bytes of a record from an offset on\n"
         "  add FILE TYPE NAME SIZE    a new record of zeros; prints its id\n"
         "  delete FILE ID             removes a record\n"
         "  new FILE                   an empty store (an existing file is not overwritten)\n"
         "  seed FILE                  a store with the global, NETBIOS and NETWARE records and\n"
         "                             session records ALONG to ZLONG\n"
         "  --help                     this text\n"
         "  --version                  the version\n";
}

}  // namespace

int cfgstore_main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc == 2 && std::string(argv[1]) == "--help") return help(out), 0;
  if (argc == 2 && std::string(argv[1]) == "--version") {
    out << "cfgstore " << ZUR_VERSION << "\n";
    return 0;
  }
  if (argc < 3) return usage(err);
  std::string cmd = argv[1], file = argv[2];

  if (cmd == "new" || cmd == "seed") {
    if (argc != 3) return usage(err);
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
      err << "cfgstore: " << file << " exists; not overwritten\n";
      return 1;
    }
    sitecfg::Store s;
    if (cmd == "seed") {
      std::vector<Seed> seeds = {{CFG_TYPE_GLOBAL, "", CFG_GLOBAL_SIZE},
                                 {CFG_TYPE_NETBIOS, "NETBIOS", CFG_NETBIOS_SIZE},
                                 {CFG_TYPE_NETWARE, "NETWARE", CFG_NETWARE_SIZE},
                                 {CFG_TYPE_CONNECTION, "NETBIOS", CFG_CONNECTION_SIZE},
                                 {CFG_TYPE_CONNECTION, "NETWARE", CFG_CONNECTION_SIZE}};
      static char names[26][6];
      for (int i = 0; i < 26; ++i) {
        std::snprintf(names[i], sizeof names[i], "%cLONG", 'A' + i);
        seeds.push_back({CFG_TYPE_SESSION, names[i], CFG_SESSION_SIZE});
      }
      for (const Seed& seed : seeds) s.add(seed.type, seed.name, seed.size, nullptr, nullptr);
    }
    if (WORD st = sitecfg::save_file(file, s)) return fail(err, file, st);
    out << file << ": " << s.records.size() << " records\n";
    return 0;
  }

  sitecfg::Store s;
  if (WORD st = sitecfg::load_file(file, &s)) return fail(err, file, st);

  if (cmd == "list" && argc == 3) {
    char line[160];
    out << "   id type flags size name       links\n";
    for (const auto& r : s.records) {
      std::snprintf(line, sizeof line, "%5u %4u %5u %4zu %-10s", r.id, r.type, r.flags, r.data.size(), r.name.c_str());
      out << line;
      for (uint16_t l : r.links) out << " " << l;
      out << "\n";
    }
    if (s.adapter_type) out << "adapter in use: " << s.adapter_name << " (type " << s.adapter_type << ")\n";
    return 0;
  }

  unsigned long id = 0;
  if (argc < 4 || !number(argv[3], 0xFFFF, &id)) {
    if (cmd != "add") return usage(err);
  }

  if (cmd == "add") {
    unsigned long type = 0, size = 0;
    if (argc != 6 || !number(argv[3], 0xFFFF, &type) || !number(argv[5], CFG_MAX_DATA, &size)) return usage(err);
    uint16_t rid = 0;
    if (WORD st = s.add(uint16_t(type), argv[4], size, nullptr, &rid)) return fail(err, "add", st);
    if (WORD st = sitecfg::save_file(file, s)) return fail(err, file, st);
    out << rid << "\n";
    return 0;
  }

  sitecfg::Record* r = s.find(uint16_t(id));
  if (!r) return fail(err, "record " + std::to_string(id), CFG_E_NORECORD);

  if (cmd == "dump" && argc == 4) {
    out << "record " << r->id << " type " << r->type << " \"" << r->name << "\" " << r->data.size() << " bytes\n";
    dump(*r, out);
    return 0;
  }
  if (cmd == "delete" && argc == 4) {
    s.remove(r->id);
  } else if (cmd == "write" && argc >= 5) {
    std::vector<uint8_t> bytes;
    if (!parse_hex(argc, argv, 4, &bytes)) return usage(err);
    if (bytes.size() != r->data.size()) {
      err << "cfgstore: record " << id << " holds " << r->data.size() << " bytes, " << bytes.size() << " given\n";
      return 1;
    }
    r->data = bytes;
  } else if (cmd == "patch" && argc >= 6) {
    unsigned long at = 0;
    std::vector<uint8_t> bytes;
    if (!number(argv[4], 0xFFFF, &at) || !parse_hex(argc, argv, 5, &bytes)) return usage(err);
    if (at + bytes.size() > r->data.size()) {
      err << "cfgstore: record " << id << " holds " << r->data.size() << " bytes; the patch ends at "
          << at + bytes.size() << "\n";
      return 1;
    }
    std::copy(bytes.begin(), bytes.end(), r->data.begin() + long(at));
  } else {
    return usage(err);
  }
  if (WORD st = sitecfg::save_file(file, s)) return fail(err, file, st);
  return 0;
}
