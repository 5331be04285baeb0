// simgw's host application: screens described in text (fields, their attributes and text,
// where the cursor goes) and what each answer does (by AID key and by the values typed into
// named fields: another screen, a message on the same screen, or the logoff). The application
// builds its own 3270 data stream and reads the terminal's Read Modified to find what was typed.
// It knows nothing of the carriage: the gateway lends it an AppLink to reach the LU.
// Shared by the sim/ tools only; nothing of the suite's code or headers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

using AppBytes = std::vector<uint8_t>;

// One line of the application's text and its line number in the file.
struct AppLine {
    int number;
    std::string text;
};

// A field of a screen: protected text, or an input field with a name.
struct AppItem {
    int line = 0;
    int row = 0, col = 0;  // its first character; the attribute takes the cell before it
    std::string name;      // input fields only
    std::string text;
    int length = 0;        // cells after the attribute
    bool input = false, hidden = false, bright = false, numeric = false;
};

enum class AppAction { Goto, Message, Logoff };

struct AppRule {
    int line = 0;
    uint8_t aid = 0;
    std::vector<std::pair<std::string, std::string>> when;  // field name, value
    AppAction action = AppAction::Goto;
    std::string arg;  // the screen (goto, logoff) or the text (message)
};

struct AppScreen {
    int line = 0;
    std::string name;
    std::vector<AppItem> items;
    std::string cursorField;  // the cursor: a field's first cell, or cursorRow/cursorCol
    int cursorRow = -1, cursorCol = -1, cursorLine = 0;
    int messageRow = -1, messageLine = 0;  // -1: the last row
    std::vector<AppRule> rules;
    const AppItem* field(const std::string& name) const;
};

struct HostApp {
    std::string file;
    std::vector<AppScreen> screens;  // the first is where the application starts
    const AppScreen* screen(const std::string& name) const;
};

// True for the line that begins the application's part of a script (its first screen).
bool app_begins(const std::string& line);

// Reads the application from its lines. On a fault: false, with "FILE:LINE: what is wrong".
bool app_parse(const std::string& file, const std::vector<AppLine>& lines, HostApp& app, std::string& error);

// Checks that every screen fits a display of `model` (2 to 5) and that no two fields share a
// cell. On a fault: false, with "FILE:LINE: what is wrong".
bool app_check(const HostApp& app, int model, std::string& error);

int app_rows(int model);
int app_cols(int model);
const char* app_key_name(uint8_t aid);

// The Erase/Write (Erase/Write Alternate beyond model 2) that shows the screen: its fields,
// `message` on its message line when not empty, and `kept` values refilled into the input fields
// of those names (marked modified, so that they come back with the next answer).
AppBytes app_screen_stream(const AppScreen& screen, int model, const std::string& message,
                           const std::map<std::string, std::string>& kept);

// What a Read Modified holds: the AID, the cursor, and the modified fields' data by the buffer
// address of their first cell. A short read (PA keys, Clear) has the AID alone.
struct AppReply {
    uint8_t aid = 0;
    int cursor = -1;
    std::vector<std::pair<int, std::string>> fields;  // address, text (trailing blanks dropped)
};
AppReply app_parse_reply(const uint8_t* ru, size_t n);

// What the gateway does for the application on one LU.
struct AppInbound {
    uint8_t rh[3] = {0, 0, 0};
    AppBytes ru;
};
struct AppLink {
    std::function<void(int lu, int model)> bind;
    std::function<void(int lu)> sdt, unbind;
    // A 3270 write as one chain asking for a definite response, giving the terminal direction.
    std::function<void(int lu, const AppBytes& stream, bool beginBracket)> write;
    // The LU's next LU-LU request (answered +RSP when it asks for one) or response, if one came.
    std::function<bool(int lu, AppInbound& in)> takeRequest, takeResponse;
    std::function<bool()> clientGone;
    std::function<void(const std::string&)> log;
    // A Read Modified for the log, with what was typed into non-display fields masked.
    std::function<std::string(int lu, const AppBytes& ru)> shown;
};

// One run of the application on an LU: BIND and SDT, the screens as the user answers them,
// and at the logoff the goodbye screen and UNBIND.
class AppSession {
public:
    AppSession(const HostApp& app, int lu, int model) : app_(app), lu_(lu), model_(model) {}
    // One turn; true while the application runs. The time limit is for the terminal's
    // responses; the user is waited for as long as the gateway runs.
    bool step(AppLink& link, uint64_t nowMs, int timeoutMs);
    bool failed() const { return failed_; }

    // The goodbye screen stays this long before the UNBIND, which clears the terminal's screen.
    static constexpr uint64_t kGoodbyeMs = 2000;

private:
    enum class Phase { Start, Binding, Starting, Running, LoggingOff, Unbinding, Done };
    void show(AppLink& link, const AppScreen& s, const std::string& message,
              const std::map<std::string, std::string>& kept, uint64_t now);
    void answer(AppLink& link, const AppBytes& chain, uint64_t now);
    void take_responses(AppLink& link, uint64_t now);
    void fail(AppLink& link, const std::string& why);

    const HostApp& app_;
    int lu_, model_;
    Phase phase_ = Phase::Start;
    const AppScreen* current_ = nullptr;
    bool bracket_ = false;      // a bracket is open
    int pending_ = 0;           // writes whose response has not come
    uint64_t since_ = 0;        // when the awaited response was asked for
    uint64_t goodbyeAt_ = 0;    // when the goodbye screen went out
    bool controlRsp_ = false;   // BIND, SDT or UNBIND awaits its response
    AppBytes chain_;            // the request chain being put together
    bool failed_ = false;
};

}  // namespace sim
