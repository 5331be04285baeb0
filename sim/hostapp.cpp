// simgw's host application: the text of its screens read into records, each screen made into
// an Erase/Write, the terminal's Read Modified read back, and the session run from BIND to
// UNBIND. See README.md, "The host application", for the format.
#include "sim/hostapp.h"

#include "sim/stream3270.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {

namespace {

// The host's code page for the printable ASCII characters; anything else typed reads as '?'.
uint8_t to_ebcdic(char c) {
    // The cast comes first because a plain char may be signed, and a byte above 0x7F would then
    // compare as negative. A character outside 0x20 to 0x7E goes out as 0x40, the EBCDIC blank, so
    // the text keeps its length and the cells after it stay in place.
    uint8_t u = uint8_t(c);
    return u >= 0x20 && u < 0x7F ? ebcdic_of_latin1(u) : 0x40;
}

char to_ascii(uint8_t e) {
    uint8_t c = latin1_of_ebcdic(e);
    return c >= 0x20 && c < 0x7F ? char(c) : '?';
}

// Field attribute bits.
constexpr uint8_t kProtected = 0x20, kNumeric = 0x10, kBright = 0x08, kHidden = 0x0C, kModified = 0x01;
// Protected and numeric together make the terminal's cursor skip over the field. app_screen_stream
// ends an input field with one of these, so typing moves on to the next input field instead of
// running into the free cells.
constexpr uint8_t kAutoskip = kProtected | kNumeric;

// Orders and commands.
constexpr uint8_t kSba = 0x11, kSf = 0x1D, kIc = 0x13;
constexpr uint8_t kEraseWrite = 0xF5, kEraseWriteAlternate = 0x7E, kWcc = 0xC3;  // reset, keyboard, MDTs

struct Key {
    const char* name;
    uint8_t aid;
};
// The table is read both ways: aid_of finds the byte for a name in a script, app_key_name the name
// for a byte from the terminal. No key has the byte 0, which is what lets aid_of return 0 for an
// unknown name.
constexpr Key kKeys[] = {
    {"Enter", 0x7D}, {"Clear", 0x6D}, {"PA1", 0x6C}, {"PA2", 0x6E}, {"PA3", 0x6B},
    {"PF1", 0xF1},   {"PF2", 0xF2},   {"PF3", 0xF3}, {"PF4", 0xF4}, {"PF5", 0xF5},
    {"PF6", 0xF6},   {"PF7", 0xF7},   {"PF8", 0xF8}, {"PF9", 0xF9}, {"PF10", 0x7A},
    {"PF11", 0x7B},  {"PF12", 0x7C},  {"PF13", 0xC1}, {"PF14", 0xC2}, {"PF15", 0xC3},
    {"PF16", 0xC4},  {"PF17", 0xC5},  {"PF18", 0xC6}, {"PF19", 0xC7}, {"PF20", 0xC8},
    {"PF21", 0xC9},  {"PF22", 0x4A},  {"PF23", 0x4B}, {"PF24", 0x4C},
};

bool same_fold(const std::string& a, const std::string& b) {
    // Equal lengths are settled first, since the loop indexes both strings by the length of the
    // first.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

uint8_t aid_of(const std::string& name) {
    for (const Key& k : kKeys)
        if (same_fold(name, k.name)) return k.aid;
    return 0;
}

std::string trimmed(const std::string& s) {
    // Blanks alone are cut, not tabs. When a first non-blank exists a last one does too, so
    // testing the first position covers both.
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// ---- the text ----
struct Token {
    std::string value;   // quotes taken away
    bool quoted = false; // the whole token was one quoted string
};

// Splits a line into words; a word may hold "quoted text" (with \" and \\). '#' before a word
// starts a comment.
bool split(const std::string& line, std::vector<Token>& out, std::string& error) {
    // A word is built from bare and quoted pieces that touch each other, and it ends at white
    // space outside quotes. On a missing closing quote the result is false, with the words before
    // it already in the list.
    out.clear();
    size_t i = 0, n = line.size();
    while (true) {
        while (i < n && std::isspace(uint8_t(line[i]))) i++;
        // The '#' is looked for only where a word would start, so one inside a word, as in A#1,
        // stays part of it.
        if (i >= n || line[i] == '#') return true;
        Token t;
        bool quotedStart = line[i] == '"';
        // The count tells a word that is one quoted string from one that merely contains quotes.
        // "a b" has one piece and is marked quoted; USER="a b" has two, becomes the value USER=a b
        // and is not marked, so rule() can still read it as a condition.
        int parts = 0;  // quoted and bare pieces of the word
        while (i < n && !std::isspace(uint8_t(line[i]))) {
            parts++;
            if (line[i] != '"') {
                while (i < n && line[i] != '"' && !std::isspace(uint8_t(line[i]))) t.value += line[i++];
                continue;
            }
            i++;
            bool closed = false;
            while (i < n) {
                char c = line[i++];
                // A backslash escapes only a quote or another backslash. Before anything else it
                // is kept as an ordinary character.
                if (c == '\\' && i < n && (line[i] == '"' || line[i] == '\\')) {
                    t.value += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    t.value += c;
                }
            }
            if (!closed) {
                error = "a quoted text has no closing quote";
                return false;
            }
        }
        t.quoted = quotedStart && parts == 1;
        out.push_back(t);
    }
}

bool number(const std::string& s, int& v) {
    // Six digits at most keep the value within an int, so std::stoi cannot throw. Signs are
    // refused by the digit test, which makes every result lie between 0 and 999999. On failure v
    // is left as it was, and cursor() depends on that.
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit(uint8_t(c))) return false;
    v = std::stoi(s);
    return true;
}

bool good_name(const std::string& s) {
    // The characters allowed leave out '=' and blanks, so a field name can stand before the '=' of
    // a condition without quotes.
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!std::isalnum(uint8_t(c)) && c != '-' && c != '_') return false;
    return true;
}

bool printable(const std::string& s) {
    for (char c : s)
        if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) return false;
    return true;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The attribute words that may follow a field.
bool attribute_word(const std::string& w, AppItem& item) {
    if (w == "bright" || w == "intensified") item.bright = true;
    else if (w == "hidden" || w == "nondisplay") item.hidden = true;
    else if (w == "numeric") item.numeric = true;
    else return false;
    return true;
}

class Parser {
public:
    // The file name, application and error text are held by reference and must outlive the parser.
    // Lines are fed to line() in file order, because each one adds to the latest screen; finish()
    // comes after the last, when names used before their screen was defined can be resolved.
    Parser(const std::string& file, HostApp& app, std::string& error) : file_(file), app_(app), error_(error) {}

