// The SAIF reader: the instances' nets with their T0, T1, TX and TC, and the
// file's DURATION and TIMESCALE. A SAIF holds times and counts, not edges:
// the rates are the time-based approximations of docs/activity.md.

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "ClockRate.h"
#include "InputBuffer.h"
#include "NameText.h"

namespace TessarelActivity {

namespace {

// Turns the nested lists of a SAIF into activity rates for the requested instances. Atoms cuts the
// token stream into parentheses, words and strings and tracks the depth; SaifReader walks them by
// recursive descent, where a list method is entered after the list's keyword and returns once its
// ')' has been read. Nets under a requested scope are collected in m_bits, and finish() derives
// the rates from them after the whole file is read, because DURATION and TIMESCALE may come in
// either order and after the instances. A reader serves one read(), which moves the result out.
enum class Atom { Open, Close, Word, String };

// The parentheses, words and strings of a SAIF, over the blank-separated
// tokens; a backslash takes the next character as it is ("din\[3\]").
class Atoms {
public:
    explicit Atoms(Tokens& tokens) : m_tokens(tokens) {}

    // Returns false only when the tokens run out between two atoms; running out inside a string is
    // an error. One token can hold several atoms: "(T0" gives Open, then the word T0 on the next
    // call, so m_piece and m_pos carry over between calls. Open and Close leave m_text as it was.
    bool next(Atom& kind) {
        if (m_pos >= m_piece.size() && !refill())
            return false;
        const char c = m_piece[m_pos];
        if (c == '(') {
            ++m_pos;
            ++m_depth;
            kind = Atom::Open;
            return true;
        }
        if (c == ')') {
            ++m_pos;
            if (m_depth == 0)
                m_tokens.fail("a ')' with no '(' before it");
            --m_depth;
            kind = Atom::Close;
            return true;
        }
        m_text.clear();
        if (c == '"') {
            ++m_pos;
            // A quoted string may span several tokens, as the tokens are split at blanks. The
            // pieces are joined with one space each, so a run of blanks inside the quotes comes
            // out as a single space. Backslashes are not interpreted here.
            for (;;) {
                const std::size_t end = m_piece.find('"', m_pos);
                if (end != std::string::npos) {
                    m_text.append(m_piece, m_pos, end - m_pos);
                    m_pos = end + 1;
                    break;
                }
                m_text.append(m_piece, m_pos, std::string::npos);
                if (!refill())
                    m_tokens.fail("a string with no closing '\"' (a truncated file?)");
                m_text += ' ';
            }
            kind = Atom::String;
            return true;
        }
        // A word ends at a parenthesis or at the end of its token, so "100)" gives the word 100
        // and leaves the ')' for the next call. An escaped parenthesis does not end it, and a
        // backslash that is the token's last character is kept as text.
        while (m_pos < m_piece.size() && m_piece[m_pos] != '(' && m_piece[m_pos] != ')') {
            if (m_piece[m_pos] == '\\' && m_pos + 1 < m_piece.size())
                ++m_pos;
            m_text += m_piece[m_pos++];
        }
        kind = Atom::Word;
        return true;
    }
    const std::string& text() const { return m_text; }
    int depth() const { return m_depth; }
    Tokens& tokens() { return m_tokens; }

private:
    bool refill() {
        std::string_view token;
        if (!m_tokens.next(token))
            return false;
        // The token is copied because the view may not outlive the next read from the tokens,
        // while m_piece is used over several calls.
        m_piece.assign(token.data(), token.size());
        m_pos = 0;
        return true;
    }

    Tokens& m_tokens;
    std::string m_piece;
    std::size_t m_pos = 0;
    std::string m_text;
    int m_depth = 0;
};

// One bit of a net: its times (in the time unit) and transitions.
struct BitTimes {
    double t0 = 0.0, t1 = 0.0, tx = 0.0, tc = 0.0;
};

// Both sides are lowered, so the keywords match in any case: "(saifile" is accepted like
// "(SAIFILE".
bool isKeyword(const std::string& word, const char* keyword) {
    return lowerCase(word) == lowerCase(keyword);
}

class SaifReader {
public:
    // Only a reference to `ports` is kept, so it must outlive the reader. `instances` and `window`
    // are used up here.
    SaifReader(Tokens& tokens, const std::vector<std::string>& instances, const PortMap& ports,
               const TimeWindow& window)
        : m_atoms(tokens), m_ports(ports) {
        m_run.format = "saif";
        for (std::size_t i = 0; i < instances.size(); ++i) {
            InstanceActivity activity;
            activity.path = instances[i];
            m_run.instances.push_back(std::move(activity));
            // A key maps to a list of indices, so an instance requested twice under the same path
            // gets the results in both of its entries.
            m_scopes[scopeKey(splitInstancePath(instances[i]))].push_back(i);
        }
        m_bits.resize(instances.size() * kRoleCount);
        if (window.fromSeconds || window.toSeconds)
            m_run.notes.push_back("a SAIF holds no times of its own: --from and --to do not apply");
    }

