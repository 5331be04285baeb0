// The host side of the link transfer method for simgw: a TSO READY prompt (or CMS's) on a
// display LU, and the host transfer program that the PC's link engine starts there and talks to
// through the screen. It sees only what a host sees, the 3270 data stream in EBCDIC: the coding
// of the data (escapes, specials, alphabet, every host code's screen character) is learned from
// the first screen the engine writes, so no table of the terminal's buffer code is needed.
// Host data sets and CMS files are plain files in one directory. Shared by the sim/ tools only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// A host name as the path of its file below `dir`, or "" when the name is no valid data set
// name (TSO, a member as a file in the data set's folder) or CMS file id ("FN FT FM"). Only
// host name characters are let through, so no name reaches outside the directory.
std::string link_host_path(bool cms, const std::string& dir, const std::string& name);

class LinkHost {
public:
    using Bytes = std::vector<uint8_t>;
    using Log = std::function<void(const std::string&)>;

    // cells: the session's screen size (CMS keeps model 2's positions whatever it is); prefix:
    // the TSO user id, which prefixes unquoted data set names.
    LinkHost(bool cms, int cells, std::string dir, std::string prefix, Log log);

    // The command prompt, as the first write to the LU.
    Bytes prompt();
    // One inbound chain from the terminal (AID, cursor address, then the modified fields);
    // returns the write that answers it (empty: none).
    Bytes input(const Bytes& inbound);

    bool logged_off() const { return loggedOff_; }
    // Protocol deviations seen (each is logged).
    int faults() const { return faults_; }
    int transfers() const { return transfers_; }

private:
    enum class Mode { Prompt, Banner, Request, Replied, DataIn, DataOut, EndSent, WaitExit, Error };
    struct Inbound {
        uint8_t aid = 0;
        Bytes data;       // the data area's cells (first field)
        int seq = -1;     // the sequence cell, -1 when it was not sent
        std::string typed;  // the command field (prompt)
    };

    Inbound parse(const Bytes& in) const;
    Bytes prompt_screen(const std::string& message);
    Bytes program_screen(const Bytes& cells, uint8_t seq);
    bool starts_record(const Bytes& cells);
    Bytes host_error(const std::string& text);
    Bytes fault(const std::string& what);
    uint8_t next_seq(int seq) const;

    // The coding learned from the first screen.
    bool learn(const Bytes& d);
    // Decodes cells into symbols (host codes 0..255, -k for special k, -6 the record end);
    // an unfinished symbol at the end is left in `carry_`. False on an undefined cell.
    bool decode(const Bytes& cells, std::vector<int>& out);
    void put_code(Bytes& out, uint8_t host) const;
    void put_special(Bytes& out, int k) const;
    void put_text(Bytes& out, const std::string& ascii) const;
    void put_run(Bytes& out, const std::vector<int>& symbols) const;
    std::string text_of(const std::vector<int>& syms, size_t from, size_t* end) const;

    Bytes on_command(const Inbound& in);
    Bytes on_request(const std::vector<int>& syms);
    Bytes on_data_in(const Inbound& in);
    Bytes on_data_out(const Inbound& in);
    bool store_received(std::string& why);
    bool load_outgoing(std::string& why);

    bool cms_;
    int cells_, proto_;
    std::string dir_, prefix_;
    Log log_;
    Mode mode_ = Mode::Prompt;
    bool loggedOff_ = false;
    int faults_ = 0, transfers_ = 0;

    // Coding (wire EBCDIC of each screen character).
    int esc_[6] = {}, special_[11] = {}, alpha_[64] = {};
    int dec_[4][256];
    int encLevel_[256], encScreen_[256];
    int alphaHost_[64] = {};  // host code of each alphabet character
    int questionHost_ = 0x6F;
    Bytes carry_;
    int seqIn_ = 0;  // the sequence character of the screen being answered
    int lastDigit_ = -1;  // the sequence digit of the host's last screen, -1 none yet

    // The transfer under way.
    struct Request {
        bool pcSends = false, replace = false, binary = false, member = false;
        std::string name, path;
        std::vector<std::string> words;
    } req_;
    std::vector<Bytes> records_;  // data records received (host codes) or to send
    Bytes record_;
    bool eof_ = false;
    Bytes out_;                   // coded cells of a receive
    size_t outAt_ = 0;
};

}  // namespace sim