    bool line(const AppLine& l) {
        line_ = l.number;
        std::string why;
        if (!split(l.text, w_, why)) return fail(why);
        if (w_.empty()) return true;
        const std::string& op = w_[0].value;
        if (op == "screen") return screen();
        // This test must stay ahead of the handlers below, which reach the latest screen through
        // current() and would otherwise ask for the last element of an empty list.
        if (app_.screens.empty()) return fail("the application begins with a 'screen' line");
        if (op == "text") return text();
        if (op == "input") return input();
        if (op == "cursor") return cursor();
        if (op == "message-line") return message_line();
        if (op == "on") return rule();
        return fail("unknown line " + quoted(op) +
                    " (a screen holds text, input, cursor, message-line and on lines; the steps come before the first screen)");
    }

    // What the lines name must be there: screens, fields, the cursor's field.
    bool finish() {
        if (app_.screens.empty()) {
            error_ = file_ + ": the application has no screen";
            return false;
        }
        for (const AppScreen& s : app_.screens) {
            // Of two screens with the same name the one with the higher line number is reported,
            // so the message points at the repetition and not at the first definition. Fields are
            // treated the same way below.
            line_ = s.line;
            for (const AppScreen& t : app_.screens)
                if (&t != &s && t.name == s.name && t.line < s.line) return fail("a second screen " + quoted(s.name));
            for (const AppItem& a : s.items) {
                if (!a.input) continue;
                for (const AppItem& b : s.items)
                    if (&b != &a && b.input && b.name == a.name && b.line < a.line) {
                        line_ = a.line;
                        return fail("a second field " + quoted(a.name) + " on screen " + quoted(s.name));
                    }
            }
            if (!s.cursorField.empty() && !s.field(s.cursorField)) {
                line_ = s.cursorLine;
                return fail("screen " + quoted(s.name) + " has no input field " + quoted(s.cursorField));
            }
            for (const AppRule& r : s.rules) {
                line_ = r.line;
                // Conditions may name input fields only, since field() passes over protected text.
                // answer() later finds a value for each name because of this test.
                for (const auto& [name, value] : r.when)
                    if (!s.field(name)) return fail("screen " + quoted(s.name) + " has no input field " + quoted(name));
                // A message rule's argument is free text, so only goto and logoff are looked up.
                // answer() dereferences the result of the same lookup without testing it and
                // relies on this check.
                if (r.action != AppAction::Message && !app_.screen(r.arg))
                    return fail("there is no screen " + quoted(r.arg));
            }
        }
        return true;
    }

private:
    bool fail(const std::string& why) {
        error_ = file_ + ":" + std::to_string(line_) + ": " + why;
        return false;
    }
    // The reference is good until the next screen is added, which may move the list's storage, so
    // it is fetched anew for each line.
    AppScreen& current() { return app_.screens.back(); }