    ActivityRun read() {
        Atom atom;
        // Reads through m_atoms directly, not through next(): a file that ends here, even an empty
        // one, is reported as not being a SAIF rather than as having unbalanced parentheses.
        if (!m_atoms.next(atom) || atom != Atom::Open || !m_atoms.next(atom) ||
            atom != Atom::Word || !isKeyword(m_atoms.text(), "SAIFILE"))
            fail("not a SAIF file: it does not start with (SAIFILE", true);
        while (next(atom) && atom != Atom::Close) {
            if (atom != Atom::Open)
                continue;
            const std::string keyword = word();
            if (isKeyword(keyword, "DURATION")) {
                m_duration = number(word());
                // Requires the ')' straight after the number, so a DURATION with anything more in
                // it is refused.
                close();
            } else if (isKeyword(keyword, "TIMESCALE")) {
                timescale();
            } else if (isKeyword(keyword, "INSTANCE")) {
                instance("");
            } else {
                skip();
            }
        }
        // Again past next(), as the end of the file is the expected outcome here and not an error.
        if (m_atoms.next(atom))
            fail("text after the end of (SAIFILE ...)");
        finish();
        return std::move(m_run);
    }

private:
    [[noreturn]] void fail(const std::string& message, bool notWaveform = false) {
        m_atoms.tokens().fail(message, notWaveform);
    }

    // The next atom; the end of the file is an error inside (SAIFILE ...).
    bool next(Atom& atom) {
        if (!m_atoms.next(atom))
            fail("unbalanced parentheses: " + std::to_string(m_atoms.depth()) +
                 " '(' not closed at the end (a truncated file?)");
        return true;
    }

    std::string word() {
        Atom atom;
        next(atom);
        // A quoted string is as good as a bare word for a name or a number.
        if (atom != Atom::Word && atom != Atom::String)
            fail("a name or number expected, not a parenthesis");
        return m_atoms.text();
    }

    void close() {
        Atom atom;
        next(atom);
        if (atom != Atom::Close)
            fail("')' expected after '" + shownText(m_atoms.text()) + "'");
    }

    // The rest of an open list, nested lists and all.
    void skip() {
        // The list's own '(' is already counted in this depth, so its ')' is the one that brings
        // the depth to one less. Entered at depth 2, a nested list goes to 3 and back to 2, and
        // the scan stops when the depth reaches 1.
        const int depth = m_atoms.depth();
        Atom atom;
        while (next(atom)) {
            if (atom == Atom::Close && m_atoms.depth() == depth - 1)
                return;
        }
    }

    double number(const std::string& text) {
        double value = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be consumed, so "12ns" is refused, as are negative values.
        if (ec != std::errc() || end != text.data() + text.size() || value < 0.0)
            fail("'" + shownText(text) + "' is not a number");
        return value;
    }

    void timescale() {
        std::string text;
        Atom atom;
        while (next(atom) && atom != Atom::Close) {
            if (atom == Atom::Open)
                fail("(TIMESCALE holds a number and a unit");
            // The parts are joined without a blank: "1" and "ns" become "1ns", which is parsed and
            // also kept as the unit's text.
            text += m_atoms.text();
        }
        double seconds = 0.0;
        std::string error;
        if (!parseTime(text, seconds, error) || seconds <= 0.0)
            fail("TIMESCALE '" + shownText(text) + "' is not a time unit (1 ns, 10 ps)");
        m_run.timeUnit = text;
        m_run.timeUnitSeconds = seconds;
    }

