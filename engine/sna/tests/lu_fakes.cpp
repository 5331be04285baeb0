/*
 * Plays the terminal side for the node under test: most entry points only log their call as text
 * in lu_fake. select_receive_routine logs too, but also installs lu_fake_receive as the current
 * session's data handler. Through it each delivered RU is copied, then its MU is answered at once
 * or kept, depending on auto_reply. All of this is one global record, so it carries over between
 * tests until lu_fake_reset.
 */
#include "lu_fakes.h"

#include <algorithm>
#include <cstring>

#include "engine/sna/lu_calls.h"
#include "engine/frame/ns.h"

inline namespace ENGINE_NS {

LU_FAKE lu_fake;

static std::string sess(DEV* dev) { return dev ? " s" + std::to_string(dev->session) : " s?"; }
static void note(const std::string& s) {
  if (lu_fake.calls.size() < 100000) lu_fake.calls.push_back(s);
}

// Kept MUs belong to the fake, so they go back to the pool before the assignment wipes the list
// that points to them.
void lu_fake_reset() {
  for (MU* m : lu_fake.kept) {
    mu_chain_free(m);
    mu_free(m);
  }
  lu_fake = LU_FAKE{};
}

int lu_fake_count(const std::string& call) {
  return (int)std::count(lu_fake.calls.begin(), lu_fake.calls.end(), call);
}

void lu_fake_receive(LUIB* luib) {
  if (lu_fake.leave_in_queue) return;
  while (MU* mu = (MU*)queue_pop((void**)&luib->data_queue)) {
    int n = mu->length < 0 ? 0 : mu->length;
    if (lu_fake.rus.size() < 100000) {
      // The bytes are copied first, because a reply hands the MU itself back to the node.
      lu_fake.rus.emplace_back(ru(mu), ru(mu) + n);
      lu_fake.actions.push_back(luib->action);
    }
    luib->chain_open = 1;
    if (lu_fake.auto_reply) {
      luib->action = 0;
      queue_append((void**)&luib->reply_queue, mu);
      lu_respond(luib);
    } else {
      lu_fake.kept.push_back(mu);
      // With auto_reply off, the ninth kept MU makes the oldest get a positive reply, so no more
      // than eight stay held here.
      if (lu_fake.kept.size() > LU_FAKE_KEEP_MAX) {  // a terminal answers in the end
        MU* oldest = lu_fake.kept.front();
        lu_fake.kept.erase(lu_fake.kept.begin());
        luib->action = 0;
        queue_append((void**)&luib->reply_queue, oldest);
        lu_respond(luib);
      }
    }
  }
}

void lu1_bind() { note("lu1_bind"); }
void lu2_bind() { note("lu2_bind"); }
void lu3_bind() { note("lu3_bind"); }
void lu1_unbind() { note("lu1_unbind"); }
void lu2_unbind() { note("lu2_unbind"); }
void lu3_unbind() { note("lu3_unbind"); }
void select_receive_routine() {
  note("select_receive_routine");
  if (curscb && curscb->sib && curscb->sib->luib) curscb->sib->luib->lulu_handler = lu_fake_receive;
}
void gsf_end_chain(LUIB*) { note("gsf_end_chain"); }
void send_held_response(LUIB*, uint32_t sense) {
  note("send_held_response");
  lu_fake.held_response_sense = sense;
}
void lu1_signal(LUIB*) { note("lu1_signal"); }
void oia_update(int indicator, DEV* dev) { note("oia " + std::to_string(indicator) + sess(dev)); }
void clear_screen(DEV* dev, int reason) { note("clear " + std::to_string(reason) + sess(dev)); }
void update_keyboard_indicator(DEV* dev) { note("kbd" + sess(dev)); }
void reset_type_ahead(DEV* dev) { note("reset_type_ahead" + sess(dev)); }
void reset_attributes(DEV* dev) { note("reset_attributes" + sess(dev)); }
void use_alternate_size(DEV* dev) { note("use_alternate_size" + sess(dev)); }
void sound_alarm(DEV* dev) { note("alarm" + sess(dev)); }

}  // namespace ENGINE_NS
