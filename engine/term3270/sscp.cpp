// SSCP-LU screen data: plain characters from the SSCP written from the current buffer
// address; the operator's reply starts where they end.
#include "engine/term3270/term3270.h"
#include "engine/frame/ns.h"

// Stores each RU of the chain in the presentation space, handing the position on through
// buffer_address, and tells the emulator of the change only with the last RU.
inline namespace ENGINE_NS {

void pst1rcv_ru(T3DEV* dev, const uint8_t* ru, int len, int first, int last) {
  if (first) {
    // Falls back to the default size; the geometry words must follow, since the loop below takes
    // its limits from them.
    if (dev->size[DEV_ALT] < dev->size[DEV_CUR] || dev->columns[DEV_ALT] < dev->columns[DEV_CUR]) {
      const T3PORT* port = t3(dev)->port;
      if (port && port->status_box) port->status_box(dev, "pst1rcv: bad pluinfo sizes, adjusting.");
      dev->size[DEV_CUR] = dev->size[DEV_DEF];
      dev->columns[DEV_CUR] = dev->columns[DEV_DEF];
      unsigned cols = dev->columns[DEV_CUR] ? dev->columns[DEV_CUR] : 80;
      geo_put(dev->geom, GEO_SIZE, dev->size[DEV_CUR]);
      geo_put(dev->geom, GEO_COLUMNS, cols);
      geo_put(dev->geom, GEO_ROWS, dev->size[DEV_CUR] / cols);
    }
    reset_attributes(dev);
  }
  const unsigned size = ps_size(dev);
  unsigned cols = geo_get(dev->geom, GEO_COLUMNS);
  if (cols == 0) cols = 80;
  unsigned p = dev->buffer_address < size ? dev->buffer_address : 0;
  for (int i = 0; i < len && size; ++i) {
    uint8_t b = ru[i];
    switch (b) {
      case 0x15:  // new line: nulls to the start of the next row
        // Clears before it tests: with 80 columns, position 85 clears 85 to 159, and position 80,
        // already a row start, clears its whole row.
        do {
          dev->ps[p] = 0;
          if (++p >= size) p = 0;
        } while (p % cols != 0);
        // p is already at the row start, so the increment after the switch must be skipped.
        continue;
      case 0x00: dev->ps[p] = 0; break;
      case 0x1C: dev->ps[p] = 0xBF; break;
      case 0x1E: dev->ps[p] = 0xBE; break;
      default: dev->ps[p] = xlt_ebcdic_to_bc[b]; break;
    }
    if (++p >= size) p = 0;
  }
  dev->buffer_address = (uint16_t)p;
  if (t3(dev)->port && t3(dev)->port->respond) t3(dev)->port->respond(dev, 0);
  set_cursor(dev, p);
  // Moves with each RU, so the chain's last one decides it.
  dev->sscp_input_start = (uint16_t)p;
  if (last) {
    aq(dev, AQ_PS_CHANGED, 0, size - 1, PSC_ANEW, PSC_BY_HOST);
    repaint_screen(dev);
  }
}

}  // namespace ENGINE_NS
