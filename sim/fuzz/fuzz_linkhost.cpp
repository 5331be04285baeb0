// Fuzz target: simgw's link transfer host, fed the terminal's answers. After the prompt, the
// program's start and a translation table, every piece of the input is one answer: a request
// (send or receive, text or binary, of a host file in a scratch directory), a structured answer
// (AID, sequence character, data area) or raw bytes. Any answer must be taken without harm, and
// every buffer address the host writes must lie on the session's screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/linkhost.h"
#include "sim/stream3270.h"

namespace {

using Bytes = std::vector<uint8_t>;

void sba(Bytes& o, int at) {
    o.push_back(0x11);
    sim::put_buffer_address(o, at);
}

void put(Bytes& o, const std::string& ascii) {
    for (char c : ascii) o.push_back(sim::ebcdic_of_latin1(uint8_t(c)));
}

// An answer to the program's screen: Enter, the data area from position 1, the sequence cell.
Bytes answer(int proto, const Bytes& data, uint8_t seq) {
    Bytes o = {0x7D, 0x40, 0x40};
    sba(o, 1);
    o.insert(o.end(), data.begin(), data.end());
    sba(o, proto - 1);
    o.push_back(seq);
    return o;
}

void check(const Bytes& w, int cells) {
    for (size_t k = 2; k + 2 < w.size(); k++) {
        if (w[k] != 0x11) continue;
        int a = (w[k + 1] & 0x3F) << 6 | (w[k + 2] & 0x3F);
        if (a >= cells) std::abort();
        k += 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int kCells[4] = {1920, 2560, 3440, 3564};
    bool cms = data[0] & 1;
    int cells = kCells[(data[0] >> 1) & 3], proto = cms ? 1920 : cells;
    // The host's files go to a scratch directory of the run, removed at its end.
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/fuzz_linkhost-XXXXXX";
        if (!mkdtemp(tmpl)) return 0;
        dir = tmpl;
        std::atexit([] { std::filesystem::remove_all(dir); });
    }
    sim::LinkHost host(cms, cells, dir, "USER", [](const std::string&) {});
    check(host.prompt(), cells);
    Bytes start = {0x7D, 0x40, 0x40};
    sba(start, cms ? cells - 160 : 161);
    put(start, cms ? "QMCMS" : "QMTSO");
    check(host.input(start), cells);
    // A translation table: the escapes, specials and alphabet as text, then each host code with
    // a screen character of its own (level 0 from 0x40 up, level 1 below).
    const std::string esc = " <>&()", special = "=*+-/:%;_?'",
                      alpha = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.,";
    Bytes table;
    put(table, "N" + esc + special + alpha);
    for (int h = 0; h < 256; h++) {
        put(table, std::string(1, alpha[size_t(h >> 4)]) + alpha[size_t(h & 15)] + esc[h >= 0x40 ? 0 : 1]);
        table.push_back(uint8_t(h >= 0x40 ? h : h + 0x40));
    }
    check(host.input(answer(proto, table, sim::ebcdic_of_latin1('0'))), cells);
    for (size_t at = 1; at < size;) {
        size_t end = at;
        while (end < size && data[end] != 0xFE) end++;
        Bytes piece(data + at, data + end);
        at = end + 1;
        if (piece.empty()) continue;
        Bytes in;
        if (piece[0] & 0x80) {
            in.assign(piece.begin() + 1, piece.end());
        } else if (piece[0] & 0x20) {
            // The request marker (escape 3 and the second special), the request, the record end.
            std::string name = piece.size() > 1 && piece[1] & 1 ? "B" : "A";
            std::string words = cms ? std::string(piece[0] & 1 ? "S" : "R") + " Y " + name + " TEXT A1 80 F 0 0 ASIS " +
                                          (piece[0] & 2 ? "B" : "T") + " N N"
                                    : std::string(piece[0] & 1 ? "S" : "R") + " Y " + name +
                                          ".TEXT PS SHR * TRKS 2 2 0 80 3120 FB 0 0 ASIS " + (piece[0] & 2 ? "B" : "T") +
                                          " N";
            Bytes cells_in;
            put(cells_in, "&*" + words + ":");
            in = answer(proto, cells_in, sim::ebcdic_of_latin1('0'));
        } else {
            uint8_t seq = piece.size() > 1 ? sim::ebcdic_of_latin1(uint8_t(alpha[piece[1] % 10])) : 0x6C;
            in = answer(proto, Bytes(piece.begin() + (piece.size() > 1 ? 2 : 1), piece.end()), seq);
            if (piece[0] & 0x40) in[0] = 0x6C;  // PA1
        }
        check(host.input(in), cells);
    }
    return 0;
}