    bool screen() {
        if (w_.size() != 2 || !good_name(w_[1].value)) return fail("a screen line is: screen NAME");
        AppScreen s;
        s.line = line_;
        s.name = w_[1].value;
        app_.screens.push_back(s);
        return true;
    }

    bool position(size_t at, AppItem& item) {
        // Only the form of the numbers is checked here. Whether they lie on the display depends on
        // the model and is left to app_check.
        if (w_.size() <= at + 1 || !number(w_[at].value, item.row) || !number(w_[at + 1].value, item.col))
            return fail("a row and a column (counted from 0) are wanted");
        return true;
    }

    bool text() {
        AppItem item;
        item.line = line_;
        if (w_.size() < 4) return fail("a text line is: text ROW COLUMN \"TEXT\" [bright] [hidden] [numeric]");
        if (!position(1, item)) return false;
        item.text = w_[3].value;
        if (!printable(item.text)) return fail("the text holds a character that is not printable ASCII");
        for (size_t i = 4; i < w_.size(); i++)
            if (w_[i].quoted || !attribute_word(w_[i].value, item))
                return fail("unknown attribute " + quoted(w_[i].value) + " (bright, hidden, numeric)");
        // A protected text is exactly as long as its characters. An empty "" gives length 0, a
        // field that takes up its attribute cell and nothing more.
        item.length = int(item.text.size());
        current().items.push_back(item);
        return true;
    }

    bool input() {
        AppItem item;
        item.line = line_;
        item.input = true;
        if (w_.size() < 5 || !good_name(w_[1].value))
            return fail("an input line is: input NAME ROW COLUMN LENGTH [bright] [hidden] [numeric] [\"TEXT\"]");
        item.name = w_[1].value;
        if (!position(2, item)) return false;
        if (!number(w_[4].value, item.length) || item.length < 1) return fail("the field's length is a number from 1");
        for (size_t i = 5; i < w_.size(); i++) {
            // Attributes and the initial text may come in any order, and the quotes tell them
            // apart: bright is an attribute, "bright" is text to put in the field.
            if (w_[i].quoted && item.text.empty()) {
                item.text = w_[i].value;
                if (!printable(item.text)) return fail("the text holds a character that is not printable ASCII");
                if (int(item.text.size()) > item.length) return fail("the text is longer than the field");
            } else if (w_[i].quoted || !attribute_word(w_[i].value, item)) {
                return fail("unknown attribute " + quoted(w_[i].value) + " (bright, hidden, numeric, or one \"TEXT\")");
            }
        }
        current().items.push_back(item);
        return true;
    }

    bool cursor() {
        AppScreen& s = current();
        s.cursorLine = line_;
        // A name made of digits, such as 12, passes good_name, so the failed number() is what
        // marks the word as a field. Because number() writes only when it succeeds, a lone number
        // falls through to the error below, where the row is set back to -1.
        if (w_.size() == 2 && good_name(w_[1].value) && !number(w_[1].value, s.cursorRow)) {
            s.cursorField = w_[1].value;
            // A later cursor line replaces an earlier one. Clearing the row here, and the field
            // name in the other form, leaves one of the two ways of placing the cursor in force.
            s.cursorRow = -1;
            return true;
        }
        if (w_.size() == 3 && number(w_[1].value, s.cursorRow) && number(w_[2].value, s.cursorCol)) {
            s.cursorField.clear();
            return true;
        }
        s.cursorRow = -1;
        return fail("a cursor line is: cursor FIELD, or cursor ROW COLUMN");
    }

