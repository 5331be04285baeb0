// The LAN client's state machine: start-up of the LSCB, the poll step, the outbound entry and
// every state from the search to the disconnect response. Runs on the engine's task only.
#include "engine/lanclient/lanclient.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include "engine/frame/ns.h"

// Drives one gateway connection as a state machine whose current state is a function pointer in
// lan_lscb. client_poll calls that function once a pass; it takes finished requests through
// lan_requests, acts on them and stores the next state, so no step waits. A connection goes from
// the search to the call, through two connect messages and their replies, to lancli_connected, and
// leaves through the disconnect states or client_nonfatal_error. Outbound PIUs enter through
// lan_dlput and wait on a queue; inbound ones go to the node through lan_env. lan_requests,
// lan_env and lan_seconds must be bound before the first poll.
inline namespace ENGINE_NS {

LAN_STATE lan;
LSCB lan_lscb;
const LAN_REQUESTS* lan_requests;
const LAN_ENV* lan_env;
// Optional: when null, inbound units held by the engine do not limit the receives posted.
int (*lan_inbound_held)(int limit);
// Null for IPX/SPX. Another transport sets it to supply its own completion codes, window minimum
// and call timer.
const LAN_VARIANT* lan_variant;
// Stands in as the clock until a real one is bound. It reads zero, which keeps
// lancli_no_connection from starting a search.
static uint16_t no_seconds;
uint16_t* lan_seconds = &no_seconds;

void lan_trace(const char* format, ...) {
    // Without a tracing test in the table, tracing counts as on. Lines longer than 159 characters
    // are cut.
    if (!lan_env || !lan_env->trace || (lan_env->tracing && !lan_env->tracing())) return;
    char line[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    lan_env->trace(line);
}

namespace {

const LAN_REQUESTS& rq() { return *lan_requests; }
const LAN_ENV& env() { return *lan_env; }

// The new state runs in the next client_poll, not here.
void set_state(LSCB* lscb, lan_state_fn next, const char* trace) {
    lscb->state = next;
    if (trace) lan_trace("%s", trace);
}

void status(uint16_t code) { env().set_status_all(code); }

// Gateway status numbers 0 to 8 name rows of two tables of nine; the status line shows any
// other number as it is (indicator 21), as it shows the client's own progress numbers.
void gateway_status(uint16_t code, const char* what) {
    if (code >= 9) lan_trace("%s: status number %x shown as a number", what, code);
    status(code);
}

void set_display_name(const uint8_t* name) {
    for (int i = 0; i < GW_NAME_LEN; i++) {
        uint8_t c = name[i];
        // Bytes outside printable ASCII become blanks, so a name from the network can be shown and
        // traced as text.
        lan.display_name[i] = char(c >= 0x20 && c < 0x7F ? c : ' ');
    }
    lan.display_name[GW_NAME_LEN] = 0;
}
void set_display_text(const char* text) {
    // Cuts or pads to eight characters: "" gives eight blanks, "ABC" gives ABC and five blanks.
    snprintf(lan.display_name, sizeof lan.display_name, "%-8.8s", text);
}

int post_rcv(LSCB* lscb) { return rq().make_rcv(lscb); }
// Over IPX/SPX a receive is kept posted while a send completes; a build with a variant posts
// none before the completion is taken.
void post_rcv_if_none(LSCB* lscb) {
    if (!lan_variant && !lscb->rcv_pending) post_rcv(lscb);
}
// Without a variant no return code counts as busy, so retry_later is then false and the caller
// treats the code as an error.
bool busy(int rc) { return lan_variant && lan_variant->busy && lan_variant->busy(rc); }
bool timed_out(uint8_t cc) { return lan_variant && lan_variant->timed_out && lan_variant->timed_out(cc); }
bool closed(uint8_t cc) {
    if (!lan_variant) return cc == CC_ENDED;
    return lan_variant->closed && lan_variant->closed(cc);
}

// A busy answer leaves the step to the next pass: `retry` becomes the state.
bool retry_later(LSCB* lscb, int rc, lan_state_fn retry) {
    if (!busy(rc)) return false;
    // The states ending in "a" serve here: they repeat just the failed request, without waiting
    // again for the message or completion that led to it.
    lscb->state = retry;
    return true;
}

// A new MU holding a gateway message of the given type and data length.
MU* new_message(uint8_t type, int data_length) {
    MU* mu = mu_get();
    memset(mu->area, 0, GWMSG_HEADER + size_t(data_length));
    mu->area[0] = type;
    // An outbound length leaves out the gateway header. A received length counts it, until
    // connected_message cuts it down to the PIU.
    mu->length = int16_t(data_length);
    return mu;
}

// The gateway message's length as the packet holds it; refuses a word that the packet or the
// message area cannot hold.
bool message_length(const MU* mu, int* length) {
    int received = mu->length;
    if (received < GWMSG_HEADER) return false;
    if (lan_variant && lan_variant->received_length) {
        // The word is the sender's sequence number: kept, not checked.
        if (received > GWMSG_MAX) return false;
        lan.last_rcv_word = gw_word(mu, 1);
        *length = received;
        return true;
    }
    int word = gw_word(mu, 1);
    // In a packet of 38 bytes a word of 20 is accepted and gives 20, while a word of 40 is refused
    // because it points past the data.
    if (word < GWMSG_HEADER || word > received || word > GWMSG_MAX) return false;
    *length = word;
    return true;
}

}  // namespace

// Reads lan.now, so a caller must have refreshed it. The limit itself has not expired yet: with a
// limit of 5 the result turns to 1 at 6 seconds. After a wrap, stamp 65530 and now 4 give 5 + 4 =
// 9, which suits a counter that goes from 65535 to 1 and skips zero.
int timer_expired(uint16_t stamp, uint16_t limit) {
    uint16_t now = lan.now;
    uint32_t elapsed = now >= stamp ? uint32_t(now - stamp) : uint32_t(65535 - stamp) + now;
    return elapsed > limit ? 1 : 0;
}

// Expects lan.sessions, lan.kinds and lan_variant to be set already. The configuration is copied,
// so later changes to the caller's record have no effect here.
void lscb_init(const LANCFG* cfg, LSCB* lscb) {
    memset(lscb, 0, sizeof *lscb);
    lscb->cfg = *cfg;
    for (int i = 0; i < lan.sessions; i++) lscb->cfg.pairs[i][1] = lan.kinds[i];
    uint16_t low = lan_variant ? lan_variant->window_min : 2;
    // With the IPX/SPX minimum of 2, a window of 0 becomes 2 and one of 9 becomes 5.
    auto clamp = [low](uint16_t v) { return uint16_t(v > 5 ? 5 : v < low ? low : v); };
    lscb->cfg.max_sends = clamp(cfg->max_sends);
    lscb->cfg.max_receives = clamp(cfg->max_receives);
    // Keeps the last index inside gw_names, which has LAN_GATEWAYS entries.
    if (lscb->cfg.gw_count_minus1 < 0) lscb->cfg.gw_count_minus1 = 0;
    if (lscb->cfg.gw_count_minus1 > LAN_GATEWAYS - 1) lscb->cfg.gw_count_minus1 = LAN_GATEWAYS - 1;
    lscb->state = lancli_no_connection;
}

int client_poll() {
    LSCB* lscb = &lan_lscb;
    // The sweep comes before the state function, and lan.now is read before the timers are tested.
    // Both hooks are optional.
    if (rq().sweep) rq().sweep(lscb);
    if (rq().search_poll) rq().search_poll();
    lan.now = *lan_seconds;
    // Falls due in the sixth second. This only raises a flag; lancli_connected sends the message
    // when its send window has room.
    if (lan.keep_alive_enabled && timer_expired(lan.keep_alive_stamp, 5)) {
        lan.keep_alive_due = 1;
        lan.keep_alive_stamp = lan.now;
    }
    return lscb->state(lscb);
}

// Takes over the unit. Without a connection the unit and its chain are freed, so the node need not
// check first.
void lan_dlput(MU* mu) {
    LSCB* lscb = &lan_lscb;
    if (!lscb->connected) {
        mu_chain_free(mu);
        mu_free(mu);
        return;
    }
    mu->area[0] = GW_CLIENT_DATA;
    // Counts PIUs as they are queued, not as they leave. The send happens in a later pass of
    // lancli_connected.
    lan.pius_out++;
    queue_append((void**)&lscb->outbound, mu);
}

void request_terminate() {
    LSCB* lscb = &lan_lscb;
    // An open connection is ended through the disconnect exchange, started by the flag. Without
    // one there is nobody to tell, and the state goes straight back to the search.
    if (lscb->connected)
        lan.disconnect_request = 1;
    else
        lscb->state = lancli_no_connection;
}

int lancli_idle(LSCB*) { return 0; }

int lancli_no_connection(LSCB* lscb) {
    // A zero clock means that the start has not been given yet.
    if (lan.offline || *lan_seconds == 0) return 0;
    // The screen and status are reset when a search step begins, but not again in each pass of the
    // wait between two rounds.
    if (!lan.retry_waiting) {
        set_display_text("");
        for (int i = 0; i < lan.sessions; i++) {
            env().show_no_lu(i);
            if (lan.connected_once && lan.kinds[i] == 0) env().clear_screen(i, 9);
            env().oia_update(58, i);
        }
        status(0x900);
    }
    // Calls the gateway last used without a search. The index is moved forward because
    // lancli_snd_conn_msg2 stepped it back, and will do so again after the next logon.
    if (lan.reconnect_same_gw && lan.stored_address[10]) {
        set_state(lscb, lancli_do_call, nullptr);
        lan.reconnect_same_gw = 0;
        lan.gw_index++;
        return 0;
    }
    lan.reconnect_same_gw = 0;
    if (rq().search_active && rq().search_active()) {
        lscb->state = rq().choose_state;  // the next discovered address
        return 0;
    }
    if (lan.retry_waiting) {
        // timer_expired compares with lan.now, so it is refreshed here.
        lan.now = *lan_seconds;
        if (!timer_expired(lan.retry_wait_start, lscb->cfg.retry_interval)) return 0;
        lan.retry_waiting = 0;
    }
    if (lan.gw_index < lscb->cfg.gw_count_minus1) {
        // A reset (-1) meeting a later step back (one below the name just used) leaves the
        // index below -1: the cycle then starts again at the first name.
        lan.gw_index = lan.gw_index < 0 ? 0 : int16_t(lan.gw_index + 1);
    } else {
        // The list has been used up. The index goes back before the first name, and the next round
        // starts after the retry interval.
        lan.gw_index = -1;
        // A limit of 0 means no limit. With a limit of 3 the client goes offline at the end of the
        // third fruitless round, without another wait.
        if (lscb->cfg.retry_limit) {
            lan.retry_count++;
            if (lan.retry_count >= lscb->cfg.retry_limit) {
                lan_go_offline();
                return 0;
            }
        }
        lan.retry_wait_start = *lan_seconds;
        lan.retry_waiting = 1;
        return 0;
    }
    if (!rq().search_start) {
        // No discovery: the configured name at this index is called.
        if (lan_variant) {
            set_display_name((const uint8_t*)lscb->cfg.gw_names[lan.gw_index]);
            set_state(lscb, lancli_do_call, "***** lancli_no_connection, set lancli_do_call");
        } else {
            set_state(lscb, lancli_do_call, nullptr);
        }
        return 0;
    }
    // A failed start is only traced. The index has already moved on, so the next pass tries the
    // following name.
    if (!rq().search_start(lscb, lan.gw_index)) lan_trace("Local Target not found, try next on list");
    return 0;
}

// A build with a variant calls the chosen gateway by name; a busy interface leaves the call to
// the next pass.
static int do_call_by_name(LSCB* lscb) {
    // A negative index means "before the first name" and must not reach the array.
    int g = lan.gw_index < 0 ? 0 : lan.gw_index;
    lan_trace("stored gw name : %.8s", lscb->cfg.gw_names[g]);
    int rc = rq().call(lscb, lan.stored_address);
    // The state is left as it is, so the same call is tried in the next pass.
    if (busy(rc)) return 0;
    if (rc) {
        lan_trace("lancli_no_connection, bad call return code = %x", rc);
        // The low byte of the return code goes into the error number: code 5 is reported as
        // 0x0B05.
        client_nonfatal_error(lscb, uint16_t(0x0B00 + (rc & 0xFF)));
        return 0;
    }
    lan_trace("Call issued");
    lan.call_timer_start = *lan_seconds;
    set_state(lscb, lancli_call_wait, "***** lancli_no_connection exit, set lancli_call_wait");
    return 0;
}

int lancli_do_call(LSCB* lscb) {
    if (lan_variant) return do_call_by_name(lscb);
    lan_trace("stored gw address :");
    if (env().trace_dump) env().trace_dump(lan.stored_address, 12);
    lan_trace("issuing Call");
    int rc = rq().call(lscb, lan.stored_address);
    if (rc == CC_NO_ROUTE) {
        // Refused at once: the request has been completed with 0xFA and is taken below.
        lan_trace("Call immediate rc = 0xFA");
    } else if (rc) {
        lan_trace("lancli_do_call, bad call return code = %x", rc);
        client_nonfatal_error(lscb, uint16_t(0x0B00 + (rc & 0xFF)));
        return 0;
    }
    lan_trace("Call issued");
    lan.call_timer_start = *lan_seconds;
    set_state(lscb, lancli_call_wait, "***** lancli_do_call exit, set lancli_call_wait");
    return 0;
}

// Posts the receive for the gateway's first connect message, since the gateway speaks first once
// the call is up. It is a state of its own so that a busy interface can repeat the receive without
// waiting for the call again.
int lancli_call_waita(LSCB* lscb) {
    int rc = post_rcv(lscb);
    if (rc) {
        lan_trace("lancli_call_waita, rcv error rc=%x", rc);
        if (!lan_variant) env().machine_check(0x0F43);
        if (!retry_later(lscb, rc, lancli_call_waita)) client_nonfatal_error(lscb, uint16_t(0x0D00 + (rc & 0xFF)));
        return 0;
    }
    set_state(lscb, lancli_rcv_conn_msg1, "***** lancli_call_waita exit, set lancli_rcv_conn_msg1");
    status(0x902);
    return 0;
}

int lancli_call_wait(LSCB* lscb) {
    lan.now = *lan_seconds;
    // Past the limit the call is cancelled but the state stays: the cancelled call ends through
    // take_call below. Restarting the timer keeps the cancel from being issued again in each pass.
    if (timer_expired(lan.call_timer_start, lan_variant ? lan_variant->call_timer_limit : 25)) {
        lan_trace("call timer expired, cancel call");
        rq().hangup_call(lscb);
        lan.call_timer_start = *lan_seconds;
    }
    uint8_t cc = 0;
    uint16_t id = 0;
    if (!rq().take_call(lscb, &cc, &id)) return 0;
    if (cc) {
        lan_trace("lancli_call_wait, bad call return code = %x", cc);
        // On IPX/SPX these three codes mean that the gateway could not be reached and share the
        // error 0x0BED. Others keep their own number, 0x0B00 plus the code.
        bool not_found = lan_variant ? lan_variant->call_not_found(cc) != 0
                                     : cc == CC_ENDED || cc == CC_CANCELLED || cc == CC_NO_ROUTE;
        uint16_t code = lan_variant ? lan_variant->not_found_error : uint16_t(0x0BED);
        client_nonfatal_error(lscb, not_found ? code : uint16_t(0x0B00 + cc));
        return 0;
    }
    if (lan_variant && id == 0) {
        // Completed without a session: nothing to carry, a clean end.
        client_nonfatal_error(lscb, 0);
        return 0;
    }
    lscb->conn_id = id;
    status(0);
    // Called directly, so the receive is posted in the same pass in which the call came up.
    lancli_call_waita(lscb);
    return 0;
}

namespace {

// Takes a receive completion in a handshake state: 1 with the message and its checked length,
// 0 when none is there or the completion was handled (error or disconnect request).
bool take_handshake_message(LSCB* lscb, const char* state, MU** out, int* length) {
    MU* mu = nullptr;
    uint8_t cc = 0;
    // The caller owns the message when the result is true. On false it has been freed here and the
    // next state is already chosen, so the caller just returns.
    if (!rq().take_rcv(lscb, &mu, &cc)) return false;
    if (cc) {
        lan_trace("%s, bad rcv return code = %x", state, cc);
        if (mu) mu_free(mu);
        client_nonfatal_error(lscb, uint16_t(0x0D00 + cc));
        return false;
    }
    if (!message_length(mu, length)) {
        lan_trace("%s, bad rcv length, length = %x", state, unsigned(mu->length));
        mu_free(mu);
        client_sndmsg_disreq(lscb, DIS_BAD_LENGTH);
        return false;
    }
    *out = mu;
    return true;
}

void refused(LSCB* lscb, MU* mu, int length, bool take_name) {
    // The reason word takes bytes 3 and 4 and the name bytes 5 to 12, hence the tests for 5 and
    // 13. A shorter message counts as reason 0 or keeps the name shown.
    uint16_t code = length >= 5 ? gw_word(mu, 3) : 0;
    if (take_name && length >= 13) set_display_name(mu->area + 5);
    mu_free(mu);
    lan.error_suppression = 0;
    // Only the low byte is reported: reason 0x0112 becomes 0x0F12.
    client_nonfatal_error(lscb, uint16_t(0x0F00 + (code & 0xFF)));
}

}  // namespace

// Builds and sends the logon reply. The message is built anew on each entry, so a busy interface
// can bring the client back here after the first one was freed.
int lancli_rcv_conn_msg1a(LSCB* lscb) {
    MU* mu = new_message(GW_LOGON_REPLY, LOGON_REPLY_LEN - GWMSG_HEADER);
    uint8_t* m = mu->area;
    m[4] = 0x02;
    m[5] = 0x00;
    const LANCFG& c = lscb->cfg;
    memcpy(m + 8, c.userid, 9);
    memcpy(m + 17, c.password, 9);
    m[8 + 8] = m[17 + 8] = 0;  // each field ends with a zero byte
    // Mode 2 puts the configured name in place of the user id; the password field is filled in all
    // modes.
    if (c.logon_mode == 2) {
        m[6] = 2;
        memcpy(m + 8, c.logon2_name, 9);
        m[8 + 8] = 0;
    } else if (c.logon_mode == 1) {
        m[6] = 1;
        m[7] = 1;
    }  // mode 0 sends the user id with both mode bytes 0
    m[26] = uint8_t(lan.sessions);
    // All LAN_SESSIONS pairs are sent, whatever the session count in byte 26 says, so that the
    // flag after them keeps its place.
    for (int i = 0; i < LAN_SESSIONS; i++) {
        m[27 + 2 * i] = c.pairs[i][0];
        m[28 + 2 * i] = c.pairs[i][1];
    }
    m[37] = lan.opt_reply_flag;
    int rc = rq().make_xmt(lscb, mu);
    if (rc) {
        lan_trace("lancli_rcv_conn_msg1, send failure, rc=%x", rc);
        // A refused send leaves the message with the caller, so it is freed here. An accepted one
        // comes back through take_send.
        mu_free(mu);
        if (!retry_later(lscb, rc, lancli_rcv_conn_msg1a)) client_nonfatal_error(lscb, uint16_t(0x0C00 + (rc & 0xFF)));
        return 0;
    }
    set_state(lscb, lancli_snd_conn_msg1, "***** lancli_rcv_conn_msg1a exit, set lancli_snd_conn_msg1");
    status(0x903);
    return 0;
}

int lancli_rcv_conn_msg1(LSCB* lscb) {
    MU* mu;
    int length;
    if (!take_handshake_message(lscb, "lancli_rcv_conn_msg1", &mu, &length)) return 0;
    uint8_t type = mu->area[0];
    if (type == GW_DISCONNECT) {
        refused(lscb, mu, length, true);
        return 0;
    }
    if (type != GW_CONNECT1) {
        mu_free(mu);
        client_sndmsg_disreq(lscb, DIS_BAD_TYPE);
        return 0;
    }
    // The name is read from offsets 8 to 15. Where the received length is real, a message that
    // holds the flags but not the name keeps the name shown; otherwise it must hold the name.
    int least = lan_variant && lan_variant->received_length ? 8 : 16;
    if (length < least) {
        lan_trace("lancli_rcv_conn_msg1, bad rcv length, length = %x", length);
        mu_free(mu);
        client_sndmsg_disreq(lscb, DIS_BAD_LENGTH);
        return 0;
    }
    if (length >= 16) set_display_name(mu->area + 8);
    lan_trace("rcved gw name= %.8s", lan.display_name);
    if (mu->area[3] != 0) {
        lan_trace("lancli_rcv_conn_msg1, not sna");
        mu_free(mu);
        client_sndmsg_disreq(lscb, DIS_NOT_SNA);
        return 0;
    }
    // Kept because apply_connect2 needs bit 0x02 to choose the form of the second message, long
    // after this one has been freed.
    lan.gw_flags = mu->area[5];
    mu_free(mu);
    lancli_rcv_conn_msg1a(lscb);
    return 0;
}

// Waits for the logon reply to have been sent. On IPX/SPX the receive for the answer is posted
// first, so an answer that arrives before the send completion finds a buffer.
int lancli_snd_conn_msg1(LSCB* lscb) {
    post_rcv_if_none(lscb);
    MU* mu = nullptr;
    uint8_t cc = 0;
    if (!rq().take_send(lscb, &mu, &cc)) return 0;
    if (mu) mu_free(mu);
    if (cc) {
        lan_trace("lancli_snd_conn_msg1, bad rcv return code = %x", cc);
        client_nonfatal_error(lscb, uint16_t(0x0C00 + cc));
        return 0;
    }
    if (lan_variant) return lancli_snd_conn_msg1a(lscb);
    if (!lscb->rcv_pending) {
        int rc = post_rcv(lscb);
        if (rc) {
            lan_trace("lancli_snd_conn_msg1, rcv failed, rc=%x", rc);
            env().machine_check(0x0F43);
        }
    }
    set_state(lscb, lancli_rcv_conn_msg2, "***** lancli_snd_conn_msg1 exit, set lancli_rcv_conn_msg2");
    status(0x904);
    return 0;
}

// Used with a variant, which posts its receive after the send completion; it is also the state a
// busy receive returns to.
int lancli_snd_conn_msg1a(LSCB* lscb) {
    int rc = post_rcv(lscb);
    if (rc) {
        lan_trace("lancli_snd_conn_msg1, rcv failed, rc=%x", rc);
        if (!retry_later(lscb, rc, lancli_snd_conn_msg1a)) client_nonfatal_error(lscb, uint16_t(0x0D00 + (rc & 0xFF)));
        return 0;
    }
    set_state(lscb, lancli_rcv_conn_msg2, "***** lancli_snd_conn_msg1 exit, set lancli_rcv_conn_msg2");
    status(0x904);
    return 0;
}

namespace {

// Applies a second connect message; false when it is too short for its form or its limits
// cannot be carried.
bool apply_connect2(LSCB* lscb, MU* mu, int length) {
    bool segmentation = lan.gw_flags & 0x02;
    // The session entries end at byte 20, so the short form needs 21 bytes. The long form adds the
    // link type at 21 and the limits at 22 to 28, which makes 29.
    if (length < (segmentation ? 29 : 21)) return false;
    const uint8_t* m = mu->area;
    if (segmentation) {
        uint16_t ru = gw_word(mu, 22), piu = gw_word(mu, 25), seg = gw_word(mu, 27);
        uint16_t pius = m[24];
        // An MU holds a PIU of at most 265 bytes; a segment must hold the TH and RH and more.
        // The RU size is the gateway's as it stands: an RU larger than an MU is built in several
        // (the builders cut it to the PIU and segment sizes).
        if (seg <= 9) {
            lan_trace("lancli_rcv_conn_msg2, segment size %u too small", seg);
            return false;
        }
        if (ru == 0) ru = 256;
        // Limits are brought into range rather than refused: a PIU size of 0 or 1000 becomes 265,
        // a segment size of 1000 becomes 256, and a PIU count of 0 becomes 1.
        if (piu > 265 || piu < 10) piu = 265;
        if (seg > 256) seg = 256;
        if (pius == 0) pius = 1;
        lan.max_ru_size = ru;
        lan.max_num_pius = pius;
        lan.max_piu_size = piu;
        lan.max_segment_size = seg;
        // The 2 marks a full set of limits. Without segmentation this call is skipped and the
        // limits already in force stay.
        env().set_limits(ru, pius, piu, seg, m[21], 2);
        lan_trace("Data link type is %x", m[21]);
        lan_trace("Max RU size = %d, Max # PIUs = %d, Max PIU size = %d", ru, pius, piu);
    }
    env().set_status_symbol(0xFC);
    uint8_t kind = m[3];
    bool table = kind == 0 || kind == 2;
    env().set_status_selector(table ? 112 : 0);
    lscb->gw_status = m[4];
    for (int i = 0; i < lan.sessions; i++) {
        // Three bytes for each session, starting at byte 6: session 2 uses bytes 12, 13 and 14.
        uint8_t lu = m[6 + 3 * i], luk = m[7 + 3 * i], model = m[8 + 3 * i];
        for (int ind : {24, 25, 26, 27}) env().oia_update(ind, i);
        lan_trace("***** lancli_rcv_conn_msg2 info, lu = %x, type = %x, model = %x", lu, luk, model);
        env().oia_update(table ? 0 : 1, i);
        // 0xFF from the gateway means that the session has no LU. It is stored as 0, which
        // verify_lu does not accept as a match.
        lan.lu_table[i] = lu == 0xFF ? 0 : lu;
        if (luk == 1) env().set_printer_type(i, model);
        env().set_lu_address(i, lan.lu_table[i]);
        env().oia_update(58, i);
    }
    return true;
}

}  // namespace

// Sends the acknowledgement of the second connect message. The limits and LU addresses have been
// applied by then, so a retry after a busy answer repeats the send alone.
int lancli_rcv_conn_msg2a(LSCB* lscb) {
    MU* mu = new_message(GW_CONNECT2_ACK, 0);
    int rc = rq().make_xmt(lscb, mu);
    if (rc) {
        mu_free(mu);
        lan_trace("lancli_rcv_conn_msg2, send failure, rc=%x", rc);
        if (!retry_later(lscb, rc, lancli_rcv_conn_msg2a)) client_nonfatal_error(lscb, uint16_t(0x0C00 + (rc & 0xFF)));
        return 0;
    }
    set_state(lscb, lancli_snd_conn_msg2, "***** lancli_rcv_conn_msg2a exit, set lancli_snd_conn_msg2");
    status(0x905);
    return 0;
}

int lancli_rcv_conn_msg2(LSCB* lscb) {
    MU* mu;
    int length;
    if (!take_handshake_message(lscb, "lancli_rcv_conn_msg2", &mu, &length)) return 0;
    uint8_t type = mu->area[0];
    if (type == GW_CONNECT2) {
        // A short message and a segment size too small to use are both answered with the
        // bad-length reason.
        if (!apply_connect2(lscb, mu, length)) {
            lan_trace("lancli_rcv_conn_msg2, bad rcv length, length = %x", length);
            mu_free(mu);
            client_sndmsg_disreq(lscb, DIS_BAD_LENGTH);
            return 0;
        }
        mu_free(mu);
        lancli_rcv_conn_msg2a(lscb);
    } else if (type == GW_DISCONNECT) {
        refused(lscb, mu, length, false);
    } else {
        mu_free(mu);
        client_sndmsg_disreq(lscb, DIS_BAD_TYPE);
    }
    return 0;
}

int lancli_snd_conn_msg2(LSCB* lscb) {
    post_rcv_if_none(lscb);
    MU* mu = nullptr;
    uint8_t cc = 0;
    if (!rq().take_send(lscb, &mu, &cc)) return 0;
    if (mu) mu_free(mu);
    if (cc) {
        lan_trace("lancli_snd_conn_msg2, bad rcv return code = %x", cc);
        client_nonfatal_error(lscb, uint16_t(0x0D00 + cc));
        return 0;
    }
    // Steps back so that the next search, which adds one, starts with this gateway again:
    // connected at index 2, the index becomes 1 and the next search calls 2.
    lan.gw_index--;
    lan.retry_count = lan.retry_wait_start = lan.retry_waiting = 0;
    if (rq().search_end) rq().search_end();
    // Fills the receive window. Running out of control blocks or a busy interface just ends the
    // filling, because lancli_connected tops the window up in its passes.
    while (lscb->receives_outstanding < int16_t(lscb->cfg.max_receives)) {
        int rc = post_rcv(lscb);
        if (rc == RC_NO_NCB_RCV || rc == RC_BUSY) break;
        if (rc) {
            lan_trace("lancli_snd_conn_msg2, max rcv error");
            client_nonfatal_error(lscb, uint16_t(0x0D00 + (rc & 0xFF)));
            return 0;
        }
    }
    // From here on lan_dlput queues PIUs instead of freeing them.
    lscb->connected = 1;
    lan.logon_attempts = 0;
    lan.connected_once = 1;
    lan.keep_alive_stamp = *lan_seconds;
    set_state(lscb, lancli_connected, nullptr);
    gateway_status(lscb->gw_status, "second connect message");
    lan_trace("***** lancli_snd_conn_msg2 exit, set lancli_connected");
    return 0;
}

// Checks the LU named in an ACTLU or DACTLU and deactivates it, so an ACTLU for an active LU
// starts it afresh. The message is freed in both outcomes: callers must read their other fields
// first. A result of 0 means that a disconnect has been started and the pass must end.
uint16_t verify_lu(LSCB* lscb, MU* mu) {
    uint16_t n = gw_word(mu, 3);
    bool ours = false;
    for (int i = 0; i < lan.sessions && n; i++) ours = ours || lan.lu_table[i] == n;
    mu_free(mu);
    if (!ours) {
        // 0 is "no LU" in the table: a gateway naming it names no session.
        lan_trace("verify_lu, bad lu number = %x", n);
        client_sndmsg_disreq(lscb, DIS_BAD_LU);
        return 0;
    }
    env().lu_deactivate(n);
    return n;
}

namespace {

// One received gateway message while connected. Returns false when the pass must end.
bool connected_message(LSCB* lscb, MU* mu, int length) {
    uint8_t type = mu->area[0];
    int data = length - GWMSG_HEADER;
    switch (type) {
        case GW_DATA: {
            // These fields are set anew because the unit goes on to the node as an inbound PIU.
            mu->link = nullptr;
            mu->sense = 0;
            mu->inbound = 1;
            mu->overlength = 0;
            mu->chain = nullptr;
            mu->th0 = mu->area[GWMSG_HEADER];
            int piu = data;
            // With the bit clear, 20 bytes of data count as a PIU of 17. At least 6 must remain,
            // the size of the transmission header.
            if (!(mu->th0 & 0x08)) piu -= 3;  // continuation: 3 bytes stand where the RH was
            if (data < 6 || piu < 6) {
                lan_trace("lancli_connected, bad server data length = %x", data);
                mu_free(mu);
                client_sndmsg_disreq(lscb, DIS_BAD_LENGTH);
                return false;
            }
            mu->length = int16_t(piu);
            lan.pius_in++;
            // The node owns the unit from here, so it is not freed in this branch.
            env().piu_in_put(mu);
            return true;
        }
        case GW_DISCONNECT: {
            // A message without a reason counts as 0, and 0 is reported as 0x0D0A instead of a
            // number in the 0x0F00 range.
            uint16_t code = data >= 2 ? gw_word(mu, 3) : 0;
            lan_trace("lancli_connected, disconnect %x", code);
            mu_free(mu);
            client_nonfatal_error(lscb, code == 0 ? 0x0D0A : uint16_t(0x0F00 + (code & 0xFF)));
            return false;
        }
        case GW_ACTLU: {
            if (data < 2) break;
            // Read before verify_lu, which frees the message.
            uint16_t max_ru = data >= 4 ? gw_word(mu, 5) : 0;
            uint16_t n = verify_lu(lscb, mu);
            if (!n) return false;
            if (data >= 4) {
                if (max_ru == 0) max_ru = 256;
                lan.max_ru_size = max_ru;
                // The 1 marks the RU size as the one valid limit; it is in force before the LU is
                // activated. A size of 0 was turned into 256 above.
                env().set_limits(max_ru, 0, 0, 0, 0, 1);
                lan_trace("lancli_connected, actlu = %x, Max RU size = %d", n, max_ru);
            } else {
                lan_trace("lancli_connected, actlu = %x", n);
            }
            env().lu_activate(n);
            return true;
        }
        case GW_DACTLU: {
            if (data < 2) break;
            // The deactivation itself happens inside verify_lu.
            uint16_t n = verify_lu(lscb, mu);
            if (!n) return false;
            lan_trace("lancli_connected, deactlu = %x", n);
            return true;
        }
        case GW_COMM_MSG: {
            if (data < 2) break;
            uint16_t code = gw_word(mu, 3);
            lan_trace("lancli_connected, comm msg = %x", code);
            gateway_status(code, "communication message");
            mu_free(mu);
            return true;
        }
        case GW_IGNORED:
            mu_free(mu);
            return true;
        case GW_STATUS_MSG: {
            if (data < 3) break;
            uint8_t indicator = mu->area[3];
            uint16_t value = gw_word(mu, 4);
            lan_trace("lancli_connected, stat msg = %x, value %x", indicator, value);
            // Indicator 0 sets the status symbol from the low byte of the value and redraws with
            // status number 0. Indicators 1 to 99 are passed on with their value, and higher ones
            // are dropped without ending the connection.
            if (indicator == 0) {
                env().set_status_symbol(uint8_t(value));
                env().oia_update_all(0, 0);
            } else if (indicator <= 99) {
                env().oia_update_all(indicator, value);
            } else {
                lan_trace("lancli_connected, indicator %u out of range, ignored", indicator);
            }
            mu_free(mu);
            return true;
        }
        case GW_CLIENT_DATA:
            if (lan.opt_ignore_client_data) {
                lan_trace("lancli_connected, bad message type = %x, ignoring", type);
                env().sound_alarm(0);
                mu_free(mu);
                // Ends the pass without a disconnect; messages still waiting are taken in the next
                // one.
                return false;
            }
            [[fallthrough]];
        default:
            lan_trace("lancli_connected, bad message type = %x", type);
            mu_free(mu);
            client_sndmsg_disreq(lscb, DIS_BAD_TYPE);
            return false;
    }
    // A known type too short for its fields.
    lan_trace("lancli_connected, bad message length = %x", length);
    mu_free(mu);
    client_sndmsg_disreq(lscb, DIS_BAD_LENGTH);
    return false;
}

}  // namespace

// The order within a pass matters. A disconnect request comes before all traffic; completed sends
// are taken next, which frees room in the send window; then received messages are handled and new
// receives posted; queued PIUs and the keep-alive go last. A step that starts an error or a
// disconnect ends the pass, because the state has changed under it.
int lancli_connected(LSCB* lscb) {
    if (lan.disconnect_request) {
        lan.disconnect_request = 0;
        client_sndmsg_disreq(lscb, DIS_USER);
        return 0;
    }
    MU* mu = nullptr;
    uint8_t cc = 0;
    while (rq().take_send(lscb, &mu, &cc)) {
        if (mu) {
            int session = mu->session;
            // Session numbers in a unit count from 1, and 0 means that no session's counter is to
            // be updated.
            if (session >= 1 && session <= LAN_SESSIONS) {
                const uint8_t* piu = mu->area + GWMSG_HEADER;
                // Byte 6 follows the six-byte transmission header and is the first of the request
                // header; its bit 0x01 marks the end of a chain.
                env().send_count(session - 1, mu->length, (piu[6] & 0x01) != 0);
                mu->session = 0;
            }
            mu_free(mu);
        }
        if (cc) {
            // A send that completes with "connection failed" is the connection's end: the
            // gateway has gone, and the user is told so as for a receive that reports it
            // (whichever of the two completions the pass happens to take first).
            client_nonfatal_error(lscb, cc == CC_ENDED ? uint16_t(0x0DED) : uint16_t(0x0C00 + cc));
            return 0;
        }
    }
    while (rq().take_rcv(lscb, &mu, &cc)) {
        if (cc && timed_out(cc)) {
            // No data within the receive time-out: the receive is simply posted again.
            if (mu) mu_free(mu);
            continue;
        }
        if (cc) {
            if (mu) mu_free(mu);
            client_nonfatal_error(lscb, uint16_t(0x0D00 + cc));
            return 0;
        }
        int length;
        bool whole = message_length(mu, &length);
        if (!whole && lan_variant && lan_variant->received_length) {
            // Shorter than a header as received: dropped, and the pass ends.
            lan_trace("lancli_connected, bad message length = %x", unsigned(mu->length));
            mu_free(mu);
            return 0;
        }
        if (!whole) {
            // A packet shorter than the header, or one whose length word is below the header's
            // size, is dropped and the loop goes on. A larger word that cannot be right ends the
            // connection.
            int word = mu->length >= GWMSG_HEADER ? gw_word(mu, 1) : 0;
            lan_trace("lancli_connected, bad message length = %x", word);
            mu_free(mu);
            if (word >= GWMSG_HEADER) {
                // A length word beyond the packet: the stream cannot be trusted.
                client_sndmsg_disreq(lscb, DIS_BAD_LENGTH);
                return 0;
            }
            continue;
        }
        if (!connected_message(lscb, mu, length)) return 0;
    }
    // Receives are topped up only while the engine holds fewer than LAN_INBOUND_LIMIT units.
    // Beyond that none are posted, which holds inbound traffic back until the engine has caught
    // up.
    while (lscb->receives_outstanding < int16_t(lscb->cfg.max_receives) &&
           (!lan_inbound_held || lan_inbound_held(LAN_INBOUND_LIMIT) < LAN_INBOUND_LIMIT)) {
        int rc = post_rcv(lscb);
        if (rc == RC_NO_NCB_RCV || rc == RC_BUSY) return 0;
        if (rc) {
            lan_trace("lancli_connected, max rcv error = %x", rc);
            client_nonfatal_error(lscb, uint16_t(0x0D00 + (rc & 0xFF)));
            return 0;
        }
    }
    if (lan.backoff > 0) {
        // A busy interface: nothing is sent for a pass or two.
        lan_trace("\r\nbackoff logic in affect - decrement and exit\r\n");
        // Set to 2, the counter makes two passes return here, at 1 and at 0; the third sends
        // again. Receiving goes on meanwhile.
        if (--lan.backoff == 0) lan_trace("\r\nbackoff reset to 0\r\n");
        return 0;
    }
    if (lscb->outbound) {
        while (lscb->outbound && lscb->sends_outstanding < int16_t(lscb->cfg.max_sends)) {
            MU* out = (MU*)queue_pop((void**)&lscb->outbound);
            int rc = rq().make_xmt(lscb, out);
            if (rc && busy(rc)) {
                queue_push((void**)&lscb->outbound, out);  // first in line again
                lan_trace("\r\nentering backoff\r\n");
                lan.backoff = 2;
                return 0;
            }
            if (rc) {
                // The send was refused for good, so the unit is still owned here and is freed
                // before the error ends the connection.
                mu_free(out);
                lan_trace("lancli_connected, max send failure = %x", rc);
                client_nonfatal_error(lscb, uint16_t(0x0C00 + (rc & 0xFF)));
                return 0;
            }
        }
        // Queued traffic does the work of a keep-alive, so the pending one is cancelled and its
        // timer restarts.
        lan.keep_alive_due = 0;
        lan.keep_alive_stamp = lan.now;
    }
    if (lan.keep_alive_due && lscb->sends_outstanding < int16_t(lscb->cfg.max_sends)) {
        // The pool is checked first so that an optional message does not ask for a unit when none
        // is left.
        if (mu_pool.free_list || mu_pool.muqcnt) {
            MU* ka = new_message(GW_KEEP_ALIVE, 0);
            int rc = rq().make_xmt(lscb, ka);
            if (rc && lan_variant) {
                // Still due: the keep-alive goes in a later pass.
                if (!busy(rc)) client_nonfatal_error(lscb, uint16_t(0x0C00 + (rc & 0xFF)));
                lan.backoff = 2;
                lan_trace("\r\nentering backoff\r\n");
                mu_free(ka);
                return 0;
            }
            if (rc) {
                lan_trace("lancli_connected, send client req failure = %x", rc);
                mu_free(ka);
                client_nonfatal_error(lscb, uint16_t(0x0C00 + (rc & 0xFF)));
                return 0;
            }
        } else {
            lan_trace("keep alive: out of mus");
        }
        // Cleared also when no unit was free; the next attempt then waits for the timer again.
        lan.keep_alive_due = 0;
        lan.keep_alive_stamp = lan.now;
    }
    return 0;
}

// Waits for one outstanding send to complete, whatever its code, before the disconnect request is
// sent.
int lancli_send_dis(LSCB* lscb) {
    MU* mu = nullptr;
    uint8_t cc = 0;
    if (!rq().take_send(lscb, &mu, &cc)) return 0;
    if (mu) mu_free(mu);
    client_send_disreq(lscb);
    lan_trace("lancli_send_dis exit, send disc *********");
    return 0;
}

int lancli_snd_disc(LSCB* lscb) {
    post_rcv_if_none(lscb);
    MU* mu = nullptr;
    uint8_t cc = 0;
    if (!rq().take_send(lscb, &mu, &cc)) return 0;
    bool disc = mu && mu->area[0] == GW_DISC_REQUEST;
    if (mu) mu_free(mu);
    if (!disc) return 0;  // an earlier send completed
    // The reason decides what follows. With 0 the client goes on to wait for the gateway's
    // response; otherwise it ends at once with 0x0E00 plus the reason, so reason 3 gives 0x0E03. A
    // completion that says the connection has closed counts as sent.
    uint16_t r = lscb->disconnect_reason;
    lscb->disconnect_reason = 0;
    if (cc != 0 && !closed(cc))
        client_nonfatal_error(lscb, r == 0 ? uint16_t(0x0C00 + cc) : uint16_t(0x0E00 + r));
    else if (r == 0)
        set_state(lscb, lancli_snd_disc_rsp, nullptr);
    else
        client_nonfatal_error(lscb, uint16_t(0x0E00 + r));
    return 0;
}

// Posts the receive for the gateway's response. lancli_rcv_disc_rsp comes back here whenever it
// needs another receive.
int lancli_snd_disc_rsp(LSCB* lscb) {
    if (lan_variant) {
        int rc = post_rcv(lscb);
        if (busy(rc)) return 0;  // posted again in the next pass
        if (rc) {
            client_nonfatal_error(lscb, uint16_t(0x0D00 + (rc & 0xFF)));
            return 0;
        }
    } else if (!lscb->rcv_pending && post_rcv(lscb)) {
        env().machine_check(0x0F43);
    }
    set_state(lscb, lancli_rcv_disc_rsp, "***** lancli_snd_disc_rsp exit, set lancli_rcv_disc_rsp");
    status(0x90B);
    return 0;
}

int lancli_rcv_disc_rsp(LSCB* lscb) {
    MU* mu = nullptr;
    uint8_t cc = 0;
    if (!rq().take_rcv(lscb, &mu, &cc)) return 0;
    if (cc && timed_out(cc)) {
        if (mu) mu_free(mu);
        lscb->state = lancli_snd_disc_rsp;
        return 0;
    }
    if (cc) {
        if (mu) mu_free(mu);
        // A connection that closes while the response is awaited is a normal end and is reported
        // as 0.
        client_nonfatal_error(lscb, closed(cc) ? 0 : uint16_t(0x0D00 + cc));
        return 0;
    }
    int length;
    if (!message_length(mu, &length)) {
        mu_free(mu);
        client_sndmsg_disreq(lscb, DIS_BAD_LENGTH);
        return 0;
    }
    uint8_t type = mu->area[0];
    if (type == GW_DISC_RESPONSE) {
        mu_free(mu);
        client_nonfatal_error(lscb, 0);
    } else if (type == GW_DISCONNECT) {
        uint16_t code = length >= 5 ? gw_word(mu, 3) : 0;
        mu_free(mu);
        client_nonfatal_error(lscb, uint16_t(0x0F00 + (code & 0xFF)));
    } else {
        mu_free(mu);
        // Traffic that was still on its way is dropped, and a new receive is posted for the
        // response.
        lscb->state = lancli_snd_disc_rsp;
    }
    return 0;
}

}  // namespace ENGINE_NS
