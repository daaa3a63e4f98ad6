/*
 * Decides which signal names stand for which role of a two-port memory. assign() stores names
 * given as ROLE=NAME, and readFile() feeds it a file line by line. matches() and describe() use
 * the stored name of a role, and turn to the default names only when it has none. Roles are
 * numbered port by port, so the remainder by kRolesPerPort gives the role within its port.
 */
#include <cctype>
#include <fstream>

#include "Activity.h"
#include "NameText.h"

namespace TessarelActivity {

namespace {

// Must keep the order of the Role values: roleName() indexes by them and findRole() casts the
// index back.
constexpr const char* kRoleNames[kRoleCount] = {"clk_a", "en_a", "we_a", "din_a", "dout_a",
                                                "clk_b", "en_b", "we_b", "din_b", "dout_b"};

// The default names of each role of a port, before the port letter.
const std::vector<std::string>& defaultBases(int roleInPort) {
    // In the order of the roles within a port, and in lower case because matches() compares them
    // with a lower-cased name.
    static const std::vector<std::string> bases[kRolesPerPort] = {
        {"clk", "clock"},
        {"en", "enable", "ce"},
        {"we", "wen", "wr_en", "write_en"},
        {"din", "di", "wdata", "data_in"},
        {"dout", "do", "rdata", "q", "data_out"},
    };
    return bases[roleInPort];
}

}  // namespace

const char* roleName(Role role) { return kRoleNames[static_cast<int>(role)]; }

std::optional<Role> findRole(std::string_view name) {
    const std::string lower = lowerCase(trimBlanks(name));
    for (int i = 0; i < kRoleCount; ++i) {
        if (lower == kRoleNames[i])
            return static_cast<Role>(i);
    }
    return std::nullopt;
}

PortMap::PortMap() = default;

// Items take effect one by one: when a later item is refused, the ones before it stay assigned.
bool PortMap::assign(std::string_view list, std::string& error) {
    for (std::string_view item : TessarelText::split(list, ',')) {
        item = trimBlanks(item);
        if (item.empty())
            continue;
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            error = "'" + std::string(item) + "' is not ROLE=NAME";
            return false;
        }
        const std::optional<Role> role = findRole(item.substr(0, equals));
        if (!role) {
            error = "unknown role '" + std::string(trimBlanks(item.substr(0, equals))) +
                    "' (roles: clk_a, en_a, we_a, din_a, dout_a and the same with _b)";
            return false;
        }
        std::string_view name = trimBlanks(item.substr(equals + 1));
        // A leading '!' marks the signal as active low: "en_a=!cen" stores "cen" and sets the
        // flag.
        const bool low = !name.empty() && name.front() == '!';
        if (low)
            name = trimBlanks(name.substr(1));
        if (name.empty()) {
            error = "role " + std::string(roleName(*role)) + " names no signal";
            return false;
        }
        const auto index = static_cast<std::size_t>(*role);
        // Replaces the name and polarity set before, so the last assignment of a role wins.
        m_names[index] = {lowerCase(name)};
        m_activeLow[index] = low;
    }
    return true;
}

bool PortMap::readFile(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot open the port map " + path;
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The rest of a line after '#' is dropped; what is left may be empty, which assign()
        // accepts.
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        if (!assign(line, error)) {
            error = path + ":" + std::to_string(number) + ": " + error;
            return false;
        }
    }
    return true;
}

bool PortMap::matches(Role role, std::string_view name) const {
    const std::string lower = lowerCase(withoutBitRange(name));
    const auto index = static_cast<std::size_t>(role);
    // A given name shuts out the defaults: with "clk_a=sysclk", a signal "clk_a" no longer
    // matches.
    if (!m_names[index].empty()) {
        for (const std::string& wanted : m_names[index]) {
            if (lower == wanted)
                return true;
        }
        return false;
    }
    const int roleInPort = static_cast<int>(role) % kRolesPerPort;
    const char letter = static_cast<int>(role) < kRolesPerPort ? 'a' : 'b';
    // The last letter picks the port, and one underscore before it is optional: "clk_a" and "clka"
    // both leave "clk".
    if (lower.empty() || lower.back() != letter)
        return false;
    std::string_view base(lower);
    base.remove_suffix(1);
    if (!base.empty() && base.back() == '_')
        base.remove_suffix(1);
    for (const std::string& candidate : defaultBases(roleInPort)) {
        if (base == candidate)
            return true;
    }
    return false;
}

std::string PortMap::describe(Role role) const {
    const auto index = static_cast<std::size_t>(role);
    if (!m_names[index].empty())
        return (m_activeLow[index] ? "!" : "") + m_names[index].front();
    // With five roles to a port, en_b has index 6: role 1 of port b, shown as "en_b, enable_b,
    // ce_b".
    const int roleInPort = static_cast<int>(role) % kRolesPerPort;
    const char letter = static_cast<int>(role) < kRolesPerPort ? 'a' : 'b';
    std::string text;
    for (const std::string& base : defaultBases(roleInPort)) {
        if (!text.empty())
            text += ", ";
        text += base + "_" + letter;
    }
    return text;
}

}  // namespace TessarelActivity