    bool message_line() {
        AppScreen& s = current();
        s.messageLine = line_;
        if (w_.size() != 2 || !number(w_[1].value, s.messageRow)) return fail("a message-line line is: message-line ROW");
        return true;
    }

    bool rule() {
        AppRule r;
        r.line = line_;
        const char* form = "an on line is: on KEY [FIELD=VALUE ...] goto SCREEN | message \"TEXT\" | logoff SCREEN";
        if (w_.size() < 4) return fail(form);
        r.aid = aid_of(w_[1].value);
        if (!r.aid) return fail("unknown key " + quoted(w_[1].value) + " (Enter, Clear, PA1-PA3, PF1-PF24)");
        size_t i = 2;
        for (; i < w_.size(); i++) {
            const std::string& v = w_[i].value;
            // The first '=' divides name from value, so NOTE=a=b tests NOTE for a=b. An empty
            // value, as in USER=, is allowed and matches a field that was left empty.
            size_t eq = v.find('=');
            // The first word that is quoted or has no '=' ends the conditions and must be the
            // action.
            if (w_[i].quoted || eq == std::string::npos) break;
            if (!good_name(v.substr(0, eq))) return fail("a condition is FIELD=VALUE, not " + quoted(v));
            r.when.push_back({v.substr(0, eq), v.substr(eq + 1)});
        }
        // Exactly two words must remain, the action and its argument. A message of several words
        // therefore needs quotes.
        if (i + 2 != w_.size()) return fail(form);
        const std::string& action = w_[i].value;
        r.arg = w_[i + 1].value;
        if (action == "goto") r.action = AppAction::Goto;
        else if (action == "logoff") r.action = AppAction::Logoff;
        else if (action == "message") r.action = AppAction::Message;
        else return fail("unknown action " + quoted(action) + " (goto, message, logoff)");
        if (r.action == AppAction::Message && !printable(r.arg))
            return fail("the message holds a character that is not printable ASCII");
        current().rules.push_back(r);
        return true;
    }

    const std::string& file_;
    HostApp& app_;
    std::string& error_;
    int line_ = 0;
    std::vector<Token> w_;
};

// The message row is reserved only on screens that can show a message; elsewhere fields may use it
// freely.
bool has_message(const AppScreen& s) {
    return std::any_of(s.rules.begin(), s.rules.end(), [](const AppRule& r) { return r.action == AppAction::Message; });
}

int message_row(const AppScreen& s, int rows) { return s.messageRow >= 0 ? s.messageRow : rows - 1; }


// Start Field takes the cell at attrAt and moves the buffer address on by one, so the text begins
// in the cell after the attribute. The six attribute bits are sent as their character code from
// the table, not as the raw value. With an empty text the field is an attribute alone.
void put_field(AppBytes& out, int attrAt, uint8_t attribute, const std::string& text, int size) {
    out.push_back(kSba);
    put_buffer_address(out, attrAt, size);
    out.push_back(kSf);
    out.push_back(kSixBitCode[attribute & 0x3F]);
    for (char c : text) out.push_back(to_ebcdic(c));
}

// Hidden wins when a field is both hidden and bright. A hidden numeric input field, for example,
// gives 0x10 | 0x0C = 0x1C.
uint8_t attribute_of(const AppItem& item) {
    uint8_t a = item.input ? 0 : kProtected;
    if (item.numeric) a |= kNumeric;
    if (item.hidden) a |= kHidden;
    else if (item.bright) a |= kBright;
    return a;
}

}  // namespace

// The pointer leads into the items and is good only while they are unchanged. Names must match in
// case, unlike the typed values that answer() compares.
const AppItem* AppScreen::field(const std::string& n) const {
    for (const AppItem& i : items)
        if (i.input && i.name == n) return &i;
    return nullptr;
}

const AppScreen* HostApp::screen(const std::string& n) const {
    for (const AppScreen& s : screens)
        if (s.name == n) return &s;
    return nullptr;
}

int app_rows(int model) { return model == 3 ? 32 : model == 4 ? 43 : model == 5 ? 27 : 24; }
int app_cols(int model) { return model == 5 ? 132 : 80; }

const char* app_key_name(uint8_t aid) {
    for (const Key& k : kKeys)
        if (k.aid == aid) return k.name;
    return "";
}

