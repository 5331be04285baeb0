// The card client against a scripted NABIOS at interrupt 5Ah: the CALL as NABIOS reads it, every
// way a CALL can end (the LU search, the messages and whether the session calls again), busy
// refusals, a CANCEL that fails, a session opened a second time, and what a connected session
// does with the receives NABIOS completes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cdgate/eicon.h"
#include "engine/frame/engine.h"
#include "nabios/nabios.h"
#include "win16/desktop.h"
#include "win16/dos.h"

using namespace eicon;

namespace {

// NABIOS as the test scripts it: the probe finds it present, a CALL stays running until the
// test completes it, RECEIVE and SEND stay running, CANCEL ends its target with 0x0B.
struct Script {
  // A nonzero `call_rc` refuses the CALL at once, so nothing is left pending. A nonzero
  // `cancel_rc` leaves the request being cancelled as it was, still running.
  uint8_t call_rc = 0, cancel_rc = 0, hangup_rc = 0;
  // Copies are taken before the script writes to the request, so later completions never show in
  // them.
  std::vector<std::array<uint8_t, 64>> seen;  // every request as submitted
  // One entry per CALL, refused ones included; it holds zeros if the CALL's buffer address can't
  // be resolved.
  std::vector<std::array<uint8_t, 20>> lu_request;
  std::vector<std::string> gateway_pointed, sna_pointed;  // what the indirect form points at
  // Points into the client's own request block, not a copy: writing through it is how a test
  // answers the CALL.
  uint8_t* pending_call = nullptr;
  std::vector<uint8_t*> receives;  // running RECEIVEs, oldest first
};
Script script;

// Takes 16 bytes as they stand, with padding and any NUL, so comparisons need full-width names.
std::string text_at(uint32_t far_address) {
  uint8_t* p = eicon_near(far_address);
  return p ? std::string((const char*)p, 16) : std::string("(none)");
}

// Low word first, low byte first within each word: bytes 34 12 78 56 give 0x56781234.
uint32_t far_in(const uint8_t* n, size_t at) {
  return uint32_t(n[at] | n[at + 1] << 8) | uint32_t(n[at + 2] | n[at + 3] << 8) << 16;
}

// ES:BX addresses the request. The immediate answer goes back in AX, while the final result of a
// running request is written later to its NCB_CMD_CPLT byte.
void scripted_nabios(DOSREGS* r, void*) {
  uint8_t* n = eicon_near(nabios_far(r->es, r->bx));
  ASSERT_NE(nullptr, n);
  std::array<uint8_t, 64> copy;
  memcpy(copy.data(), n, 64);
  script.seen.push_back(copy);
  uint8_t rc = 0;
  // Dropping the top bit lets the wait and no-wait forms share a case: a CALL submitted as 0x90 is
  // looked up as 0x10. The RECEIVE and SEND labels are masked the same way to match.
  switch (n[NCB_COMMAND] & 0x7F) {
    case NABIOS_PROBE:
      n[NCB_NUM] = 1;
      rc = NABIOS_RC_BAD_COMMAND;
      break;
    case NABIOS_CALL: {
      rc = script.call_rc;
      std::array<uint8_t, 20> area{};
      if (uint8_t* a = eicon_near(far_in(n, NCB_BUFFER))) memcpy(area.data(), a, 20);
      script.lu_request.push_back(area);
      // Two zero bytes at the start of the call name mark the indirect form, with far addresses at
      // +2 (gateway) and +6 (SNA name). The direct form records empty strings, which keeps these
      // lists in step with `lu_request`.
      bool indirect = n[NCB_CALLNAME] == 0 && n[NCB_CALLNAME + 1] == 0;
      script.gateway_pointed.push_back(indirect ? text_at(far_in(n, NCB_CALLNAME + 2)) : "");
      script.sna_pointed.push_back(indirect ? text_at(far_in(n, NCB_CALLNAME + 6)) : "");
      if (rc == 0) {
        n[NCB_CMD_CPLT] = NABIOS_RC_PENDING;
        script.pending_call = n;
      }
      break;
    }
    // NCB_BUFFER of a CANCEL holds the address of the request to end, and the completion is
    // written there, not in the CANCEL itself.
    case NABIOS_CANCEL:
      rc = script.cancel_rc;
      if (rc == 0)
        if (uint8_t* t = eicon_near(far_in(n, NCB_BUFFER))) t[NCB_CMD_CPLT] = NABIOS_RC_CANCELLED;
      break;
    case NABIOS_HANGUP: rc = script.hangup_rc; break;
    case NABIOS_RECEIVE & 0x7F:
      script.receives.push_back(n);
      n[NCB_CMD_CPLT] = NABIOS_RC_PENDING;
      break;
    case NABIOS_SEND & 0x7F: n[NCB_CMD_CPLT] = NABIOS_RC_PENDING; break;
    default: rc = NABIOS_RC_BAD_COMMAND;
  }
  r->ax = rc;
}

// Compares the whole command byte, so it counts CALLs submitted without waiting, whether accepted
// or refused.
int calls_seen() {
  int count = 0;
  for (const auto& n : script.seen) count += n[NCB_COMMAND] == (NABIOS_CALL | NABIOS_NOWAIT);
  return count;
}

// Filled by the host hooks set in SetUp. Those lambdas capture nothing, so their notes have to
// live at namespace scope.
struct Recorded {
  // Backs both `set_lu_address` and `lu_address`, so the client reads back what it last stored; 0
  // means the session has no address.
  uint16_t address = 0;
  std::vector<int> hub;
  std::vector<std::string> node;  // "act 2", "deact 2"
  int inbound = 0;                // PIUs handed to path control
  std::vector<uint16_t> status;   // the request layer's status numbers
};
Recorded rec;
// The tests use just the address of this block, as the identity of session 0. The alignment makes
// the cast to LUIB* valid.
alignas(16) char luib_storage[16];
LUIB* the_luib() { return (LUIB*)luib_storage; }
// MUs have to come from memory with a far address, or the scripted NABIOS could not resolve the
// buffers that requests point at.
void* mu_alloc(size_t bytes) { return eicon_alloc(uint32_t(bytes)); }

class Call : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopConfig c;
    c.virtual_clock = true;
    ASSERT_TRUE(desktop_open(c));
    engine_reset();
    frame_hooks = FRAME_HOOKS{};
    dos_set_vector(0x5A, DOSVECTOR{scripted_nabios, nullptr, "scripted NABIOS"});
    eicon_host = EICON_HOST{};
    eicon_host.luib_of = [](int i) { return i == 0 ? the_luib() : nullptr; };
    eicon_host.dev_of = [](int) -> DEV* { return nullptr; };
    eicon_host.open_count = [](int) { return 1; };
    eicon_host.set_lu_address = [](int, uint16_t a) { rec.address = a; };
    eicon_host.lu_address = [](int) { return rec.address; };
    eicon_host.report_status = [](const char*, int status) { rec.hub.push_back(status); };
    eicon_host.lu_activate = [](uint16_t a) { rec.node.push_back("act " + std::to_string(a)); return 0; };
    eicon_host.lu_deactivate = [](uint16_t a) { rec.node.push_back("deact " + std::to_string(a)); return 0; };
    eicon_status_hook = [](uint16_t code) { rec.status.push_back(code); };
    // The hook takes over the MU and has to free it, otherwise the pool's `in_use` count would
    // stay raised.
    eicon_host.piu_in_put = [](MU* mu) {
      rec.inbound++;
      mu_free(mu);
    };
    fresh();
  }

  // A fresh engine state for one case: pools, the session's settings and the client blocks.
  void fresh(uint8_t lu = 1, uint8_t limit = 0) {
    desktop_script_clear();
    desktop_boxes_clear();
    // The memory goes back before the pool is emptied and both happen before the next MU is taken;
    // a pool kept across the release would hand out MUs in freed memory.
    eicon_mem_release();
    mu_pool = MU_POOL{};
    mu_block_alloc = mu_alloc;
    script = Script{};
    rec = Recorded{};
    session_count = 1;
    shortname[0] = 'A';
    lutbl[0] = 0;
    eicsess[0] = EICSESS{};
    // An all-blank gateway name makes the CALL use the direct call name; a case that wants the
    // indirect form overwrites it after fresh().
    memcpy(eicsess[0].gateway_name, "                ", 16);
    // The literal has 15 characters, so the 16th byte copied is its NUL. The CALL is expected to
    // carry that NUL too.
    memcpy(eicsess[0].pu_name, "PU01           ", 16);
    memcpy(eicsess[0].local_name, "LOCALA          ", 16);
    eicsess[0].adapter = 0xFE;
    eicsess[0].configured_lu = 1;
    eicsess[0].lu_number = lu;
    eicsess[0].lu_limit = limit;
    // Tests of the time-out move `seconds_counter` by 9, one past this limit.
    call_timeout = 8;
    hub_status_available = 1;
    seconds_counter = 100;
    client_reset_all();
  }

  void TearDown() override {
    // With the flag up, a hang-up that fails reports no status. It is a global, so it has to be
    // lowered again for the next test.
    exiting_flag = 1;
    client_disconnect_all();
    exiting_flag = 0;
    eicon_mem_release();
    eicon_status_hook = nullptr;
    mu_block_alloc = [](size_t n) { return calloc(1, n); };
    nabios_install();
    engine_reset();
    desktop_close();
  }

  lan_lscb& block() { return lscb_table[0]; }
  void passes(int count) {
    for (int i = 0; i < count; i++) client_poll();
  }
  // Connect and issue the CALL: probe, no_connection, do_call.
  void call() {
    // A failed ASSERT in a helper leaves the helper alone, not the test that called it; the
    // failure is recorded and the test body runs on.
    ASSERT_EQ(0, client_connect(the_luib()));
    passes(2);
    ASSERT_EQ(lancli_call_wait, block().state_fn);
  }
  // Answers the running CALL in place; the client notices on its next pass. The LU byte is
  // overwritten for failed CALLs as well, so a repeated CALL has to carry its own LU number rather
  // than this answer.
  void complete_call(uint8_t code, uint8_t lsn, uint8_t reason, uint8_t gateway_lu = 0x12) {
    uint8_t* n = script.pending_call;
    ASSERT_NE(nullptr, n);
    if (uint8_t* area = eicon_near(far_in(n, NCB_BUFFER))) area[18] = gateway_lu;
    n[NCB_LSN] = lsn;
    n[NCB_NUM] = reason;
    // The completion code is written last, after the fields it makes valid.
    n[NCB_CMD_CPLT] = code;
    script.pending_call = nullptr;
  }
  // Connected, with its two RECEIVEs posted.
  void connect() {
    call();
    complete_call(0, 5, 0);
    // One pass is enough to reach LSCB_CONNECTED; the second leaves room for the RECEIVEs.
    passes(2);
    ASSERT_EQ(LSCB_CONNECTED, block().state);
    ASSERT_EQ(2u, script.receives.size());
    // Drops what connecting recorded, so a test sees just the activations its own message causes.
    rec.node.clear();
  }
  // Completes the oldest running RECEIVE with `bytes` and `code`.
  void receive(std::vector<uint8_t> bytes, uint8_t code = 0, uint8_t num = 0) {
    ASSERT_FALSE(script.receives.empty());
    uint8_t* n = script.receives.front();
    // Taken off the list before completion, so the list's size stays the number of RECEIVEs still
    // running.
    script.receives.erase(script.receives.begin());
    uint8_t* buffer = eicon_near(far_in(n, NCB_BUFFER));
    if (buffer && !bytes.empty()) memcpy(buffer, bytes.data(), bytes.size());
    // The length is stored low byte first: a message of 10 bytes gives 0x0A, 0x00.
    n[NCB_LENGTH] = uint8_t(bytes.size());
    n[NCB_LENGTH + 1] = uint8_t(bytes.size() >> 8);
    n[NCB_NUM] = num;
    n[NCB_CMD_CPLT] = code;
  }
  std::vector<std::string> boxes() {
    std::vector<std::string> v;
    for (const MessageBoxRecord& b : desktop_boxes()) v.push_back(b.text);
    return v;
  }
};

