// Map file and layout file loading over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "keyboard/editor/kbmap.h"

// Runs one input through both loaders: as a map file, which on success is applied to a cleared
// map, saved again and has its macro texts parsed, then as a layout file read into the same map,
// with the first byte as the wanted id.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t image[layko::kMapFixedSize];
  static layko::MACTABLE macros, scripts;
  static bool ready = false;
  // The static tables outlive each call, so they are set up once.
  if (!ready) {
    layko::init_table(&macros, layko::kMacroBase);
    layko::init_table(&scripts, layko::kScriptBase);
    ready = true;
  }
  auto map = std::make_unique<layko::KMAP>();
  if (layko::load_map_bytes(data, size, image, &macros, &scripts) == layko::KM_OK) {
    layko::clear_map(map.get());
    layko::file_image_to_map(map.get(), image, nullptr);
    std::vector<uint8_t> out;
    layko::save_map_bytes(&out, map.get(), 1, &macros, &scripts);
    for (const layko::MACENT& e : macros.e)
      if (e.text) layko::parse_macro_text(e.text, nullptr, 0, nullptr);
  }
  bool warned;
  layko::parse_layout(data, size, "FUZZ.PKL", size ? data[0] : 1, map.get(), &warned);
  return 0;
}
