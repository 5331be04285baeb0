// The operator's keys checked against s3270 as an outside terminal: the same recorded host
// screens are written to a display session and, through a small TN3270 host on 127.0.0.1,
// to s3270; the same keys go to both; the screens, cursors and Read Modified bytes must
// agree except where the table below names a difference.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/term3270/tests/fixture.h"

namespace {

const char* s3270_path = "/usr/bin/s3270";

void bind_for_model(Session& s, int model) {
  static const int rows[6] = {24, 24, 24, 32, 43, 27};
  static const int cols[6] = {80, 80, 80, 80, 80, 132};
  uint8_t bind[26] = {};
  bind[0] = 0x31;
  bind[14] = 2;
  bind[20] = 24;
  bind[21] = 80;
  bind[22] = (uint8_t)rows[model];
  bind[23] = (uint8_t)cols[model];
  bind[24] = 0x7F;
  bind_screen_size(&s.dev, bind, sizeof bind);
}

// Waits for a descriptor to become readable; false after `ms` without data.
bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// The host side of one TN3270 connection: negotiation, the screen, and the inbound records.
struct Host {
  int listener = -1, conn = -1;
  int port = 0;
  std::vector<uint8_t> in;  // bytes from the terminal not yet parsed
  std::vector<std::vector<uint8_t>> records;  // inbound 3270 records, IACs undone

  bool listen_local() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (sockaddr*)&a, sizeof a) != 0 || listen(listener, 1) != 0) return false;
    socklen_t n = sizeof a;
    getsockname(listener, (sockaddr*)&a, &n);
    port = ntohs(a.sin_port);
    return true;
  }
  bool accept_one(int ms) {
    if (!readable(listener, ms)) return false;
    conn = accept(listener, nullptr, nullptr);
    return conn >= 0;
  }
  void send(const std::vector<uint8_t>& b) {
    size_t at = 0;
    while (at < b.size()) {
      ssize_t n = write(conn, b.data() + at, b.size() - at);
      if (n <= 0) return;
      at += (size_t)n;
    }
  }
  bool pull(int ms) {
    if (!readable(conn, ms)) return false;
    uint8_t buf[4096];
    ssize_t n = read(conn, buf, sizeof buf);
    if (n <= 0) return false;
    in.insert(in.end(), buf, buf + n);
    return true;
  }
  // Telnet: terminal type, binary and end of record both ways.
  bool negotiate() {
    send({0xFF, 0xFD, 0x18});
    bool ttype = false;
    int seen = 0;  // WILL EOR, DO EOR, WILL BINARY, DO BINARY
    bool asked = false;
    for (int round = 0; round < 50 && !(ttype && seen == 15); ++round) {
      if (!pull(200)) return false;
      size_t i = 0;
      while (i + 2 < in.size() || (i + 1 < in.size() && in[i] != 0xFF)) {
        if (in[i] != 0xFF) { ++i; continue; }
        uint8_t verb = in[i + 1], opt = in[i + 2];
        if (verb == 0xFA) {
          size_t end = i + 2;
          while (end + 1 < in.size() && !(in[end] == 0xFF && in[end + 1] == 0xF0)) ++end;
          if (end + 1 >= in.size()) break;
          if (opt == 0x18) ttype = true;
          i = end + 2;
          continue;
        }
        if (verb == 0xFB && opt == 0x18 && !asked) {
          asked = true;
          send({0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0, 0xFF, 0xFD, 0x19, 0xFF, 0xFB, 0x19, 0xFF, 0xFD,
                0x00, 0xFF, 0xFB, 0x00});
        } else if (verb == 0xFB && opt == 0x19) seen |= 1;
        else if (verb == 0xFD && opt == 0x19) seen |= 2;
        else if (verb == 0xFB && opt == 0x00) seen |= 4;
        else if (verb == 0xFD && opt == 0x00) seen |= 8;
        else if (verb == 0xFD) send({0xFF, 0xFC, opt});
        else if (verb == 0xFB) send({0xFF, 0xFE, opt});
        i += 3;
      }
      in.erase(in.begin(), in.begin() + (long)i);
    }
    return ttype && seen == 15;
  }
  void write_record(const std::vector<uint8_t>& r) {
    std::vector<uint8_t> out;
    for (uint8_t b : r) {
      out.push_back(b);
      if (b == 0xFF) out.push_back(0xFF);
    }
    out.push_back(0xFF);
    out.push_back(0xEF);
    send(out);
  }
  // Collects whole inbound records until one has come or `ms` passed.
  bool next_record(int ms) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> rec;
      for (size_t i = 0; i + 1 < in.size(); ++i) {
        if (in[i] == 0xFF && in[i + 1] == 0xEF) {
          for (size_t j = 0; j < i; ++j) {
            rec.push_back(in[j]);
            if (in[j] == 0xFF) ++j;
          }
          in.erase(in.begin(), in.begin() + (long)i + 2);
          records.push_back(rec);
          return true;
        }
      }
      if (!pull(ms / 20 + 1)) continue;
    }
    return false;
  }
  ~Host() {
    if (conn >= 0) close(conn);
    if (listener >= 0) close(listener);
  }
};