TEST_F(Call, TheCallAsNabiosReadsItInBothCallNameForms) {
  const struct {
    const char* gateway;
    uint8_t kind;  // 0 display, 1 printer
    bool indirect;
  } cases[] = {
      {"                ", 0, false},
      {"GW1             ", 1, true},
  };
  for (const auto& c : cases) {
    fresh(3);
    // Case settings come after fresh(), which would reset them to a blank gateway and a display.
    memcpy(eicsess[0].gateway_name, c.gateway, 16);
    lutbl[0] = c.kind;
    call();
    ASSERT_EQ(1, calls_seen()) << c.gateway;
    const auto& n = script.seen.back();
    EXPECT_EQ(0x90, n[NCB_COMMAND]);
    EXPECT_EQ(0, memcmp(n.data() + NCB_NAME, "LOCALA          ", 16));
    EXPECT_EQ(20, n[NCB_LENGTH] | n[NCB_LENGTH + 1] << 8);
    EXPECT_EQ(0xFE, n[NCB_LANA]);
    if (c.indirect) {
      EXPECT_EQ(std::string(c.gateway, 16), script.gateway_pointed.back());
      EXPECT_EQ("SNA             ", script.sna_pointed.back());
    } else {
      EXPECT_EQ(0, memcmp(n.data() + NCB_CALLNAME, "SNA             ", 16));
    }
    const auto& area = script.lu_request.back();
    EXPECT_EQ(0x13, area[0]);
    EXPECT_EQ(0x01, area[1]);
    EXPECT_EQ(0, memcmp(area.data() + 2, "PU01           \0", 16));
    EXPECT_EQ(3, area[18]);
    EXPECT_EQ(c.kind ? 2 : 1, area[19]) << "session type";
    // The gateway answers 0x21 although LU 3 was asked for. The answer goes to `gateway_lu`, while
    // the session's local address is 2, independent of both numbers.
    complete_call(0, 5, 0, 0x21);
    passes(1);
    EXPECT_EQ(LSCB_CONNECTED, block().state);
    EXPECT_EQ(0x21, gateway_lu[0]) << "byte 18 of the answered lu_request";
    EXPECT_EQ(2, rec.address);
  }
}