bool app_begins(const std::string& line) {
    size_t b = line.find_first_not_of(" \t");
    // The word must end after its six letters, so "screen LOGIN" begins the application but
    // "screens" does not.
    return b != std::string::npos && line.compare(b, 6, "screen") == 0 &&
           (b + 6 == line.size() || std::isspace(uint8_t(line[b + 6])));
}

bool app_parse(const std::string& file, const std::vector<AppLine>& lines, HostApp& app, std::string& error) {
    // The application is emptied first, so nothing of an earlier parse remains. Reading stops at
    // the first faulty line, and the application is then left partly filled.
    app = HostApp{};
    app.file = file;
    Parser p(file, app, error);
    for (const AppLine& l : lines)
        if (!p.line(l)) return false;
    return p.finish();
}

bool app_check(const HostApp& app, int model, std::string& error) {
    int rows = app_rows(model), cols = app_cols(model), size = rows * cols;
    auto fail = [&](int line, const std::string& why) {
        error = app.file + ":" + std::to_string(line) + ": " + why;
        return false;
    };
    auto where = [&](int pos) {
        return "row " + std::to_string(pos / cols) + " column " + std::to_string(pos % cols);
    };
    std::string onModel = " of model " + std::to_string(model) + " (" + std::to_string(rows) + " rows of " +
                          std::to_string(cols) + " columns)";
    for (const AppScreen& s : app.screens) {
        // Each cell: the line of the field whose attribute (negative) or text (positive) is there.
        std::vector<int> owner(size_t(size), 0);
        auto take = [&](int pos, int line, bool attribute) -> bool {
            int& o = owner[size_t(pos)];
            if (o != 0) return fail(line, where(pos) + " is taken by the field of line " + std::to_string(o < 0 ? -o : o));
            o = attribute ? -line : line;
            return true;
        };
        for (const AppItem& it : s.items) {
            // The three bounds tests come before any cell is claimed, since take() indexes the map
            // without checking. At 80 columns a field at column 70 may be 10 long but not 11.
            if (it.row >= rows) return fail(it.line, "row " + std::to_string(it.row) + " is off the screen" + onModel);
            if (it.col >= cols) return fail(it.line, "column " + std::to_string(it.col) + " is off the screen" + onModel);
            if (it.col + it.length > cols) return fail(it.line, "the field runs past the row's last column" + onModel);
            int pos = it.row * cols + it.col;
            // The buffer wraps, so a field at row 0 column 0 has its attribute in the last cell of
            // the display: (0 + 1920 - 1) % 1920 = 1919 on model 2. A field at column 0 of another
            // row has it at the end of the row above.
            if (!take((pos + size - 1) % size, it.line, true)) return false;
            for (int k = 0; k < it.length; k++)
                if (!take(pos + k, it.line, false)) return false;
        }
        if (has_message(s)) {
            int row = message_row(s, rows);
            // When no message-line was written the last row is used by default, and a clash is
            // then reported at the screen's own line.
            int line = s.messageLine ? s.messageLine : s.line;
            if (row >= rows) return fail(line, "the message line, row " + std::to_string(row) + ", is off the screen" + onModel);
            // The whole row is claimed, not just the message's length, because the attribute at
            // column 0 governs the cells up to the next attribute.
            for (int k = 0; k < cols; k++) {
                int& o = owner[size_t(row * cols + k)];
                if (o != 0)
                    return fail(line, "the message line (row " + std::to_string(row) + ") crosses the field of line " +
                                          std::to_string(o < 0 ? -o : o));
                o = k == 0 ? -line : line;
            }
        }
        // An input field ends where the next field's attribute is, or at a stop of its own.
        for (const AppItem& it : s.items) {
            if (!it.input) continue;
            // On an 80-column display an input field at row 2 column 10 of length 8 fills cells
            // 170 to 177 and stops at 178. One that ends on the last cell of the display stops at
            // cell 0.
            int stop = (it.row * cols + it.col + it.length) % size;
            // (The cell is free or another field's attribute: text there would have put that
            // field's attribute on this one's last cell, which is refused above.)
            if (owner[size_t(stop)] == 0) owner[size_t(stop)] = -it.line;
        }
        if (s.cursorRow >= 0 && (s.cursorRow >= rows || s.cursorCol >= cols))
            return fail(s.cursorLine, "the cursor is off the screen" + onModel);
    }
    return true;
}

