// The device key: qualified candidates, aliases, integers and row counts.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "DevDataFixture.h"
#include "captable/PowerDeviceKey.h"

namespace TessarelImpl::test {
namespace {

constexpr char NUL = '\0';

// A key on section Power_Data of an in-memory part holding `values`, with
// the given qualifier slots (nullopt: an empty slot).
class KeyFixture {
public:
    explicit KeyFixture(const Values& values,
                        const std::vector<std::optional<std::string>>& slots = {})
        : m_part(makeDevice(values), 0),
          m_key("Power_Data", m_part, static_cast<int>(slots.size()), 1, 1, 1) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]) {
                m_key.setQualifier(static_cast<int>(i), slots[i]->c_str());
            }
        }
    }
    Power_DeviceKey& key() { return m_key; }

private:
    DevicePart m_part;
    Power_DeviceKey m_key;
};

// For each position p of the expected order, a section that holds only the
// candidates from p on must answer with candidate p: this proves both which
// names are tried and in what order.
TEST(PowerDeviceKey, CandidateOrder) {
    const struct {
        std::vector<std::optional<std::string>> slots;
        std::vector<std::string> order;
    } cases[] = {
        {{}, {"KEY"}},
        {{"A"}, {"A_KEY", "KEY"}},
        {{"A", "B"}, {"A_B_KEY", "A_KEY", "B_KEY", "KEY"}},
        {{std::nullopt, "B"}, {"B_KEY", "KEY"}},
        {{"A", "B", "C"},
         {"A_B_C_KEY", "A_B_KEY", "A_C_KEY", "A_KEY", "B_C_KEY", "B_KEY", "C_KEY", "KEY"}},
        {{""}, {"_KEY", "KEY"}},      // a slot holding "" takes part
        {{"2l"}, {"2l_KEY", "KEY"}},  // qualifiers are used as given
    };
    for (const auto& c : cases) {
        for (std::size_t p = 0; p < c.order.size(); ++p) {
            Values values;
            for (std::size_t q = p; q < c.order.size(); ++q) {
                values[c.order[q]] = "v" + std::to_string(q);
            }
            KeyFixture fixture(values, c.slots);
            EXPECT_EQ(fixture.key().getKeyValue("KEY"), "v" + std::to_string(p))
                << "candidate " << c.order[p] << " with " << c.slots.size() << " slots";
        }
        KeyFixture none({{"OTHER", "x"}}, c.slots);
        EXPECT_EQ(none.key().getKeyValue("KEY"), "");
    }
}

TEST(PowerDeviceKey, FirstExistingCandidateDecides) {
    KeyFixture fixture(
        {{"A_KEY", "a0,a1,a2"}, {"KEY", "k0,k1,k2,k3"}, {"A_EMPTY", ""}, {"EMPTY", "e"}}, {"A"});
    Power_DeviceKey& key = fixture.key();
    EXPECT_EQ(key.getKeyValue("KEY", ':', 0, ',', 2), "a2");
    EXPECT_EQ(key.getKeyValue("KEY", ':', 0, ',', 3), "");  // A_KEY exists: KEY is not consulted
    EXPECT_EQ(key.getKeyValue("EMPTY"), "e");               // an empty value does not exist
    EXPECT_EQ(key.findQualifiedValue("KEY", ':', 0, ',', 1), "a1");
}

