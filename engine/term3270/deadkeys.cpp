// Dead keys: an accent key shows its accent at the cursor and waits; the next data key
// composes with it into one accented character in buffer code.
#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

uint16_t national_compose;

namespace {

struct DeadKey {
  uint16_t key;
  uint8_t accent;
  uint8_t error_indicator;
  uint8_t column;  // column of the accent in the compose table
};
const DeadKey dead_keys[] = {
    {0xFAF1, 0x3D, 94, 0}, {0xFAF2, 0x3A, 95, 1}, {0xFAF3, 0x3C, 96, 2}, {0xFAF4, 0x3F, 97, 3},
    {0xFAF5, 0x3B, 98, 4}, {0xFAF6, 0x38, 99, 5}, {0xFAF7, 0x3E, 93, 6},
};

const DeadKey* by_accent(uint8_t accent) {
  for (const auto& d : dead_keys)
    if (d.accent == accent) return &d;
  return nullptr;
}

// One row per base character: the result for each accent, and the result with the
// national compose flag set (0xFF: the same as without; 0: no character).
struct ComposeRow {
  uint8_t base;
  uint8_t plain[7];
  uint8_t national[7];
};
constexpr uint8_t S = 0xFF;
const ComposeRow compose_table[] = {
    //          grave circ  diae  ced   tilde ring  acute
    {0x10, {0x3D, 0x3A, 0x3C, 0x3F, 0x3B, 0x38, 0x3E}, {S, S, S, S, S, S, S}},
    {0x80, {0x40, 0x55, 0x50, 0x00, 0x45, 0x9C, 0x5A}, {0x48, S, S, S, S, S, S}},
    {0x84, {0x41, 0x56, 0x51, 0x00, 0x00, 0x00, 0x5B}, {0x49, S, S, S, S, S, 0x4A}},
    {0x88, {0x42, 0x57, 0x52, 0x00, 0x00, 0x00, 0x5C}, {0x4B, S, S, S, S, S, S}},
    {0x8E, {0x43, 0x58, 0x53, 0x00, 0x46, 0x00, 0x5D}, {0x4C, S, S, S, S, S, S}},
    {0x94, {0x44, 0x59, 0x54, 0x00, 0x00, 0x00, 0x5E}, {0x4D, S, S, S, S, S, S}},
    {0x98, {0x00, 0x00, 0x47, 0x00, 0x00, 0x00, 0x4E}, {S, S, S, S, S, S, 0x00}},
    {0x8D, {0x00, 0x00, 0x00, 0x00, 0x5F, 0x00, 0x00}, {S, S, S, S, S, S, S}},
    {0x82, {0x00, 0x00, 0x00, 0x9D, 0x00, 0x00, 0x00}, {S, S, S, 0x4F, S, S, S}},
    {0xA0, {0x60, 0x75, 0x70, 0x00, 0x65, 0xBC, 0x7A}, {S, S, S, S, S, S, S}},
    {0xA4, {0x61, 0x76, 0x71, 0x00, 0x00, 0x00, 0x7B}, {S, S, S, S, S, S, S}},
    {0xA8, {0x62, 0x77, 0x72, 0x00, 0x00, 0x00, 0x7C}, {S, S, S, S, S, S, S}},
    {0xAE, {0x63, 0x78, 0x73, 0x00, 0x66, 0x00, 0x7D}, {S, S, S, S, S, S, S}},
    {0xB4, {0x64, 0x79, 0x74, 0x00, 0x00, 0x00, 0x7E}, {S, S, S, S, S, S, S}},
    {0xB8, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6E}, {S, S, S, S, S, S, S}},
    {0xAD, {0x00, 0x00, 0x00, 0x00, 0x6F, 0x00, 0x00}, {S, S, S, S, S, S, S}},
    {0xA2, {0x00, 0x00, 0x00, 0xBD, 0x00, 0x00, 0x00}, {S, S, S, S, S, S, S}},
};

}  // namespace

void set_national_compose(unsigned country_index, unsigned xltb) {
  bool off = xltb == 1 || country_index == 2 || country_index == 3 || country_index == 4 || country_index == 15;
  national_compose = off ? 0 : 1;
}

void dead_key_start(uint16_t key, DEV* dev) {
  dev->dead_key[0] = key;
  dev->dead_key[1] = 0;
  for (const auto& d : dead_keys)
    if (d.key == key) dev->dead_key[1] = d.accent;
}

uint8_t dead_key_compose(uint8_t accent, uint16_t key) {
  const DeadKey* d = by_accent(accent);
  if (!d || key >= 0x100) return 0;
  uint8_t base = xlt_key_to_bc[key];
  for (const auto& row : compose_table) {
    if (row.base != base) continue;
    uint8_t r = row.plain[d->column];
    if (national_compose && row.national[d->column] != S) r = row.national[d->column];
    if (r == 0) return 0;
    uint8_t shown = xlt_bc_to_display[r];
    return shown == 0x20 || shown == 0 ? 0 : r;
  }
  return 0;
}

void dead_key_error(DEV* dev) {
  const DeadKey* d = by_accent((uint8_t)dev->dead_key[1]);
  if (dev->dead_key[0] && d) input_inhibit_error(d->error_indicator, dev);
}

void dead_key_reset(DEV* dev) {
  dev->dead_key[0] = dev->dead_key[1] = dev->dead_key[2] = 0;
}

}  // namespace ENGINE_NS