AppBytes app_screen_stream(const AppScreen& s, int model, const std::string& message,
                           const std::map<std::string, std::string>& kept) {
    int rows = app_rows(model), cols = app_cols(model), size = rows * cols;
    AppBytes out = {model > 2 ? kEraseWriteAlternate : kEraseWrite, kWcc};
    std::vector<bool> attribute(size_t(size), false);
    // These are the bounds app_check applies. A field outside them is left out of the stream, so
    // no address past the buffer is written when a screen is built for a smaller model.
    auto fits = [&](const AppItem& it) { return it.row < rows && it.col < cols && it.col + it.length <= cols; };
    // All attribute positions are gathered before anything is written, because the field that ends
    // an input field may come later in the list. Without this pass a stop could be written over
    // by, or written over, another field's attribute.
    for (const AppItem& it : s.items)
        if (fits(it)) attribute[size_t((it.row * cols + it.col + size - 1) % size)] = true;
    for (const AppItem& it : s.items) {
        if (!fits(it)) continue;
        int pos = it.row * cols + it.col;
        uint8_t a = attribute_of(it);
        std::string text = it.text;
        // Hidden fields are not refilled, so a password is not sent back to the screen.
        auto k = it.input && !it.hidden ? kept.find(it.name) : kept.end();
        if (k != kept.end()) {
            // The kept value replaces the script's initial text and is cut to the field's length,
            // so it cannot spill over the stop.
            text = k->second.substr(0, size_t(it.length));
            a |= kModified;
        }
        put_field(out, (pos + size - 1) % size, a, text, size);
        if (!it.input) continue;
        int stop = (pos + it.length) % size;
        if (!attribute[size_t(stop)]) {
            // The stop is noted so that another input field ending at the same cell does not write
            // it twice.
            attribute[size_t(stop)] = true;
            put_field(out, stop, kAutoskip, "", size);
        }
    }
    if (!message.empty()) {
        int row = message_row(s, rows);
        // The attribute takes column 0, which leaves one cell less than the row for the message:
        // 79 characters of an 80-column row. Anything longer is cut.
        if (row < rows) put_field(out, row * cols, kProtected | kBright, message.substr(0, size_t(cols - 1)), size);
    }
    int cursor = 0;
    // The cursor goes to the named field if there is one that fits, else to the given row and
    // column, else to the first input field in script order, else to cell 0.
    if (const AppItem* f = s.cursorField.empty() ? nullptr : s.field(s.cursorField); f && fits(*f)) {
        cursor = f->row * cols + f->col;
    } else if (s.cursorRow >= 0 && s.cursorRow < rows && s.cursorCol < cols) {
        cursor = s.cursorRow * cols + s.cursorCol;
    } else {
        for (const AppItem& it : s.items)
            if (it.input && fits(it)) {
                cursor = it.row * cols + it.col;
                break;
            }
    }
    // Insert Cursor acts at the current buffer address, so the address has to be set immediately
    // before it.
    out.push_back(kSba);
    put_buffer_address(out, cursor, size);
    out.push_back(kIc);
    return out;
}

AppReply app_parse_reply(const uint8_t* ru, size_t n) {
    AppReply r;
    // An empty read gives AID 0, which is no key in the table, so answer() ignores it. With one or
    // two bytes the AID is kept and the cursor stays at -1.
    if (n == 0) return r;
    r.aid = ru[0];
    if (n < 3) return r;
    r.cursor = buffer_address(ru[1], ru[2]);
    size_t k = 3;
    while (k < n) {
        // Both address bytes must be present before they are read. Stepping one byte at a time
        // finds the next Set Buffer Address after stray data.
        if (ru[k] != kSba || k + 2 >= n) {
            k++;  // data that no address leads, or an order cut short: not a field's
            continue;
        }
        int at = buffer_address(ru[k + 1], ru[k + 2]);
        k += 3;
        std::string text;
        // A field's data runs up to the next Set Buffer Address or the end. Nulls are cells nobody
        // typed in and are dropped, so characters on either side of one close up.
        for (; k < n && ru[k] != kSba; k++)
            if (ru[k] != 0x00) text += to_ascii(ru[k]);
        // Blanks go from both ends of the text, the leading ones too. A modified field that was
        // blanked out is still listed, with an empty text.
        r.fields.push_back({at, trimmed(text)});
    }
    return r;
}

// ---- the session ----