// s3270 run with its script interface on a pair of pipes.
struct Oracle {
  pid_t pid = -1;
  int to = -1, from = -1;
  std::string pending;

  bool start(int model) {
    int a[2], b[2];
    if (pipe(a) != 0 || pipe(b) != 0) return false;
    std::string m = "3279-" + std::to_string(model) + "-E";
    pid = fork();
    if (pid == 0) {
      dup2(a[0], 0);
      dup2(b[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(a[1]);
      close(b[0]);
      execl(s3270_path, "s3270", "-model", m.c_str(), "-utf8", (char*)nullptr);
      _exit(127);
    }
    close(a[0]);
    close(b[1]);
    to = a[1];
    from = b[0];
    return pid > 0;
  }
  // Runs one action; the data lines come back without their prefix. False on error or
  // when no answer comes within the time.
  bool run(const std::string& action, std::vector<std::string>* data = nullptr,
           std::string* status = nullptr) {
    std::string line = action + "\n";
    if (write(to, line.data(), line.size()) != (ssize_t)line.size()) return false;
    return answer(data, status);
  }
  bool answer(std::vector<std::string>* data = nullptr, std::string* status = nullptr) {
    std::vector<std::string> lines;
    for (int round = 0; round < 100; ++round) {
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (l == "ok" || l == "error") {
          if (data) {
            data->clear();
            for (auto& x : lines)
              if (x.rfind("data: ", 0) == 0) data->push_back(x.substr(6));
          }
          if (status && !lines.empty()) *status = lines.back();
          return l == "ok";
        }
        lines.push_back(l);
      }
      if (!readable(from, 50)) continue;
      char buf[8192];
      ssize_t n = read(from, buf, sizeof buf);
      if (n <= 0) return false;
      pending.append(buf, (size_t)n);
    }
    return false;
  }
  ~Oracle() {
    if (to >= 0) {
      ssize_t ignored = write(to, "Quit\n", 5);
      (void)ignored;
      close(to);
    }
    if (from >= 0) close(from);
    if (pid > 0) {
      for (int i = 0; i < 40; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(25000);
      }
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// One key for both terminals: our key code or typed text, and s3270's action.
struct Key {
  uint16_t code;  // 0: type `text`
  const char* text;
  const char* action;
};

#define K(name, act) Key{name, nullptr, act}
#define T(str) Key{0, str, "String(\"" str "\")"}

// Where this terminal is meant to answer otherwise than s3270.
enum Difference {
  SAME,
  // A letter typed into a numeric field is an operator error here: the field keeps its
  // contents, the keyboard locks and the AID that follows is refused, so nothing is sent.
  // s3270 takes the letters and sends them.
  NUMERIC_LOCK,
  // After a field is filled and the next attribute skips, the cursor here stands on the first
  // position of the next unprotected field, where both terminals put the next character;
  // s3270 reports another cursor address (screen text, data and AID still agree).
  AUTOSKIP_CURSOR,
};

struct Case {
  const char* screen;
  std::vector<Key> keys;
  Key aid;  // pressed last; its inbound record is compared
  Difference difference = SAME;
};

// The screen as text rows (field attributes and non-display fields blank) and the cursor.
struct View {
  std::vector<std::string> rows;
  int cursor_row = -1, cursor_col = -1;
};

View our_view(const Session& s) {
  View v;
  int cols = geo_get(s.dev.geom, GEO_COLUMNS);
  unsigned size = ps_size(&s.dev);
  std::string row;
  uint8_t fa = 0;
  bool any_fa = false;
  for (unsigned p = 0; p < size; ++p)
    if (bc_is_fa(s.dev.ps[p])) any_fa = true;
  if (any_fa) {
    // The attribute in force at position 0 is the last one on the screen.
    for (unsigned p = size; p-- > 0;)
      if (bc_is_fa(s.dev.ps[p])) {
        fa = s.dev.ps[p];
        break;
      }
  }
  for (unsigned p = 0; p < size; ++p) {
    uint8_t b = s.dev.ps[p];
    char c;
    if (bc_is_fa(b)) {
      fa = b;
      c = ' ';
    } else if (any_fa && (fa & 0x0C) == 0x0C) {
      c = ' ';
    } else {
      uint8_t a = xlt_bc_to_ascii[b];
      c = a ? (char)a : ' ';
    }
    row += c;
    if ((int)row.size() == cols) {
      v.rows.push_back(row);
      row.clear();
    }
  }
  v.cursor_row = (int)(ps_cursor(&s.dev) / (unsigned)cols);
  v.cursor_col = (int)(ps_cursor(&s.dev) % (unsigned)cols);
  return v;
}

std::string hexs(const std::vector<uint8_t>& b) {
  std::string s;
  char x[4];
  for (uint8_t c : b) {
    std::snprintf(x, sizeof x, "%02X ", c);
    s += x;
  }
  return s;
}

const std::vector<Case> cases = {
    {"s3270-wrap_field", {T("abc"), K(KEY_TAB, "Tab"), T("xy"), K(KEY_BACKTAB, "BackTab")},
     K(KEY_ENTER, "Enter")},
    {"s3270-sruvm",
     {K(KEY_HOME, "Home"), T("user"), K(KEY_NEWLINE, "Newline"), T("pw12"), K(KEY_HOME, "Home"),
      K(KEY_DELETE, "Delete"), K(KEY_TAB, "Tab"), K(KEY_ERASE_EOF, "EraseEOF")},
     K(KEY_ENTER, "Enter")},
    {"s3270-sruvm", {T("abc"), K(KEY_TAB, "Tab"), T("de")}, K(KEY_PF1 + 2, "PF(3)")},
    {"s3270-sruvm", {T("abc")}, K(KEY_PA1, "PA(1)")},
    {"s3270-numeric", {T("123"), K(KEY_DUP, "Dup")}, K(KEY_ENTER, "Enter")},
    {"s3270-numeric", {T("9")}, K(KEY_CLEAR, "Clear")},
    {"s3270-numeric", {T("ab")}, K(KEY_ENTER, "Enter"), NUMERIC_LOCK},
    {"s3270-wrap",
     {K(KEY_HOME, "Home"), K(KEY_ERASE_EOF, "EraseEOF"),
      T("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
     K(KEY_ENTER, "Enter"), AUTOSKIP_CURSOR},
    {"s3270-wrap",
     {K(KEY_HOME, "Home"), T("hello"), K(KEY_TAB, "Tab"), T("q"), K(KEY_FIELD_MARK, "FieldMark"),
      K(KEY_TAB, "Tab"), T("zz"), K(KEY_ERASE_INPUT, "EraseInput"), T("k")},
     K(KEY_ENTER, "Enter")},
    {"s3270-wrap",
     {K(KEY_HOME, "Home"), T("abcd"), K(KEY_BACKTAB, "BackTab"), K(KEY_DELETE, "Delete"),
      K(KEY_NEWLINE, "Newline"), T("x"), K(KEY_DUP, "Dup"), T("y")},
     K(KEY_PF1 + 23, "PF(24)")},
};

TEST(KeysOracle, SameScreensAndReadModifiedAsS3270) {
  if (access(s3270_path, X_OK) != 0) GTEST_SKIP() << "s3270 is not installed";
  SKIP_WITHOUT_CORPUS();
  signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    Recording rec;
    ASSERT_TRUE(load_recording(c.screen, &rec));

    Host host;
    ASSERT_TRUE(host.listen_local());
    Oracle oracle;
    ASSERT_TRUE(oracle.start(rec.model));
    // Connect returns once the connection is up; the negotiation runs alongside it.
    std::string connect = "Connect(127.0.0.1:" + std::to_string(host.port) + ")";
    ssize_t w = write(oracle.to, (connect + "\n").data(), connect.size() + 1);
    ASSERT_EQ(w, (ssize_t)connect.size() + 1);
    ASSERT_TRUE(host.accept_one(3000));
    ASSERT_TRUE(host.negotiate());
    for (const auto& r : rec.records) host.write_record(r);
    ASSERT_TRUE(oracle.answer());
    ASSERT_TRUE(oracle.run("Wait(3,Unlock)"));

    Session s;
    bind_for_model(s, rec.model);
    s.owner = T3_OWNER_LULU;
    for (const auto& r : rec.records) s.chain(r);

    // The keyboard unlocks at the first record that restores it; later records may still be
    // on their way. Wait (bounded) until s3270 shows the screen the records leave behind.
    {
      View start = our_view(s);
      for (int tries = 0; tries < 5; ++tries) {
        std::vector<std::string> rows;
        std::string status;
        ASSERT_TRUE(oracle.run("Ascii()", &rows, &status));
        if (rows == start.rows) break;
        oracle.run("Wait(1,Output)");
      }
    }

    for (const auto& k : c.keys) {
      SCOPED_TRACE(k.action);
      if (k.code) s.key(k.code);
      else s.type(k.text);
      ASSERT_TRUE(oracle.run(k.action));
      std::vector<std::string> rows;
      std::string status;
      ASSERT_TRUE(oracle.run("Ascii()", &rows, &status));
      View ours = our_view(s);
      int row = -1, col = -1;
      // The status line's ninth and tenth fields are the cursor row and column.
      std::sscanf(status.c_str(), "%*s %*s %*s %*s %*s %*s %*s %*s %d %d", &row, &col);
      ASSERT_EQ(ours.rows.size(), rows.size());
      if (c.difference == NUMERIC_LOCK && k.text) {
        EXPECT_EQ(s.dev.kbd_unlocked, 0);
        EXPECT_NE(ours.rows, rows);
        continue;
      }
      if (c.difference != AUTOSKIP_CURSOR) {
        EXPECT_EQ(ours.cursor_row, row);
        EXPECT_EQ(ours.cursor_col, col);
      }
      for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours.rows[i], rows[i]) << "row " << i;
    }
    s.sent.clear();
    s.key(c.aid.code);
    // s3270 answers an AID once the host unlocks the keyboard again.
    std::string aid = std::string(c.aid.action) + "\n";
    ASSERT_EQ(write(oracle.to, aid.data(), aid.size()), (ssize_t)aid.size());
    // Query replies the screen asked for come first; the AID's record is the one after.
    for (int i = 0; i < 4 && (host.records.empty() || host.records.back()[0] == 0x88); ++i)
      ASSERT_TRUE(host.next_record(2000));
    ASSERT_FALSE(host.records.empty());
    host.write_record({0xF1, 0xC2});
    ASSERT_TRUE(oracle.answer());
    std::vector<uint8_t> ours = s.reply(), theirs = host.records.back();
    if (c.difference == NUMERIC_LOCK) {
      EXPECT_TRUE(ours.empty());
      EXPECT_EQ(hexs(theirs), hexs(hex("7D C1 D2 11 C1 50 81 82")));
      continue;
    }
    if (c.difference == AUTOSKIP_CURSOR && ours.size() >= 3 && theirs.size() >= 3) {
      // Only the cursor address (bytes 1 and 2) may differ.
      ours.erase(ours.begin() + 1, ours.begin() + 3);
      theirs.erase(theirs.begin() + 1, theirs.begin() + 3);
    }
    EXPECT_EQ(hexs(ours), hexs(theirs));
  }
}

}  // namespace
