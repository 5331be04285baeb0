// The simulated hosts' view of their own screens: which positions lie in non-display fields,
// followed from the 3270 writes the host sends, so that its log can mask what a client typed
// there (a test log is shared; a password in it is not). Shared by the sim/ tools only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/stream3270.h"

namespace sim {

class FieldMap {
public:
    explicit FieldMap(int size = 1920) { reset(size); }

    // The screen sizes of the session: Erase/Write takes the default, Erase/Write Alternate
    // the alternate one.
    void set_sizes(int default_size, int alternate_size) {
        default_ = default_size;
        alternate_ = alternate_size;
    }

    void reset(int size) {
        attr_.assign(size_t(size > 0 ? size : 1920), -1);
        at_ = 0;
        cut_ = 0;
    }

    // One RU of host data to the LU, in order. `first` is set for the RU that begins a chain:
    // its first bytes are the command and the WCC.
    void host_ru(const uint8_t* ru, size_t n, bool first) {
        size_t k = 0;
        if (first) {
            if (n == 0) return;
            uint8_t cmd = ru[0];
            bool erase = cmd == 0xF5 || cmd == 0x7E || cmd == 0x05 || cmd == 0x0D;
            bool write = erase || cmd == 0xF1 || cmd == 0x01;
            writing_ = write;
            if (!write) return;
            if (erase) reset(cmd == 0x7E || cmd == 0x0D ? alternate_ : default_);
            k = 2;  // command and WCC
            cut_ = 0;
        }
        if (!writing_) return;
        for (; k < n; k++) take(ru[k]);
    }

    // True when the position lies in a field whose attribute says non-display.
    bool hidden(int pos) const {
        int size = int(attr_.size());
        for (int i = 0; i < size; i++) {
            int p = ((pos - 1 - i) % size + size) % size;
            if (attr_[size_t(p)] >= 0) return (attr_[size_t(p)] & 0x0C) == 0x0C;
        }
        return false;
    }

    // A client's inbound RU (a Read Modified: AID, cursor address, then buffer addresses and
    // field data) as hexadecimal, with the data of non-display fields as "**".
    std::string shown_hex(const uint8_t* ru, size_t n) const {
        std::string out;
        bool hide = false;
        char two[3];
        for (size_t k = 0; k < n; k++) {
            bool order = k >= 3 && ru[k] == 0x11 && k + 2 < n;
            if (order) hide = hidden(buffer_address(ru[k + 1], ru[k + 2]));
            size_t take = order ? 3 : 1;
            for (size_t j = 0; j < take; j++) {
                if (k >= 3 && !order && hide) {
                    out += "**";
                } else {
                    std::snprintf(two, sizeof two, "%02x", ru[k + j]);
                    out += two;
                }
            }
            k += take - 1;
        }
        return out;
    }

private:
    // The orders a write can carry, byte by byte (an order may be cut between RUs).
    void take(uint8_t b) {
        if (cut_) {
            pending_.push_back(b);
            if (pending_.size() < need_) return;
            finish_order();
            return;
        }
        switch (b) {
            case 0x11: start(0x11, 2); return;  // SBA
            case 0x1D: start(0x1D, 1); return;  // SF
            case 0x29: start(0x29, 1); return;  // SFE: count, then pairs
            case 0x2C: start(0x2C, 1); return;  // MF: count, then pairs
            case 0x28: start(0x28, 2); return;  // SA
            case 0x3C: start(0x3C, 3); return;  // RA
            case 0x12: start(0x12, 2); return;  // EUA
            case 0x08: start(0x08, 1); return;  // GE
            case 0x13: case 0x05: return;        // IC, PT
            default: put(-1); return;            // a character
        }
    }
    void start(uint8_t order, size_t need) {
        cut_ = order;
        need_ = need;
        pending_.clear();
    }
    void finish_order() {
        uint8_t order = cut_;
        const std::vector<uint8_t>& p = pending_;
        if ((order == 0x29 || order == 0x2C) && need_ == 1) {
            need_ = 1 + 2 * size_t(p[0]);  // the pairs follow
            if (need_ > 1) return;
        }
        cut_ = 0;
        int size = int(attr_.size());
        switch (order) {
            case 0x11: at_ = buffer_address(p[0], p[1]) % size; break;
            case 0x1D: put(p[0]); break;
            case 0x29: {
                int a = 0;
                for (size_t i = 1; i + 1 < p.size(); i += 2)
                    if (p[i] == 0xC0) a = p[i + 1];
                put(a);
                break;
            }
            case 0x3C: {
                int stop = buffer_address(p[0], p[1]) % size;
                do put(-1);
                while (at_ != stop);
                break;
            }
            case 0x12: at_ = buffer_address(p[0], p[1]) % size; break;
            case 0x08: put(-1); break;
            default: break;
        }
    }
    void put(int attribute) {
        attr_[size_t(at_)] = int16_t(attribute);
        at_ = (at_ + 1) % int(attr_.size());
    }

    std::vector<int16_t> attr_;  // per position: the field attribute there, -1 none
    int default_ = 1920, alternate_ = 1920;
    int at_ = 0;
    bool writing_ = false;
    uint8_t cut_ = 0;  // the order whose bytes are being gathered
    size_t need_ = 0;
    std::vector<uint8_t> pending_;
};

}  // namespace sim