void AppSession::fail(AppLink& link, const std::string& why) {
    link.log("app on LU " + std::to_string(lu_) + ": " + why);
    failed_ = true;
    phase_ = Phase::Done;
}

void AppSession::show(AppLink& link, const AppScreen& s, const std::string& message,
                      const std::map<std::string, std::string>& kept, uint64_t now) {
    // A bracket is begun only when none is open; the flag is also updated in step() from the
    // brackets the terminal begins and ends.
    link.write(lu_, app_screen_stream(s, model_, message, kept), !bracket_);
    bracket_ = true;
    // The clock starts with the first write that is unanswered. Further writes do not restart it,
    // so they cannot put off the time limit of an earlier one.
    if (pending_++ == 0) since_ = now;
    // The pointer leads into the application's screens, so the application must outlive the
    // session and stay unchanged while it runs.
    current_ = &s;
}

void AppSession::take_responses(AppLink& link, uint64_t now) {
    AppInbound in;
    // Responses carry no mark here of what they answer; the order of the session tells. BIND and
    // SDT are answered before the first screen is written, and UNBIND waits until no write is
    // pending, so a control request and a write are never outstanding together.
    while (phase_ != Phase::Done && link.takeResponse(lu_, in)) {
        if (in.rh[1] & 0x10) {  // negative: its sense data first
            // Eight hexadecimal digits and the closing null fill the nine bytes. With fewer than
            // four bytes of sense data the string stays empty.
            char sense[9] = "";
            if (in.ru.size() >= 4) std::snprintf(sense, sizeof sense, "%02x%02x%02x%02x", in.ru[0], in.ru[1], in.ru[2], in.ru[3]);
            fail(link, std::string("-RSP ") + sense + (controlRsp_ ? " to the session's set-up or end" :
                                                       current_ ? " to screen " + quoted(current_->name) : ""));
            return;
        }
        if (controlRsp_) {
            controlRsp_ = false;
        } else if (pending_ > 0) {
            pending_--;
            // The clock restarts for the next write still waiting, giving each response its own
            // time limit.
            since_ = now;
        }
    }
}

void AppSession::answer(AppLink& link, const AppBytes& chain, uint64_t now) {
    // A screen must have been shown already. step() calls this only while Running, a phase entered
    // after the first show().
    const AppScreen& s = *current_;
    int cols = app_cols(model_);
    AppReply reply = app_parse_reply(chain.data(), chain.size());
    std::string key = app_key_name(reply.aid);
    std::string head = "app on LU " + std::to_string(lu_) + ": screen " + quoted(s.name) + ": ";
    link.log(head + "answer " + link.shown(lu_, chain));
    if (key.empty()) {
        link.log(head + "not a key the application knows: ignored");
        return;
    }
    // The value of each input field: what came for its first cell, else empty.
    std::map<std::string, std::string> values, kept;
    std::string typed;
    for (const AppItem& it : s.items) {
        if (!it.input) continue;
        std::string v;
        for (const auto& [at, text] : reply.fields)
            if (at == it.row * cols + it.col) v = trimmed(text);
        values[it.name] = v;
        // Only visible, non-empty values are kept for a redraw of the same screen. The log line
        // below shows a hidden field as ** whether or not it was filled in.
        if (!it.hidden && !v.empty()) kept[it.name] = v;
        typed += " " + it.name + "=" + (it.hidden ? "**" : v);
    }
    head += key + (typed.empty() ? "" : " (" + typed.substr(1) + ")") + ": ";
    // Rules are tried in script order and the first match decides. One without conditions matches
    // whenever its key is pressed, so it has to come after the more particular rules for that key.
    // Letter case does not matter in the values. A short read brings no fields, so with such a key
    // only empty values match.
    for (const AppRule& r : s.rules) {
        if (r.aid != reply.aid) continue;
        bool match = std::all_of(r.when.begin(), r.when.end(),
                                 [&](const auto& c) { return same_fold(values[c.first], c.second); });
        if (!match) continue;
        std::string at = " (line " + std::to_string(r.line) + ")";
        switch (r.action) {
            case AppAction::Goto:
                link.log(head + "goto " + r.arg + at);
                // A change of screen starts afresh: no message and no kept values, even if both
                // screens have a field of the same name.
                show(link, *app_.screen(r.arg), "", {}, now);
                return;
            case AppAction::Message:
                link.log(head + "message \"" + r.arg + "\"" + at);
                show(link, s, r.arg, kept, now);
                return;
            case AppAction::Logoff:
                link.log(head + "logoff with screen " + r.arg + at);
                show(link, *app_.screen(r.arg), "", {}, now);
                // From here on step() ignores what the user sends, and waits for both the screen's
                // response and the delay before it unbinds.
                phase_ = Phase::LoggingOff;
                goodbyeAt_ = now;
                return;
        }
    }
    link.log(head + "no rule: the screen again");
    show(link, s, "", kept, now);
}

