// What the SNA node calls in the 3270 terminal (and the printer and structured-field layers).
// The terminal defines these; the node's tests define recording fakes.
#pragma once
#include <cstdint>
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

struct DEV;
struct LUIB;

// BIND and UNBIND handlers by LU type; they work on the current SCB and MU.
void lu1_bind();
void lu2_bind();
void lu3_bind();
void lu1_unbind();
void lu2_unbind();
void lu3_unbind();
// Installs the LUIB's LU-LU data handler for the current SCB's LU type.
void select_receive_routine();
// Ends a structured-field chain held for the LU's exit.
void gsf_end_chain(LUIB* luib);
// Answers negatively, with the given sense, a response the structured-field layer holds.
void send_held_response(LUIB* luib, uint32_t sense);
// The printer's answer to the response to SIGNAL.
void lu1_signal(LUIB* luib);

// Status line, screen and keyboard.
void oia_update(int indicator, DEV* dev);
void clear_screen(DEV* dev, int reason);
void update_keyboard_indicator(DEV* dev);
void reset_type_ahead(DEV* dev);
void reset_attributes(DEV* dev);
void use_alternate_size(DEV* dev);
void sound_alarm(DEV* dev);

// Marks, for a data dump of an RU, which bytes the operator typed into non-display fields:
// mask[i] = 1 hides byte i. `chain_first` is 1 for an RU that begins its chain (AID and cursor
// address first); other RUs continue a reply. Returns 0 when it cannot tell; the node then hides
// every data byte behind the AID and cursor address. Null until the terminal installs it.
extern int (*sna_dump_mask)(const DEV* dev, const uint8_t* ru, int length, uint8_t* mask, int chain_first);

}  // namespace ENGINE_NS
