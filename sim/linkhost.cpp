// The host side of the link transfer method: the command prompt and the host transfer program.
// See linkhost.h. Everything here is in the host's terms: EBCDIC on the wire, records of host
// codes, data sets as files.
#include "sim/linkhost.h"

#include "sim/stream3270.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace sim {

namespace {

using Bytes = LinkHost::Bytes;


// 3270 orders, AIDs and attribute bytes the host uses.
constexpr uint8_t kSba = 0x11, kSf = 0x1D, kIc = 0x13, kSa = 0x28;
constexpr uint8_t kEraseWrite = 0xF5, kEraseWriteAlternate = 0x7E, kWcc = 0xC3;  // reset, unlock, reset MDT
constexpr uint8_t kUnprotected = 0x40, kProtected = 0x60;
constexpr uint8_t kAidEnter = 0x7D;
// The sequence cell's two marks (in the terminal they are the buffer codes 0x35 and 0x2E).
constexpr uint8_t kSeqReady = 0x4E, kSeqError = 0x6C;

// The records' special symbols (special character k stands for -k).
constexpr int kEor = -6, kEof = -4, kRequest = -2, kEndMarker = -5;
// 300 is a multiple of 3, so a full record codes into exactly 400 alphabet characters and no group
// is cut short inside the data.
constexpr size_t kBinaryRecord = 300;

// Positions of the prompt screens.
constexpr int kTsoInput = 161;

void sba(Bytes& o, int at) {
    o.push_back(kSba);
    put_buffer_address(o, at);
}

// Puts plain EBCDIC on the wire, with no use of the learned table. Transfer data and replies go
// through put_text instead.
void put_ascii(Bytes& o, const std::string& text) {
    for (char c : text) o.push_back(ebcdic_of_latin1(uint8_t(c)));
}

// Returns the first match, so with duplicate cells the lowest index wins. The index itself is the
// value callers want: a digit, a repeat count or an escape level.
int index_of(const int* set, int n, int cell) {
    for (int i = 0; i < n; i++)
        if (set[i] == cell) return i;
    return -1;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    std::string one;
    while (in >> one) w.push_back(one);
    return w;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// One qualifier, member name or CMS name word: 1 to 8 characters of the given set, the first
// not a digit for data set qualifiers and members.
bool host_word(const std::string& w, const char* extra, bool letter_first) {
    if (w.empty() || w.size() > 8) return false;
    if (letter_first && std::isdigit(uint8_t(w[0]))) return false;
    for (char c : w) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr(extra, c);
        // strchr also finds the terminating null of `extra`, so a null character would pass the
        // test above and has to be refused here. Lowercase fails too; callers must pass names in
        // upper case.
        if (!ok || c == 0) return false;
    }
    return true;
}

// The number goes into the reply as text. An unknown format is not refused: its -1 is sent as
// "-1".
int recfm_code(const std::string& f) {
    if (f == "F") return 0;
    if (f == "FB") return 1;
    if (f == "V") return 2;
    if (f == "VB") return 3;
    return -1;
}

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_file(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace


// Builds the path from words that have passed host_word, which lets no slash or dot through. CMS
// "PROFILE EXEC" gives dir/PROFILE.EXEC.A1, and TSO "USER.LIB(MEM)" gives dir/USER.LIB/MEM.
std::string link_host_path(bool cms, const std::string& dir, const std::string& name) {
    if (cms) {
        std::vector<std::string> w = words_of(name);
        if (w.size() < 2 || w.size() > 3) return "";
        // A file id without a mode gets A1, so "FN FT" and "FN FT A1" name the same file.
        if (w.size() == 2) w.push_back("A1");
        const char* extra = "$#@+-:_";
        if (!host_word(w[0], extra, false) || !host_word(w[1], extra, false)) return "";
        const std::string& fm = w[2];
        if (fm.size() > 2 || !std::isupper(uint8_t(fm[0])) || (fm.size() == 2 && !std::isdigit(uint8_t(fm[1]))))
            return "";
        return dir + "/" + w[0] + "." + w[1] + "." + fm;
    }
    std::string dsn = name, member;
    if (size_t open = dsn.find('('); open != std::string::npos) {
        if (dsn.back() != ')') return "";
        // For "A.B(M)" the parenthesis is at 3 and the size is 6, so one character is taken from
        // position 4. "A()" gives an empty member, which host_word refuses.
        member = dsn.substr(open + 1, dsn.size() - open - 2);
        dsn.erase(open);
        if (!host_word(member, "$#@", true)) return "";
    }
    if (dsn.empty() || dsn.size() > 44) return "";
    size_t at = 0;
    while (true) {
        size_t dot = dsn.find('.', at);
        std::string q = dsn.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // A leading, trailing or doubled dot yields an empty qualifier and fails here, so ".." can
        // never become part of the path.
        if (!host_word(q, "$#@-", true)) return "";
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return dir + "/" + dsn + (member.empty() ? "" : "/" + member);
}

LinkHost::LinkHost(bool cms, int cells, std::string dir, std::string prefix, Log log)
    : cms_(cms), cells_(cells), proto_(cms ? 1920 : cells), dir_(std::move(dir)),
      prefix_(upper(prefix.empty() ? "USER" : prefix)), log_(std::move(log)) {
    // -1 means undefined, since 0 is a valid host code and screen code. These arrays have no
    // initial values in the class, and put_code may read them before a table is learned.
    for (auto& level : dec_) std::fill(std::begin(level), std::end(level), -1);
    std::fill(std::begin(encLevel_), std::end(encLevel_), -1);
    std::fill(std::begin(encScreen_), std::end(encScreen_), -1);
}

Bytes LinkHost::prompt() { return prompt_screen(""); }

// TSO: a protected message row, "READY", and the command field from row 2 to the end of the
// screen. CMS: "***" at the start of the first row (the end of a command shows so), the
// command field in the last two rows. Both fill the session's whole screen; the CMS program
// keeps model 2's positions in it.
Bytes LinkHost::prompt_screen(const std::string& message) {
    // Each return to the prompt passes through here, so this also ends a transfer. The received
    // records and coded cells stay until the next request resets them.
    mode_ = Mode::Prompt;
    lastDigit_ = -1;
    Bytes o = {cells_ <= 1920 ? kEraseWrite : kEraseWriteAlternate, kWcc};
    if (cms_) {
        // The attribute takes the last cell of the screen, and the address then wraps, so "***"
        // begins at position 0.
        sba(o, cells_ - 1);
        o.insert(o.end(), {kSf, kProtected});
        put_ascii(o, "*** Ready;");
        sba(o, 80);
        put_ascii(o, message);
        // The attribute sits one cell before the field, so typed text starts at cells_ - 160, the
        // address parse looks up. On a screen of 1920 cells that is 1760.
        sba(o, cells_ - 161);
        o.insert(o.end(), {kSf, kUnprotected, kIc});
    } else {
        o.insert(o.end(), {kSf, kProtected});
        put_ascii(o, message);
        sba(o, 80);
        o.insert(o.end(), {kSf, kProtected});
        put_ascii(o, "READY");
        sba(o, kTsoInput - 1);
        o.insert(o.end(), {kSf, kUnprotected, kIc});
    }
    return o;
}

// The transfer program's screen: an input field over the data area, and a one-cell field that
// holds the sequence character in the last cell. Nothing of it is modified when it is written.
Bytes LinkHost::program_screen(const Bytes& cells, uint8_t seq) {
    // Only a digit is remembered. The ready and error marks are meant to leave lastDigit_ alone,
    // so they don't count as a step in the sequence.
    if (int k = index_of(alpha_, 10, seq); k >= 0) lastDigit_ = k;
    Bytes o = {cells_ <= 1920 ? kEraseWrite : kEraseWriteAlternate, kWcc, kSf, kUnprotected};
    // Three cells are not data: the attribute at 0, the attribute at proto_ - 2 and the sequence
    // cell at proto_ - 1. With 1920 cells, data takes 1 to 1917. Anything longer is cut, so
    // senders must split to this size.
    size_t room = size_t(proto_ - 3);
    for (size_t i = 0; i < cells.size() && i < room; i++) o.push_back(cells[i]);
    sba(o, proto_ - 2);
    o.insert(o.end(), {kSf, kUnprotected, seq});
    sba(o, 1);
    o.push_back(kIc);
    return o;
}

bool LinkHost::starts_record(const Bytes& cells) {
    // This is only a trial decode. The carry is set aside because a new record does not continue
    // the last screen, and put back because the real handler still needs it if the answer is no.
    Bytes kept = carry_;
    carry_.clear();
    std::vector<int> syms;
    bool record = decode(cells, syms) && !syms.empty() && syms[0] == kRequest;
    carry_ = kept;
    return record;
}

// Takes the sequence character, not the digit. After 9 comes 0, and a character that is no digit
// is followed by 0.
uint8_t LinkHost::next_seq(int seq) const {
    int k = index_of(alpha_, 10, seq);
    return uint8_t(alpha_[(k < 0 ? 0 : k + 1) % 10]);
}

Bytes LinkHost::host_error(const std::string& text) {
    log_("host error: " + text);
    Bytes cells;
    put_text(cells, text);
    // The record end closes the message. Mode::Error then makes the next input lead back to the
    // prompt, whatever it holds.
    put_special(cells, 6);
    mode_ = Mode::Error;
    return program_screen(cells, kSeqError);
}

Bytes LinkHost::fault(const std::string& what) {
    faults_++;
    // The detail goes to the log only; the terminal is shown the general text.
    log_("PROTOCOL FAULT: " + what);
    return host_error("PROTOCOL ERROR");
}

LinkHost::Inbound LinkHost::parse(const Bytes& b) const {
    Inbound in;
    if (b.empty()) return in;
    in.aid = b[0];
    std::map<int, Bytes> fields;
    int field = -1;
    // Cells start after the AID and the two-byte cursor address. A read that holds just an AID
    // leaves data empty and seq at -1.
    for (size_t k = 3; k < b.size(); k++) {
        if (b[k] == kSba && k + 2 < b.size()) {
            field = buffer_address(b[k + 1], b[k + 2]);
            fields[field];
            k += 2;
        } else if (b[k] == kSa && k + 2 < b.size()) {
            // Skips the attribute type and value, which would otherwise be taken for two data
            // cells.
            k += 2;
        } else if (field >= 0) {
            // Bytes before the first buffer address belong to no field and are dropped.
            fields[field].push_back(b[k]);
        }
    }
    if (auto it = fields.find(1); it != fields.end()) in.data = it->second;
    // The addresses looked up here must match the fields that program_screen and prompt_screen lay
    // out: data at 1, the sequence cell at proto_ - 1 and the command field.
    if (auto it = fields.find(proto_ - 1); it != fields.end() && !it->second.empty()) in.seq = it->second[0];
    if (auto it = fields.find(cms_ ? cells_ - 160 : kTsoInput); it != fields.end())
        for (uint8_t c : it->second) in.typed += char(latin1_of_ebcdic(c));
    return in;
}

Bytes LinkHost::input(const Bytes& inbound) {
    Inbound in = parse(inbound);
    if (mode_ == Mode::Prompt) {
        // Any other key at the prompt just repaints it, and what was typed is lost.
        if (in.aid != kAidEnter) return prompt_screen("");
        return on_command(in);
    }
    // In the program: a PA key or Clear, or an error mark from the engine, ends the transfer.
    if (in.aid != kAidEnter) {
        log_("transfer ended by the terminal (AID " + std::to_string(in.aid) + ")");
        return prompt_screen("");
    }
    if (in.seq == kSeqError) {
        log_("transfer aborted by the engine");
        return prompt_screen("");
    }
    if (mode_ == Mode::Error || mode_ == Mode::WaitExit) {
        std::vector<int> syms;
        // Whatever an unfinished symbol left behind would garble the engine's message. The message
        // is only logged; the prompt follows in any case.
        carry_.clear();
        if (decode(in.data, syms) && !syms.empty() && syms[0] == kRequest)
            log_("engine: " + text_of(syms, 1, nullptr));
        return prompt_screen("");
    }
    if (mode_ == Mode::Banner) {
        // This must come before the sequence check, because learn fills alpha_, and the digit 0 is
        // known only from there.
        if (!learn(in.data)) return fault("the first screen holds no translation table");
        if (in.seq != alpha_[0]) return fault("the first screen's sequence character is not the digit 0");
        mode_ = Mode::Request;
        // No digit has been sent yet, so lastDigit_ is still -1 and the request is due with digit
        // 0.
        return program_screen({}, kSeqReady);
    }
    // The engine's screen carries the digit after the host's last one, or 0 when it begins a
    // record (the request, the request again, EXIT) with a fresh count.
    int got = index_of(alpha_, 10, in.seq), due = (lastDigit_ + 1) % 10;
    if (got < 0) return fault("a screen without a sequence digit");
    if (got != due && (got != 0 || !starts_record(in.data)))
        return fault("sequence digit " + std::to_string(got) + " where " + std::to_string(due) + " was due");
    // The handlers below answer with the digit after this one: a screen with 5 is answered with 6.
    seqIn_ = in.seq;
    switch (mode_) {
        case Mode::Request: {
            std::vector<int> syms;
            carry_.clear();
            if (!decode(in.data, syms)) return fault("an undefined screen character in the request");
            if (syms.empty() || syms[0] != kRequest) return fault("the request has no request marker");
            return on_request(syms);
        }
        case Mode::DataIn: return on_data_in(in);
        case Mode::DataOut: return on_data_out(in);
        case Mode::EndSent: {
            std::vector<int> syms;
            carry_.clear();
            bool exit = decode(in.data, syms) && !syms.empty() && syms[0] == kRequest &&
                        text_of(syms, 1, nullptr) == "EXIT";
            if (!exit) {
                // The data set is already written by now, so a missing EXIT is counted and logged,
                // but the host goes to the prompt and not to the error screen.
                faults_++;
                log_("PROTOCOL FAULT: no EXIT after the end record");
            }
            return prompt_screen("");
        }
        default: return prompt_screen("");
    }
}

Bytes LinkHost::on_command(const Inbound& in) {
    // Upper case here makes commands case-blind. Only the first word is looked at; the log keeps
    // the text as typed.
    std::vector<std::string> w = words_of(upper(in.typed));
    if (w.empty()) return prompt_screen("");
    const char* program = cms_ ? "QMCMS" : "QMTSO";
    if (w[0] == program) {
        log_(std::string(program) + " started: " + in.typed);
        mode_ = Mode::Banner;
        // TSO names the user (the prefix of unquoted names); CMS begins with a blank. The
        // version follows.
        Bytes cells;
        // The table is not known yet, so this is plain EBCDIC. It is the screen the engine answers
        // with its table.
        put_ascii(cells, cms_ ? " 2.0.0" : prefix_ + " 2.0.0");
        return program_screen(cells, kSeqReady);
    }
    if (w[0] == "LOGOFF") {
        log_("logged off");
        loggedOff_ = true;
        // Unlike kWcc, this control character has no keyboard restore bit, and the one field is
        // protected, so nothing can be typed.
        Bytes o = {kEraseWrite, 0xC1, kSf, kProtected};
        put_ascii(o, "LOGGED OFF");
        return o;
    }
    log_("unknown command: " + in.typed);
    return prompt_screen(cms_ ? "Unknown command: " + w[0] : "COMMAND " + w[0] + " NOT FOUND");
}

// ---- the coding ----
bool LinkHost::learn(const Bytes& d) {
    // 82 cells is the fixed part: 1 mark, 6 escapes, 11 specials and 64 alphabet characters. The
    // table entries follow, four cells each.
    if (d.size() < 82) return false;
    size_t p = 1;  // after the duplicate-screen-codes mark
    for (int& c : esc_) c = d[p++];
    for (int& c : special_) c = d[p++];
    for (int& c : alpha_) c = d[p++];
    // Each session brings its own table, so entries from an earlier one must not survive.
    for (auto& level : dec_) std::fill(std::begin(level), std::end(level), -1);
    std::fill(std::begin(encLevel_), std::end(encLevel_), -1);
    std::fill(std::begin(encScreen_), std::end(encScreen_), -1);
    int entries = 0;
    for (; p + 4 <= d.size(); p += 4) {
        // The first 16 alphabet characters serve as hexadecimal digits. Cells alpha_[12] and
        // alpha_[1] give 12 * 16 + 1 = 193, the host code 0xC1.
        int hi = index_of(alpha_, 16, d[p]), lo = index_of(alpha_, 16, d[p + 1]);
        int level = index_of(esc_, 4, d[p + 2]);
        int screen = d[p + 3];
        if (hi < 0 || lo < 0 || level < 0) return false;
        int host = hi * 16 + lo;
        // The first entry wins in both directions, so a later duplicate changes neither how a cell
        // is read nor how a host code is written.
        if (dec_[level][screen] < 0) dec_[level][screen] = host;
        if (encScreen_[host] < 0) {
            encLevel_[host] = level;
            encScreen_[host] = screen;
        }
        entries++;
    }
    // Alphabet characters arrive in data as host codes, which the binary coding needs. One that
    // has no level 0 entry stays -1, and load_outgoing tests for that.
    for (int i = 0; i < 64; i++) alphaHost_[i] = dec_[0][alpha_[i]];
    questionHost_ = dec_[0][special_[9]] >= 0 ? dec_[0][special_[9]] : 0x6F;
    log_("translation table of " + std::to_string(entries) + " entries");
    return entries > 0;
}

bool LinkHost::decode(const Bytes& cells, std::vector<int>& out) {
    // A symbol may be split between two screens, so the cells left over last time go in front.
    // Callers that start a new record must clear carry_ first.
    Bytes c = carry_;
    c.insert(c.end(), cells.begin(), cells.end());
    carry_.clear();
    // One symbol at j: 1 taken, 0 cut by the end of the cells, -1 undefined.
    auto one = [&](size_t& j, int& sym) {
        if (j >= c.size()) return 0;
        int x = c[j];
        // The record end is the one special symbol that stands alone, without an escape.
        if (x == special_[5]) {
            sym = kEor;
            j++;
            return 1;
        }
        // Level 0 has no escape in front, so the search starts at 1.
        for (int level = 1; level <= 3; level++) {
            if (x != esc_[level]) continue;
            if (j + 1 >= c.size()) return 0;
            int y = c[j + 1];
            j += 2;
            if (level == 3) {  // a special symbol; the record end is a character there
                if (int k = index_of(special_, 11, y); k >= 0 && k != 5) {
                    // Special index 3 becomes -4, which is kEof. Negative numbers keep the
                    // specials apart from host codes 0 to 255.
                    sym = -(k + 1);
                    return 1;
                }
            }
            sym = dec_[level][y];
            return sym >= 0 ? 1 : -1;
        }
        sym = dec_[0][x];
        j++;
        return sym >= 0 ? 1 : -1;
    };
    size_t i = 0;
    while (i < c.size()) {
        size_t start = i;
        int sym = 0, count = 1, r;
        // Escape 3 before an alphabet character starts a repeat. The character's index plus 4 is
        // the count, so index 6 means ten times, and the range is 4 to 67.
        if (c[i] == esc_[3] && i + 1 < c.size() && index_of(alpha_, 64, c[i + 1]) >= 0) {
            count = index_of(alpha_, 64, c[i + 1]) + 4;
            size_t j = i + 2;
            r = one(j, sym);
            i = j;
        } else {
            r = one(i, sym);
        }
        if (r == 0) {
            // Keeps everything from the start of the unit, including a repeat's escape and count,
            // so the next screen decodes it whole.
            carry_.assign(c.begin() + long(start), c.end());
            break;
        }
        if (r < 0) return false;
        out.insert(out.end(), size_t(count), sym);
    }
    return true;
}

void LinkHost::put_code(Bytes& out, uint8_t host) const {
    int level = encLevel_[host], screen = encScreen_[host];
    if (screen < 0) {  // not in the table: a blank, as the engines do
        level = encLevel_[0x40];
        screen = encScreen_[0x40];
        // Without even a blank in the table nothing is written, so the output can be shorter than
        // the input.
        if (screen < 0) return;
    }
    if (level > 0) out.push_back(uint8_t(esc_[level]));
    out.push_back(uint8_t(screen));
}

void LinkHost::put_special(Bytes& out, int k) const {
    if (k == 6) {
        out.push_back(uint8_t(special_[5]));
        return;
    }
    // k counts from 1, as in the symbols' negative values: put_special(out, 2) writes what decode
    // returns as kRequest.
    out.push_back(uint8_t(esc_[3]));
    out.push_back(uint8_t(special_[k - 1]));
}

void LinkHost::put_text(Bytes& out, const std::string& ascii) const {
    for (char c : ascii) put_code(out, ebcdic_of_latin1(uint8_t(c)));
}

// Symbols with runs of four and more as repeats (escape 3, the count character, the symbol).
void LinkHost::put_run(Bytes& out, const std::vector<int>& syms) const {
    auto one = [&](int s) {
        if (s >= 0) put_code(out, uint8_t(s));
        else put_special(out, -s);
    };
    for (size_t i = 0; i < syms.size();) {
        size_t n = 1;
        while (i + n < syms.size() && syms[i + n] == syms[i]) n++;
        size_t left = n;
        while (left > 3) {
            // 67 is the largest count the alphabet can express, 63 + 4. A run of 70 becomes one
            // repeat of 67 and three single symbols, since a rest of up to 3 is written out.
            size_t k = std::min<size_t>(left, 67);
            out.push_back(uint8_t(esc_[3]));
            out.push_back(uint8_t(alpha_[k - 4]));
            one(syms[i]);
            left -= k;
        }
        while (left-- > 0) one(syms[i]);
        i += n;
    }
}

// Stops at the first special symbol, so text ends at the record end. `end`, when given, receives
// the index of that symbol.
std::string LinkHost::text_of(const std::vector<int>& syms, size_t from, size_t* end) const {
    std::string t;
    size_t i = from;
    for (; i < syms.size() && syms[i] >= 0; i++) t += char(latin1_of_ebcdic(uint8_t(syms[i])));
    if (end) *end = i;
    return t;
}

// ---- the request and the reply ----
Bytes LinkHost::on_request(const std::vector<int>& syms) {
    std::string text = text_of(syms, 1, nullptr);
    log_("request: " + text);
    std::vector<std::string> w = words_of(text);
    size_t want = cms_ ? 13 : 18;
    // The exact word count is what allows the fixed indexes below to be used without further
    // tests.
    if (w.size() != want) return fault("a request of " + std::to_string(w.size()) + " words");
    Request r;
    r.words = w;
    r.pcSends = w[0] == "R" || w[0] == "RD";
    r.replace = w[0] == "RD";
    if (!r.pcSends && w[0] != "S") return fault("a request in the direction " + w[0]);
    r.name = cms_ ? w[2] + " " + w[3] + " " + w[4] : w[2];
    r.binary = w[cms_ ? 10 : 16] == "B";
    r.member = !cms_ && w[3] == "PO";
    r.path = link_host_path(cms_, dir_, r.name);
    if (dir_.empty()) return host_error("NO HOST FILES");
    if (r.path.empty()) return host_error(cms_ ? "INVALID FILEID " + r.name : "INVALID DATA SET NAME " + r.name);
    if (r.member && is_file(r.path.substr(0, r.path.rfind('/'))))
        return host_error("DATA SET " + r.name.substr(0, r.name.find('(')) + " NOT PARTITIONED");
    // The status decides the next mode. A send goes on unless the name is a folder; a receive goes
    // on only with OLD, and otherwise the host waits for the engine to leave.
    std::string status = is_file(r.path) ? "OLD" : "NEW";
    if (!cms_ && is_dir(r.path)) status = "NONSEQ";
    if (r.replace && status == "OLD") status = "NEW";  // replaced: written as a new one
    req_ = r;
    // Clears what an earlier transfer left. on_data_in takes these empty members as the sign that
    // no data has come yet.
    records_.clear();
    record_.clear();
    eof_ = false;
    carry_.clear();
    if (r.pcSends) {
        mode_ = status == "NONSEQ" ? Mode::WaitExit : Mode::DataIn;
    } else if (status == "OLD") {
        std::string why;
        // The file is read and coded before the reply, so a failure can still be shown in its
        // place.
        if (!load_outgoing(why)) return host_error(why);
        mode_ = Mode::DataOut;
    } else {
        mode_ = Mode::WaitExit;
    }
    log_("reply: " + status);
    // The data set's attributes are what the request asks for: the host keeps none apart.
    Bytes cells;
    // The reply opens with the same marker as the request, then the status and each field, each
    // closed by a record end.
    put_special(cells, 2);
    put_text(cells, status);
    put_special(cells, 6);
    std::vector<std::string> fields;
    if (cms_)
        fields = {w[5], std::to_string(recfm_code(w[6]))};
    else
        fields = {w[10], w[11], r.member ? "0" : "1", std::to_string(recfm_code(w[12]))};
    for (const std::string& f : fields) {
        put_text(cells, f);
        put_special(cells, 6);
    }
    return program_screen(cells, next_seq(seqIn_));
}

// ---- a send: data screens in, the end record out ----
Bytes LinkHost::on_data_in(const Inbound& in) {
    std::vector<int> syms;
    // Must be worked out before decode, which changes carry_.
    bool fresh = records_.empty() && record_.empty() && !eof_ && carry_.empty();
    if (!decode(in.data, syms)) return fault("an undefined screen character in the data");
    if (fresh && !syms.empty() && syms[0] == kRequest) {
        // Before any data: EXIT (the engine leaves), or the request again, to replace.
        if (text_of(syms, 1, nullptr) == "EXIT") {
            log_("EXIT without data");
            return prompt_screen("");
        }
        // A repeated request replaces the first one completely, for instance RD after the reply
        // OLD.
        return on_request(syms);
    }
    if (eof_) {
        // The empty screen after the end of the file: the data set is written, the end
        // record tells how many records it got.
        std::string why;
        // The file must be in place before the end record goes out, because that record confirms
        // the count. A failure shows the error screen and the transfer is not counted.
        if (!store_received(why)) return host_error(why);
        Bytes cells;
        put_text(cells, std::to_string(records_.size()));
        put_special(cells, 6);
        put_special(cells, -kEndMarker);
        mode_ = Mode::EndSent;
        transfers_++;
        return program_screen(cells, next_seq(seqIn_));
    }
    for (int s : syms) {
        if (s == kEof) {
            // A last record without a record end still counts, but an empty one does not. Symbols
            // after the end of the file are ignored.
            if (!record_.empty()) records_.push_back(record_);
            record_.clear();
            eof_ = true;
            break;
        }
        if (s == kEor) {
            records_.push_back(record_);
            record_.clear();
        } else if (s >= 0) {
            // record_ outlives the call, so a record may run over several screens.
            record_.push_back(uint8_t(s));
        } else {
            return fault("special symbol " + std::to_string(-s) + " in the data");
        }
    }
    return program_screen({}, next_seq(seqIn_));
}

bool LinkHost::store_received(std::string& why) {
    Bytes content;
    if (req_.binary) {
        int value[256];
        std::fill(std::begin(value), std::end(value), -1);
        // Runs downward so that the lowest index stays when two alphabet characters share a host
        // code.
        for (int i = 63; i >= 0; i--)
            if (alphaHost_[i] >= 0) value[alphaHost_[i]] = i;
        uint32_t sum = 0;
        bool summed = false;
        for (const Bytes& rec : records_) {
            // A leading question mark code sets the checksum record apart from data.
            bool check = !rec.empty() && rec[0] == questionHost_;
            Bytes bytes;
            for (size_t at = check ? 1 : 0; at < rec.size(); at += 4) {
                int v[4] = {0, 0, 0, 0};
                size_t n = std::min<size_t>(4, rec.size() - at);
                for (size_t k = 0; k < n; k++) {
                    v[k] = value[rec[at + k]];
                    if (v[k] < 0) {
                        why = "INVALID BINARY DATA";
                        return false;
                    }
                }
                // Four 6-bit values make three bytes: 16, 20, 9, 3 give 65, 66, 67. A short last
                // group of two or three values gives one or two bytes.
                if (n >= 2) bytes.push_back(uint8_t(v[0] << 2 | v[1] >> 4));
                if (n >= 3) bytes.push_back(uint8_t((v[1] & 15) << 4 | v[2] >> 2));
                if (n >= 4) bytes.push_back(uint8_t((v[2] & 3) << 6 | v[3]));
            }
            if (check) {
                // The sum comes low byte first: 1000 arrives as 232, 3, 0. With any other length,
                // ~0u is used, which no 24-bit sum can equal.
                uint32_t want = bytes.size() == 3 ? uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16) : ~0u;
                if (want != (sum & 0xFFFFFF)) {
                    why = "CHECKSUM ERROR";
                    return false;
                }
                summed = true;
                // The checksum closes the data; records after it are not read.
                break;
            }
            for (uint8_t b : bytes) sum += b;
            content.insert(content.end(), bytes.begin(), bytes.end());
        }
        if (!summed) {
            why = "CHECKSUM MISSING";
            return false;
        }
    } else {
        for (const Bytes& rec : records_) {
            for (uint8_t c : rec) content.push_back(latin1_of_ebcdic(c));
            content.push_back('\n');
        }
    }
    std::string path = req_.path, parent = path.substr(0, path.rfind('/'));
    // The first member sent to a data set creates its folder.
    if (req_.member && !is_dir(parent) && mkdir(parent.c_str(), 0755) != 0) {
        why = "CANNOT ALLOCATE " + req_.name;
        return false;
    }
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system and readers see the old file or the whole new one. No host name can start with a dot,
    // so it clashes with no data set.
    std::string tmp = parent + "/.incoming." + std::to_string(getpid());
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        // Closing flushes the buffer, so a full disk shows in the stream state before the rename.
        f.close();
        if (!f || std::rename(tmp.c_str(), path.c_str()) != 0) {
            std::remove(tmp.c_str());
            why = "WRITE ERROR ON " + req_.name;
            return false;
        }
    }
    log_("received " + std::to_string(req_.binary ? content.size() : records_.size()) +
         (req_.binary ? " bytes into " : " records into ") + req_.name);
    return true;
}

// ---- a receive: the data set coded, screen by screen ----
bool LinkHost::load_outgoing(std::string& why) {
    std::ifstream f(req_.path, std::ios::binary);
    Bytes content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.eof() && f.fail()) {
        why = "READ ERROR ON " + req_.name;
        return false;
    }
    std::vector<int> syms;
    size_t records = 0;
    if (req_.binary) {
        uint32_t sum = 0;
        auto code = [&](const uint8_t* b, size_t n) {
            for (size_t at = 0; at < n; at += 3) {
                size_t k = std::min<size_t>(3, n - at);
                uint8_t g[3] = {b[at], k > 1 ? b[at + 1] : uint8_t(0), k > 2 ? b[at + 2] : uint8_t(0)};
                int v[4] = {g[0] >> 2, (g[0] & 3) << 4 | g[1] >> 4, (g[1] & 15) << 2 | g[2] >> 6, g[2] & 63};
                // k bytes need k + 1 characters, and the padding zeros are not sent beyond that.
                // 65, 66, 67 become the values 16, 20, 9, 3.
                for (size_t i = 0; i <= k; i++) syms.push_back(alphaHost_[v[i]]);
            }
        };
        for (size_t at = 0; at < content.size(); at += kBinaryRecord) {
            size_t n = std::min(kBinaryRecord, content.size() - at);
            code(&content[at], n);
            for (size_t i = 0; i < n; i++) sum += content[at + i];
            syms.push_back(kEor);
            records++;
        }
        // Low byte first, the order store_received expects. An empty binary file still gets this
        // record, with a sum of 0.
        uint8_t check[3] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16)};
        syms.push_back(questionHost_);
        code(check, 3);
        syms.push_back(kEor);
    } else {
        size_t at = 0;
        while (at < content.size()) {
            // Without a final newline, nl is the file's size and the last line still becomes a
            // record: "AB\nC" gives AB and C. An empty file gives none.
            size_t nl = std::find(content.begin() + long(at), content.end(), uint8_t('\n')) - content.begin();
            for (size_t i = at; i < nl; i++) syms.push_back(ebcdic_of_latin1(content[i]));
            syms.push_back(kEor);
            records++;
            at = nl + 1;
        }
    }
    syms.push_back(kEof);
    // -1 can come only from an alphabet character without a host code; it is none of the special
    // symbols used here. It must be caught before put_run, which would write it as a special.
    if (std::find(syms.begin(), syms.end(), -1) != syms.end()) {
        why = "NO TRANSLATION FOR THE DATA";
        return false;
    }
    out_.clear();
    outAt_ = 0;
    put_run(out_, syms);
    log_("sending " + std::to_string(records) + " records of " + req_.name);
    return true;
}

Bytes LinkHost::on_data_out(const Inbound& in) {
    // While the host sends, the engine's screens only acknowledge, so the sequence digit is all
    // they may carry.
    if (!in.data.empty()) return fault("data on an acknowledgement screen");
    if (outAt_ >= out_.size()) {
        // After the screen with the end of the file: an empty one ends the data.
        mode_ = Mode::WaitExit;
        transfers_++;
        return program_screen({}, next_seq(seqIn_));
    }
    // The same limit as in program_screen, so no cell is cut off there. A chunk may end inside an
    // escape or a repeat; the receiver has to join the screens.
    size_t n = std::min(out_.size() - outAt_, size_t(proto_ - 3));
    Bytes chunk(out_.begin() + long(outAt_), out_.begin() + long(outAt_ + n));
    outAt_ += n;
    return program_screen(chunk, next_seq(seqIn_));
}

}  // namespace sim