// The phases are tested one after another in their order, so a single turn can pass through
// several when the responses are already there.
bool AppSession::step(AppLink& link, uint64_t now, int timeoutMs) {
    if (phase_ == Phase::Done) return false;
    std::string lu = "app on LU " + std::to_string(lu_);
    if (phase_ == Phase::Start) {
        if (app_.screens.empty()) {
            fail(link, "no screens");
            return false;
        }
        link.log(lu + ": BIND for model " + std::to_string(model_));
        link.bind(lu_, model_);
        controlRsp_ = true;
        since_ = now;
        phase_ = Phase::Binding;
    }
    // Responses are taken before requests, and before the phase tests below, so that a response
    // already here moves the session on in this same turn.
    take_responses(link, now);
    AppInbound in;
    while (phase_ != Phase::Done && link.takeRequest(lu_, in)) {
        if (in.rh[0] & 0x60) continue;  // not function management data (a LUSTAT, a SIGNAL...)
        // The first element of a chain drops whatever was left of an unfinished one.
        if (in.rh[0] & 0x02) chain_.clear();
        if (in.rh[2] & 0x80) bracket_ = true;
        chain_.insert(chain_.end(), in.ru.begin(), in.ru.end());
        if (!(in.rh[0] & 0x01)) continue;  // the chain goes on
        if (in.rh[2] & 0x40) bracket_ = false;
        AppBytes chain;
        // The swap hands over the collected chain and leaves the member empty for the next.
        chain.swap(chain_);
        if (phase_ == Phase::Running) answer(link, chain, now);
        else link.log(lu + ": input while " + (current_ ? "logging off" : "starting") + ": ignored");
    }
    if (phase_ == Phase::Binding && !controlRsp_) {
        link.sdt(lu_);
        // The flag is set again for each control request. The next test therefore fails until the
        // SDT has been answered, and the first screen is not written before that.
        controlRsp_ = true;
        since_ = now;
        phase_ = Phase::Starting;
    }
    if (phase_ == Phase::Starting && !controlRsp_) {
        link.log(lu + ": screen " + quoted(app_.screens[0].name));
        show(link, app_.screens[0], "", {}, now);
        phase_ = Phase::Running;
    }
    // With the goodbye screen sent at 10000 the UNBIND goes out at 12000 at the earliest, and
    // later if the terminal is slow to respond.
    if (phase_ == Phase::LoggingOff && pending_ == 0 && now - goodbyeAt_ >= kGoodbyeMs) {
        link.log(lu + ": UNBIND");
        link.unbind(lu_);
        controlRsp_ = true;
        since_ = now;
        phase_ = Phase::Unbinding;
    }
    if (phase_ == Phase::Unbinding && !controlRsp_) {
        link.log(lu + ": logged off");
        phase_ = Phase::Done;
        return false;
    }
    // A negative response ends the session inside take_responses. Leaving here keeps a second
    // failure from being logged by the tests below.
    if (phase_ == Phase::Done) return false;
    // The limit applies only while a response is awaited. With none due the user may take as long
    // as they like over a screen.
    if ((controlRsp_ || pending_ > 0) && now - since_ > uint64_t(timeoutMs)) {
        fail(link, controlRsp_ ? "no response to the session's set-up or end" : "no response to a screen");
        return false;
    }
    // This comes last so that a response which arrived before the client left is counted first,
    // which can turn a failure into a completed logoff.
    if (link.clientGone()) {
        // Once the terminal has taken the goodbye screen, the session is over whether or not the
        // UNBIND goes out and is answered.
        if (phase_ == Phase::Unbinding || (phase_ == Phase::LoggingOff && pending_ == 0)) {
            link.log(lu + ": the client left during the logoff");
            phase_ = Phase::Done;
            return false;
        }
        fail(link, "the client left before it logged off");
        return false;
    }
    return true;
}

}  // namespace sim