// Every way a CALL can fail: the message shown, the LU the next CALL asks for, and whether the
// session calls again by itself.
TEST_F(Call, FailedCallsTheirMessagesAndWhetherTheSessionCallsAgain) {
  // Reason 2 moves the search to the next LU while a limit allows it: with limit 3, LU 1 goes on
  // to 2, but LU 3 stops with a message and returns to 1. Reason 3 moves on regardless of limit or
  // code: LU 4 goes to 5 with limit 2.
  const struct {
    const char* what;
    uint8_t code, reason, lu, limit;
    const char* box;  // as shown (a '!' text asks Retry/Cancel), nullptr for none
    int answer;
    uint8_t lu_after;
    bool calls_again;
  } cases[] = {
      {"in use below the limit", 0x16, 2, 1, 3, nullptr, 0, 2, true},
      {"in use at the limit", 0x16, 2, 3, 3, "LU in use, sess A", IDOK, 1, false},
      {"in use without a limit", 0x16, 2, 1, 0, "LU in use, sess A", IDOK, 1, false},
      {"none of this type", 0x16, 3, 1, 0, nullptr, 0, 2, true},
      {"none of this type, whatever the code", 0x05, 3, 4, 2, nullptr, 0, 5, true},
      {"out of range", 0x16, 0, 1, 0, "LU out of range, sess A", IDOK, 1, false},
      {"too many", 0x16, 1, 1, 0, "Too many LUs, sess A", IDOK, 1, false},
      {"no resources", 0x16, 6, 1, 0, "No LU resources available, sess A", IDOK, 1, false},
      {"another reason", 0x16, 9, 1, 0, "LU not available:9, sess A", IDOK, 1, false},
      {"time-out", 0x05, 0, 1, 0, "Gateway not found, sess A", IDOK, 1, false},
      {"name not found", 0x15, 0, 1, 0, "Gateway not found, sess A", IDOK, 1, false},
      {"cancelled", 0x0B, 0, 1, 0, "Gateway not found, sess A", IDOK, 1, false},
      {"table full", 0x11, 0, 1, 0, "Session table full, sess A", IDOK, 1, false},
      {"bad port", 0x23, 0, 1, 0, "Bad Port ID, sess A", IDOK, 1, false},
      {"PU name, Retry", 0x17, 0, 1, 0,
       " PU Name: PU01            not found, sess A  To go OFFLINE, Select Cancel.", IDRETRY, 1, true},
      {"PU name, Cancel", 0x17, 0, 1, 0,
       " PU Name: PU01            not found, sess A  To go OFFLINE, Select Cancel.", IDCANCEL, 1, false},
      {"no card sessions, Retry", 0x09, 0, 1, 0,
       " No EiconCard sessions, sess A  To go OFFLINE, Select Cancel.", IDRETRY, 1, true},
      {"other code, Retry", 0x42, 0, 1, 0, "  NABIOS error: b42 session A  To go OFFLINE, Select Cancel.", IDRETRY,
       1, true},
      {"session ended abnormally", 0x18, 0, 1, 0,
       "  NABIOS error: b18 session A  To go OFFLINE, Select Cancel.", IDCANCEL, 1, false},
  };
  for (const auto& c : cases) {
    fresh(c.lu, c.limit);
    if (c.box) desktop_script_box("*", c.answer);
    call();
    complete_call(c.code, 0, c.reason);
    // More passes than one retry needs. The second CALL is never completed, so a session that
    // calls again stays at two CALLs however many passes follow.
    passes(6);
    if (c.box) {
      EXPECT_EQ(std::vector<std::string>{c.box}, boxes()) << c.what;
    } else {
      EXPECT_TRUE(boxes().empty()) << c.what;
    }
    EXPECT_EQ(c.calls_again ? 2 : 1, calls_seen()) << c.what;
    EXPECT_EQ(c.lu_after, eicsess[0].lu_number) << c.what;
    if (c.calls_again) {
      EXPECT_EQ(c.lu_after, script.lu_request.back()[18]) << c.what;
      EXPECT_EQ(lancli_call_wait, block().state_fn) << c.what;
    } else {
      EXPECT_EQ(LSCB_IDLE, block().state) << c.what << ": not left calling";
    }
    EXPECT_EQ(0, block().reconnect_wanted) << c.what;
  }
}