    // Nested INSTANCE lists recurse with the key built so far, so the key spells the full path
    // from the top. Each name is closed by kScopeEnd, which keeps scopes "a", "bc" apart from
    // "ab", "c".
    void instance(const std::string& parentKey) {
        std::string key = parentKey;
        Atom atom;
        next(atom);
        // (INSTANCE ["path"] name ...): a path string before the name is
        // split at '.' and '/'; the name is one scope (its escapes read).
        while (atom == Atom::String) {
            key += scopeKey(splitInstancePath(m_atoms.text()));
            next(atom);
        }
        while (atom == Atom::Word) {
            key += lowerCase(m_atoms.text());
            key += kScopeEnd;
            next(atom);
        }
        const auto found = m_scopes.find(key);
        // The pointer stays valid through the recursion because m_scopes is filled in the
        // constructor and not changed afterwards. It is null for a scope nobody asked for, whose
        // children must still be visited as they may be requested.
        const std::vector<std::size_t>* here = found == m_scopes.end() ? nullptr : &found->second;
        if (here != nullptr) {
            for (const std::size_t i : *here)
                m_run.instances[i].scopeFound = true;
        }
        // The loop tests the current atom before reading on, since the name loop above has already
        // taken the first atom after the name.
        for (; atom != Atom::Close; next(atom)) {
            if (atom != Atom::Open)
                continue;
            const std::string keyword = word();
            if (isKeyword(keyword, "INSTANCE")) {
                instance(key);
            } else if (isKeyword(keyword, "NET") || isKeyword(keyword, "PORT")) {
                nets(here);
            } else {
                skip();
            }
        }
    }

    // Reads entries such as (clk (T0 40) (T1 60) (TC 20)). With `here` null the entries are parsed
    // just the same, so malformed numbers are still reported, but nothing is recorded. A time that
    // is not given stays 0.
    void nets(const std::vector<std::size_t>* here) {
        Atom atom;
        while (next(atom) && atom != Atom::Close) {
            if (atom != Atom::Open)
                continue;
            const std::string name = word();
            BitTimes bit;
            while (next(atom) && atom != Atom::Close) {
                if (atom != Atom::Open)
                    continue;
                const std::string keyword = word();
                const std::string value = word();
                double* slot = isKeyword(keyword, "T0")   ? &bit.t0
                               : isKeyword(keyword, "T1") ? &bit.t1
                               : isKeyword(keyword, "TX") ? &bit.tx
                               : isKeyword(keyword, "TC") ? &bit.tc
                                                          : nullptr;
                if (slot != nullptr)
                    *slot = number(value);
                // TZ, TB, IG, IK and others are read past.
                while (next(atom) && atom != Atom::Close) {
                }
            }
            if (here != nullptr)
                record(*here, name, bit);
        }
    }

    // A net is offered to every role and may fill more than one. Each matching entry appends one
    // bit, so a bus listed as din[0] to din[7] ends with a width of 8.
    void record(const std::vector<std::size_t>& instances, const std::string& name,
                const BitTimes& bit) {
        for (const std::size_t i : instances) {
            for (int role = 0; role < kRoleCount; ++role) {
                if (!m_ports.matches(static_cast<Role>(role), name))
                    continue;
                SignalMatch& match = m_run.instances[i].signals[static_cast<std::size_t>(role)];
                std::vector<BitTimes>& bits =
                    m_bits[i * kRoleCount + static_cast<std::size_t>(role)];
                match.found = true;
                // The first matching net names the signal; later bits of the bus leave the name
                // alone.
                if (match.name.empty())
                    match.name = std::string(withoutBitRange(name));
                bits.push_back(bit);
                match.widthBits = static_cast<int>(bits.size());
            }
        }
    }

    // The share of the known time at which `bit` is active; none without any.
    static std::optional<double> activeShare(const BitTimes& bit, bool low) {
        // TX is left out of the total: T0 = 30, T1 = 60 and TX = 10 give 60/90, about 0.67, for an
        // active-high bit and 30/90, about 0.33, for an active-low one.
        const double known = bit.t0 + bit.t1;
        if (known <= 0.0)
            return std::nullopt;
        return (low ? bit.t0 : bit.t1) / known;
    }