TEST(PowerDeviceKey, Aliases) {
    KeyFixture fixture({{"A_KEY", "qualified"}, {"KEY", "plain"}, {"TARGET", "t0:t1"}}, {"A"});
    Power_DeviceKey& key = fixture.key();

    key.addAlias("KEY", "TARGET");
    EXPECT_EQ(key.getKeyValue("KEY"), "t0:t1");  // the alias bypasses the qualifiers
    EXPECT_EQ(key.getKeyValue("KEY", ':', 1, NUL, 0), "t1");
    EXPECT_EQ(key.getKeyValue("key"), "");  // exact comparison: no alias, no such key
    EXPECT_EQ(key.getKeyRowCount("KEY", ':'), 2);

    key.addAlias("OTHER", "KEY");
    key.addAlias("KEY", "MISSING");  // replaces the target and moves the entry to the end
    ASSERT_EQ(key.aliases().size(), 2u);
    EXPECT_EQ(key.aliases()[0].key, "OTHER");
    EXPECT_EQ(key.aliases()[1].key, "KEY");
    EXPECT_EQ(key.aliases()[1].target, "MISSING");
    EXPECT_EQ(key.getKeyValue("KEY"),
              "");  // a target without value gives "" even though KEY exists
    EXPECT_EQ(key.getKeyValue("OTHER"), "plain");  // targets are read unqualified
    ASSERT_NE(key.findAlias("OTHER"), nullptr);
    EXPECT_EQ(key.findAlias("OTHER")->target, "KEY");
    EXPECT_EQ(key.findAlias("Other"), nullptr);

    key.removeAlias("NOT_THERE");
    key.removeAlias("other");
    EXPECT_EQ(key.aliases().size(), 2u);
    key.removeAlias("OTHER");
    ASSERT_EQ(key.aliases().size(), 1u);
    EXPECT_EQ(key.aliases()[0].key, "KEY");
    key.removeAlias("KEY");
    EXPECT_TRUE(key.aliases().empty());
    EXPECT_EQ(key.getKeyValue("KEY"), "qualified");
}

TEST(PowerDeviceKey, QualifierSlotsStayInBounds) {
    KeyFixture fixture({{"A_KEY", "a"}, {"KEY", "k"}}, {std::nullopt});
    Power_DeviceKey& key = fixture.key();
    key.setQualifier(-1, "A");
    key.setQualifier(1, "A");
    EXPECT_EQ(key.getKeyValue("KEY"), "k");
    key.setQualifier(0, "A");
    EXPECT_EQ(key.getKeyValue("KEY"), "a");

    key.setQualifierCount(2);  // new slots are empty
    EXPECT_EQ(key.qualifierCount(), 2);
    EXPECT_EQ(key.getKeyValue("KEY"), "k");

    key.setQualifierCount(-3);
    EXPECT_EQ(key.qualifierCount(), 0);
    key.setQualifier(0, "A");
    EXPECT_EQ(key.getKeyValue("KEY"), "k");

    // A huge count is capped so that the 2^k candidates stay countable; a
    // read with every slot filled still ends, at the unqualified name.
    key.setQualifierCount(1000);
    EXPECT_EQ(key.qualifierCount(), 16);
    for (int i = 0; i < 1000; ++i) {
        key.setQualifier(i, "Z");
    }
    EXPECT_EQ(key.getKeyValue("KEY"), "k");
}

TEST(PowerDeviceKey, IntegersAndRowCounts) {
    KeyFixture fixture(
        {{"N", "  12abc"}, {"ECC", "1,2;3,4"}, {"X_ROWS", "a:b:c"}, {"ROWS", "a"}, {"BAD", "none"}},
        {"X"});
    Power_DeviceKey& key = fixture.key();
    EXPECT_EQ(key.getKeyInt("N"), 12);
    EXPECT_EQ(key.getKeyInt("ECC", ";", 1, ",", 0), 3);
    EXPECT_EQ(key.getKeyInt("ABSENT"), 0);
    EXPECT_EQ(key.getKeyInt("BAD"), 0);
    EXPECT_EQ(key.getKeyRowCount("ROWS", ':'), 3);  // the qualified X_ROWS serves
    EXPECT_EQ(key.getKeyRowCount("ABSENT", ':'), 0);
}

TEST(PowerDeviceKey, SectionsAndLifetime) {
    std::unique_ptr<DevicePart> part = std::make_unique<DevicePart>(makeDevice({{"K", "v"}}), 0);
    Power_DeviceKey data("Power_Data", *part, 0, 1, 1, 1);
    Power_DeviceKey absent("Power_Manager", *part, 1, 0, 1, 1);
    EXPECT_EQ(data.sectionName(), "Power_Data");
    EXPECT_EQ(data.location(), "memory.json: Power_Data");
    EXPECT_EQ(absent.location(), "memory.json: Power_Manager");
    EXPECT_EQ(absent.getKeyValue("K"), "");
    part.reset();  // the key keeps the device's data alive
    EXPECT_EQ(data.getKeyValue("K"), "v");
}

}  // namespace
}  // namespace TessarelImpl::test