TEST_F(Call, CallAnsweredWithoutASessionNumberIsHungUpAndReported) {
  desktop_script_box("*", IDCANCEL);
  call();
  // Drops the reports made while calling, so front() below is the first one after the answer.
  rec.hub.clear();
  // The CALL succeeds by its code but brings session number 0, which the client has to treat as a
  // failure.
  complete_call(0, 0, 0);
  passes(3);
  EXPECT_EQ(std::vector<std::string>{"  NABIOS error: 0 session A  To go OFFLINE, Select Cancel."}, boxes());
  ASSERT_GE(script.seen.size(), 1u);
  bool hung_up = false;
  // The hang-up is sent even though the session number is 0.
  for (const auto& n : script.seen) hung_up |= n[NCB_COMMAND] == NABIOS_HANGUP && n[NCB_LSN] == 0;
  EXPECT_TRUE(hung_up);
  ASSERT_FALSE(rec.hub.empty());
  EXPECT_EQ(HUB_PENDING_ACTIVE, rec.hub.front());
  EXPECT_EQ(LSCB_IDLE, block().state);
  // A full count of free requests shows that neither the CALL nor the hang-up kept its block.
  EXPECT_EQ(NCB_PER_SESSION, ncb_free_count());
}

TEST_F(Call, BusyCallIsTriedAgainOnTheNextPassWithoutAMessage) {
  script.call_rc = NABIOS_RC_BUSY;
  ASSERT_EQ(0, client_connect(the_luib()));
  passes(2);
  // The tries are all spent within one pass; the state then stays at `do_call` for the next.
  EXPECT_EQ(EICON_BUSY_TRIES, calls_seen());
  EXPECT_EQ(do_call, block().state_fn);
  EXPECT_EQ(NCB_PER_SESSION, ncb_free_count());
  // Between passes a refused CALL holds no MU and no request block, so waiting out a busy NABIOS
  // can't drain the pools.
  EXPECT_EQ(0, mu_pool.in_use);
  script.call_rc = 0;
  passes(1);
  EXPECT_EQ(EICON_BUSY_TRIES + 1, calls_seen());
  EXPECT_EQ(lancli_call_wait, block().state_fn);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Call, FailedCancelOfATimedOutCallRestartsTheTimeOut) {
  call();
  script.cancel_rc = 0x26;
  // From 100 to 109, past the limit of 8. The cast keeps the sum in the counter's 16 bits.
  seconds_counter = uint16_t(seconds_counter + 9);
  passes(1);
  // This reference points into `script.seen` and is good until another request is recorded, which
  // may move the vector's contents.
  const auto& cancel = script.seen.back();
  EXPECT_EQ(NABIOS_CANCEL, cancel[NCB_COMMAND]);
  EXPECT_EQ(script.pending_call, eicon_near(far_in(cancel.data(), NCB_BUFFER))) << "the CALL's own address";
  EXPECT_EQ(0, memcmp(cancel.data() + NCB_CALLNAME, "SNA             ", 16));
  EXPECT_EQ(0, memcmp(cancel.data() + NCB_NAME, "LOCALA          ", 16));
  EXPECT_EQ(block().adapter, cancel[NCB_LANA]);
  // The time-out now runs from 109, so the next pass at the same second must stay quiet.
  EXPECT_EQ(seconds_counter, block().call_time);
  EXPECT_EQ(lancli_call_wait, block().state_fn);
  EXPECT_EQ(NCB_PER_SESSION - 1, ncb_free_count()) << "only the CALL is out";
  size_t requests = script.seen.size();
  passes(1);
  EXPECT_EQ(requests, script.seen.size()) << "no CANCEL before the time-out runs out again";
  // A CALL completed before its time-out is looked at gets no CANCEL.
  complete_call(0, 5, 0);
  // From 109 to 118, which would be due for a CANCEL if the CALL were still running. The
  // completion has to be checked before the clock.
  seconds_counter = uint16_t(seconds_counter + 9);
  passes(1);
  EXPECT_EQ(requests, script.seen.size()) << "no CANCEL for a CALL no longer running";
  EXPECT_EQ(LSCB_CONNECTED, block().state);
}