    void finish() {
        // Without a TIMESCALE or a DURATION this is not positive and the clocks stay unset. The
        // enable, write and toggle figures are ratios and are still derived.
        const double seconds = m_duration * m_run.timeUnitSeconds;
        if (m_run.timeUnitSeconds <= 0.0)
            m_run.notes.push_back("the file gives no TIMESCALE: clocks are not derived");
        m_run.fromSeconds = 0.0;
        m_run.toSeconds = seconds;
        m_run.lengthSeconds = seconds;
        m_run.notes.push_back(
            "SAIF: the rates are time shares (T0, T1, TC), not samples at clock edges: "
            "edges = TC/2, enable = the share of time the enable is active, write rate = the "
            "share of time a write-enable bit is active (bits and enable taken as independent), "
            "toggle = data transitions over the data bits times the enabled edges");
        for (std::size_t i = 0; i < m_run.instances.size(); ++i) {
            InstanceActivity& activity = m_run.instances[i];
            Rates& rates = activity.rates;
            std::optional<double>* clocks[2] = {&rates.clockAMhz, &rates.clockBMhz};
            std::optional<double>* enables[2] = {&rates.enableA, &rates.enableB};
            std::optional<double>* writes[2] = {&rates.writeRateA, &rates.writeRateB};
            double compared = 0.0;
            double changed = 0.0;
            for (int port = 0; port < 2; ++port) {
                // Selects this port's slots; the role numbers 0 to 4 used below are relative to
                // the port. The explicit reference return type avoids copying the vector.
                const auto bits = [&](int role) -> const std::vector<BitTimes>& {
                    return m_bits[i * kRoleCount +
                                  static_cast<std::size_t>(port * kRolesPerPort + role)];
                };
                const auto low = [&](int role) {
                    return m_ports.activeLow(static_cast<Role>(port * kRolesPerPort + role));
                };
                // A port without a clock net contributes nothing, and one without a usable enable
                // gets only its clock figures.
                if (bits(0).empty())
                    continue;
                // A clock period has two transitions, so TC = 2000 means 1000 rising edges. An odd
                // TC leaves a half, which the stored count drops but the rates keep.
                const double edges = bits(0).front().tc / 2.0;
                PortCounts& counts = activity.ports[static_cast<std::size_t>(port)];
                counts.risingEdges = static_cast<std::uint64_t>(edges);
                if (seconds > 0.0)
                    *clocks[port] = clockMhz(edges, seconds);
                if (bits(1).empty())
                    continue;
                const std::optional<double> enable = activeShare(bits(1).front(), low(1));
                if (!enable)
                    continue;
                *enables[port] = *enable;
                if (!bits(2).empty()) {
                    // Bits taken as independent of each other and of the
                    // enable: the share of time any bit is active.
                    double none = 1.0;
                    // Multiplies the shares of time each bit is inactive: active shares of 0.5 and
                    // 0.2 give 0.5 * 0.8 = 0.4, so a write rate of 0.6. A bit with no known time
                    // counts as inactive.
                    for (const BitTimes& bit : bits(2))
                        none *= 1.0 - activeShare(bit, low(2)).value_or(0.0);
                    *writes[port] = 1.0 - none;
                }
                const double enabledEdges = edges * *enable;
                for (const int role : {3, 4}) {
                    for (const BitTimes& bit : bits(role)) {
                        changed += bit.tc;
                        // The first enabled edge has no earlier one to compare with, hence the
                        // minus one. With 1000 edges and an enable of 0.5, each data bit adds 499
                        // comparisons; two bits with TC = 100 each then give 200/998, about 0.2.
                        // The maximum keeps fewer than one enabled edge from subtracting.
                        compared += std::max(0.0, enabledEdges - 1.0);
                    }
                }
            }
            // The sums run over both ports, so an instance has one toggle rate. It is capped at 1
            // because data can change several times between enabled edges, and stays unset when
            // nothing could be compared.
            if (compared > 0.0)
                rates.toggle = std::min(1.0, changed / compared);
        }
    }

    Atoms m_atoms;
    const PortMap& m_ports;
    ActivityRun m_run;
    std::unordered_map<std::string, std::vector<std::size_t>> m_scopes;
    std::vector<std::vector<BitTimes>> m_bits;  // by instance and role
    double m_duration = 0.0;
};

}  // namespace

ActivityRun readSaif(Tokens& tokens, const std::vector<std::string>& instances,
                     const PortMap& ports, const TimeWindow& window) {
    return SaifReader(tokens, instances, ports, window).read();
}

}  // namespace TessarelActivity
