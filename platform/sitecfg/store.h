// The configuration store held in memory, and its file (format in sitecfg/sitecfg.h).
// SITECFG, SITECFGW and the store tool all work through this model; it never touches the desktop.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "sitecfg/sitecfg.h"

namespace sitecfg {

constexpr size_t kHeaderSize = 40;
constexpr uint16_t kVersion = 1;
constexpr char kMagic[8] = {'Z', 'U', 'R', 'C', 'F', 'G', 'S', 'T'};
constexpr uint16_t kFlagCreatedLinked = 1;

struct Record {
  uint16_t id = 0;
  uint16_t type = 0;
  uint16_t flags = 0;
  std::string name;
  std::vector<uint8_t> data;
  std::vector<uint16_t> links;
};

// Where a save can be told to fail, for tests of the atomic write.
enum class SaveFault { none, before_rename };

struct Store {
  std::vector<Record> records;   // store order
  uint16_t next_id = 1;
  uint16_t adapter_type = 0;
  std::string adapter_name;

  Record* find(uint16_t id);
  const Record* find(uint16_t id) const;
  Record* find_named(const std::string& name, uint16_t type);
  // Adds a record; CFG_E_FULL when ids run out or the size is out of range.
  WORD add(uint16_t type, const std::string& name, size_t size, const void* data, uint16_t* id);
  // Drops a record and every link to it.
  void remove(uint16_t id);
  // True when any record but `except` links `id`.
  bool linked_by_other(uint16_t id, uint16_t except) const;
};

// Serialises the store; the result is the whole file.
std::vector<uint8_t> encode(const Store& store);
// Parses a whole file; on any fault returns its status and leaves `out` empty.
WORD decode(const uint8_t* bytes, size_t size, Store* out);

// Reads and checks a store file. CFG_E_NOFILE when it cannot be opened.
WORD load_file(const std::string& path, Store* out);
// Writes the store atomically (savefile::save: temporary file, flush, rename; mode and symlinks kept).
WORD save_file(const std::string& path, const Store& store, SaveFault fault = SaveFault::none);

// Makes the next save of any store fail at the given point (tests of the atomic write).
void fail_next_save(SaveFault fault);

uint32_t crc32(const uint8_t* data, size_t size);

}  // namespace sitecfg