TEST_F(Call, OpeningASessionAgainKeepsItsNabiosSession) {
  call();
  complete_call(0, 5, 0);
  passes(1);
  ASSERT_EQ(LSCB_CONNECTED, block().state);
  EXPECT_EQ(0, client_connect(the_luib()));  // a second logical terminal opens the session
  passes(3);
  EXPECT_EQ(LSCB_CONNECTED, block().state);
  EXPECT_EQ(5, block().lsn);
  EXPECT_EQ(1, calls_seen());
  // Opened again while it hangs up: it calls again once the hang-up is over.
  client_disconnect(the_luib());
  // No pass has run since the disconnect, so the hang-up is still under way. The open must be
  // remembered and the new CALL made afterwards, instead of the old session being kept.
  EXPECT_EQ(0, client_connect(the_luib()));
  passes(3);
  EXPECT_EQ(2, calls_seen());
  EXPECT_EQ(lancli_call_wait, block().state_fn);
}

TEST_F(Call, WithoutTheHubsStatusExportNothingIsReported) {
  hub_status_available = 0;
  call();
  complete_call(0, 5, 0);
  passes(1);
  EXPECT_EQ(LSCB_CONNECTED, block().state);
  client_disconnect(the_luib());
  passes(1);
  EXPECT_EQ(LSCB_IDLE, block().state);
  EXPECT_TRUE(rec.hub.empty());
}

TEST_F(Call, OutboundPiuOfADisconnectedSessionIsFreedQuietly) {
  call();
  complete_call(0, 5, 0);
  passes(1);
  client_disconnect(the_luib());
  passes(1);
  ASSERT_EQ(0, rec.address);
  // Read before mu_get(), so equal counts at the end prove the MU came back to the pool.
  uint16_t in_use = mu_pool.in_use;
  MU* mu = mu_get();
  const uint8_t piu[] = {0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x83, 0x00, 0x00};  // OAF 0: no address left
  memcpy(mu_piu(mu), piu, sizeof piu);
  mu->length = sizeof piu;
  // Hands the MU over; it must not be touched after this, since it has been freed here.
  eicon_dlput(mu);
  EXPECT_EQ(in_use, mu_pool.in_use);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(Call, ControlMessagesOfTheGateway) {
  const struct {
    // `daf` is the LU as the gateway numbers it: 0x12, the answer to the CALL, is translated to
    // local address 2 for the node.
    uint8_t daf, code;
    std::vector<std::string> node;
  } cases[] = {
      {0x12, 0x0D, {"deact 2", "act 2"}},  // ACTLU: the LU is started afresh
      {0x12, 0x0E, {"deact 2"}},           // DACTLU
      {0x00, 0x0E, {"deact 0"}},           // no LU named: address 0, not the session's
      {0x12, 0x11, {}},                    // ACTPU, DACTPU: the status line only
      {0x12, 0x12, {}},
      {0x12, 0x77, {}},                    // unknown: traced
  };
  for (const auto& c : cases) {
    fresh();
    connect();
    int in_use = mu_pool.in_use;
    // Byte 2 is the destination address. Byte 9, the first after the six-byte transmission header
    // and three-byte request header, is the code that selects the action.
    receive({0x2C, 0x00, c.daf, 0x12, 0x00, 0x01, 0x6B, 0x80, 0x00, c.code}, 0, 0x80);
    passes(1);
    EXPECT_EQ(c.node, rec.node) << int(c.code);
    EXPECT_EQ(0, rec.inbound) << "a control message never reaches path control";
    EXPECT_EQ(in_use, mu_pool.in_use) << "its MU freed, one taken for the next RECEIVE";
    EXPECT_EQ(LSCB_CONNECTED, block().state);
  }
}

TEST_F(Call, FailedOrEmptyReceives) {
  const struct {
    const char* what;
    uint8_t code;
    size_t length;
    uint8_t receive_errors;  // -er
    const char* box;
  } cases[] = {
      {"session closed", NABIOS_RC_CLOSED, 0, 0,
       " Gateway terminated session A  To go OFFLINE, Select Cancel."},
      {"session closed, -er", NABIOS_RC_CLOSED, 0, 1, nullptr},
      {"other code, -er", 0x3C, 0, 1, nullptr},
      {"empty message", 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    fresh();
    // fresh() does not touch this flag, so each case sets it, and it is cleared after the loop for
    // later tests.
    receive_error_flag = c.receive_errors;
    desktop_script_box("*", IDCANCEL);
    connect();
    int in_use = mu_pool.in_use;
    receive(std::vector<uint8_t>(c.length), c.code);
    passes(1);
    if (c.box) {
      EXPECT_EQ(std::vector<std::string>{c.box}, boxes()) << c.what;
      passes(1);
      EXPECT_EQ(LSCB_IDLE, block().state) << c.what;
    } else {
      EXPECT_TRUE(boxes().empty()) << c.what;
      EXPECT_EQ(LSCB_CONNECTED, block().state) << c.what;
      // The replacement is not taken in the same pass, so the count is one lower until the next
      // pass restores it and two RECEIVEs run again.
      EXPECT_EQ(in_use - 1, mu_pool.in_use) << c.what << ": the receive's MU is freed";
      passes(1);
      EXPECT_EQ(2u, script.receives.size()) << c.what << ": a new RECEIVE posted on the next pass";
      EXPECT_EQ(in_use, mu_pool.in_use) << c.what;
    }
    EXPECT_EQ(0, rec.inbound) << c.what;
  }
  receive_error_flag = 0;
}

TEST_F(Call, HangUpAnswersThatAreNoError) {
  const struct {
    uint8_t rc;
    bool exiting;
    std::vector<uint16_t> status;
  } cases[] = {
      {0, false, {}},
      {NABIOS_RC_BAD_LSN, false, {}},
      {NABIOS_RC_CLOSED, false, {}},
      {NABIOS_RC_ABEND, false, {}},
      {0x3F, false, {0x0A00}},
      {0x3F, true, {}},  // the engine going away says nothing
  };
  for (const auto& c : cases) {
    fresh();
    connect();
    script.hangup_rc = c.rc;
    // Status numbers from connecting are dropped, leaving those of the hang-up.
    rec.status.clear();
    // Set before the disconnect and kept up through the pass, so it covers the hang-up wherever in
    // the two its answer is handled.
    exiting_flag = c.exiting;
    client_disconnect(the_luib());
    passes(1);
    exiting_flag = 0;
    EXPECT_EQ(c.status, rec.status) << int(c.rc);
    // The session number is given up whatever the hang-up answered, 0x3F included, so a failed
    // hang-up can't leave the block tied to an old session.
    EXPECT_EQ(0, block().lsn) << int(c.rc);
    EXPECT_EQ(NCB_PER_SESSION, ncb_free_count()) << int(c.rc) << ": no request posted on a session gone";
    EXPECT_EQ(LSCB_IDLE, block().state) << int(c.rc);
  }
}

}  // namespace
