// Host texts of LBL_ConnectEx: IPv6 addresses, zones, names and what is
// refused before any lookup.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "transport/host.h"

namespace tavlen::test {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

// Packs 16-bit groups into address bytes in network order, high byte first: 0x2001 becomes 0x20,
// 0x01 and 0x0280 becomes 0x02, 0x80. Pass at most eight groups, since a ninth would write past
// the 16 bytes; fewer leave zeros at the end.
Bytes Groups(std::initializer_list<std::uint16_t> g) {
    Bytes b{};
    int i = 0;
    for (std::uint16_t v : g) {
        b[2 * i] = static_cast<std::uint8_t>(v >> 8);
        b[2 * i + 1] = static_cast<std::uint8_t>(v & 0xFF);
        ++i;
    }
    return b;
}

TEST(Ipv6Address, TheUsualFormsAndNothingElse) {
    // An empty bytes member marks a text that must be refused.
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"::1", Groups({0, 0, 0, 0, 0, 0, 0, 1})},
        {"::", Groups({0, 0, 0, 0, 0, 0, 0, 0})},
        {"1::", Groups({1, 0, 0, 0, 0, 0, 0, 0})},
        {"fe80::1", Groups({0xfe80, 0, 0, 0, 0, 0, 0, 1})},
        {"2001:DB8:0:0:8:800:200C:417A", Groups({0x2001, 0xdb8, 0, 0, 8, 0x800, 0x200c, 0x417a})},
        {"2001:db8::8:800:200c:417a", Groups({0x2001, 0xdb8, 0, 0, 8, 0x800, 0x200c, 0x417a})},
        {"1:2:3:4:5:6:7::", Groups({1, 2, 3, 4, 5, 6, 7, 0})},
        {"::2:3:4:5:6:7:8", Groups({0, 2, 3, 4, 5, 6, 7, 8})},
        {"::ffff:192.0.2.128", Groups({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0280})},
        {"::ffff:0.0.0.0", Groups({0, 0, 0, 0, 0, 0xffff, 0, 0})},
        {"1:2:3:4:5:6:1.2.3.4", Groups({1, 2, 3, 4, 5, 6, 0x0102, 0x0304})},
        {"0001:02:3::", Groups({1, 2, 3, 0, 0, 0, 0, 0})},
        // Refused.
        {"", std::nullopt},
        {":", std::nullopt},
        {":::", std::nullopt},
        {":1::2", std::nullopt},
        {"1::2:", std::nullopt},
        {"1::2::3", std::nullopt},
        {"1:2:3:4:5:6:7", std::nullopt},
        {"1:2:3:4:5:6:7:8:9", std::nullopt},
        {"1:2:3:4:5:6:7:8::", std::nullopt},
        {"1:2:3:4::5:6:7:8", std::nullopt},
        {"12345::", std::nullopt},
        {"g::1", std::nullopt},
        {"::1.2.3", std::nullopt},
        {"::1.2.3.4.5", std::nullopt},
        {"1:2:3:4:5:6:7:1.2.3.4", std::nullopt},
        {"::1.2.3.4:1", std::nullopt},
        {"::1 ", std::nullopt},
        {"::1%eth0", std::nullopt},
        {"1.2.3.4", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing the optionals checks both outcomes at once: a refused text equals only
        // nullopt, so it cannot pass for the all-zero address of "::".
        EXPECT_EQ(ParseIpv6(c.text), c.bytes);
    }
}

TEST(HostText, TellsAddressesZonesAndNamesApart) {
    using Kind = HostParts::Kind;
    struct Case {
        const char* text;
        std::optional<Kind> kind;  // nothing: refused
        std::string zone;
        std::string name;
    };
    const Case cases[] = {
        {"127.0.0.1", Kind::kIpv4, "", ""},
        {"::1", Kind::kIpv6, "", ""},
        {"[::1]", Kind::kIpv6, "", ""},
        {"fe80::1%eth0", Kind::kIpv6, "eth0", ""},
        {"[fe80::1%eth0]", Kind::kIpv6, "eth0", ""},
        {"[fe80::1%25eth0]", Kind::kIpv6, "eth0", ""},  // written as in a URL
        {"fe80::1%25", Kind::kIpv6, "25", ""},          // bare: interface 25
        {"fe80::1%3", Kind::kIpv6, "3", ""},
        {"localhost", Kind::kName, "", "localhost"},
        {"printer.example.", Kind::kName, "", "printer.example."},
        {"lab-printer_2.site.example", Kind::kName, "", "lab-printer_2.site.example"},
        {"1printer", Kind::kName, "", "1printer"},
        {"1.2.3.4.example", Kind::kName, "", "1.2.3.4.example"},
        {"0x7f.example", Kind::kName, "", "0x7f.example"},
        {"x7f.1", Kind::kName, "", "x7f.1"},
        {"0xg", Kind::kName, "", "0xg"},
        {"[fe80::1%2]", Kind::kIpv6, "2", ""},  // no escape: the zone as it is
        {"[fe80::1%251]", Kind::kIpv6, "1", ""},
        // Refused before any lookup.
        {"", std::nullopt, "", ""},
        {"[]", std::nullopt, "", ""},
        {"[::1", std::nullopt, "", ""},
        {"::1]", std::nullopt, "", ""},
        {"[127.0.0.1]", std::nullopt, "", ""},
        {"[localhost]", std::nullopt, "", ""},
        {"[::1]:9100", std::nullopt, "", ""},
        {"127.0.0.1:9100", std::nullopt, "", ""},
        {"fe80::1%", std::nullopt, "", ""},
        {"fe80::1%eth 0", std::nullopt, "", ""},
        {"fe80::1%eth0%1", std::nullopt, "", ""},
        {"127.1", std::nullopt, "", ""},
        {"0.0.0.0", std::nullopt, "", ""},
        {"2130706433", std::nullopt, "", ""},
        {"1.2.3.4.", std::nullopt, "", ""},
        // Forms a resolver reads as 127.0.0.1 (octal, hexadecimal, fewer
        // parts), which a name lookup would connect to.
        {"0x7f.0.0.1", std::nullopt, "", ""},
        {"0x7f000001", std::nullopt, "", ""},
        {"0x7f.1", std::nullopt, "", ""},
        {"0X7F.0.0.1", std::nullopt, "", ""},
        {"0x7f.0x0.0.01.", std::nullopt, "", ""},
        {"0x", std::nullopt, "", ""},
        {"[::1%25]", std::nullopt, "", ""},  // the escape with no zone after it
        {"printer..example", std::nullopt, "", ""},
        {".printer", std::nullopt, "", ""},
        {"-printer", std::nullopt, "", ""},
        {"printer-", std::nullopt, "", ""},
        {"print er", std::nullopt, "", ""},
        {"printer/1", std::nullopt, "", ""},
        {"user@printer", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<HostParts> parts = ParseHost(c.text);
        // This has to be an ASSERT: once both sides agree, a parsed result means c.kind holds a
        // value, so *c.kind below is not read from an empty optional.
        ASSERT_EQ(parts.has_value(), c.kind.has_value());
        if (!parts) continue;
        EXPECT_EQ(parts->kind, *c.kind);
        // Zone and name are compared for each kind, so an address must leave the name empty and a
        // name must leave the zone empty.
        EXPECT_EQ(std::string(parts->zone), c.zone);
        EXPECT_EQ(std::string(parts->name), c.name);
    }
}

TEST(HostText, NameAndLabelLengthLimits) {
    const std::string label63(63, 'a');
    EXPECT_TRUE(ParseHost(label63 + ".example"));
    // The whole text is only 72 characters, so the label of 64 is what gets it refused.
    EXPECT_FALSE(ParseHost(std::string(64, 'a') + ".example"));
    // 253 characters is the longest name; a final dot does not count.
    std::string name = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    // Three labels of 63 with their dots make 192, and 61 more give 253. The ASSERT guards this
    // sum, on which the next three checks rest.
    ASSERT_EQ(name.size(), 253u);
    EXPECT_TRUE(ParseHost(name));
    EXPECT_TRUE(ParseHost(name + "."));
    // The last label grows to 62, still within 63, so the total of 254 is what causes the refusal.
    EXPECT_FALSE(ParseHost(name + "b"));
    // A zone of 64 characters is the longest.
    EXPECT_TRUE(ParseHost("fe80::1%" + std::string(64, 'z')));
    EXPECT_FALSE(ParseHost("fe80::1%" + std::string(65, 'z')));
}

TEST(HostText, NumericZones) {
    EXPECT_EQ(NumericZone("1"), 1u);
    // 2^32 - 1 is the largest value that fits in 32 bits. The next number must give nothing rather
    // than wrap round to 0.
    EXPECT_EQ(NumericZone("4294967295"), 4294967295u);
    EXPECT_EQ(NumericZone("4294967296"), std::nullopt);
    // Zero gives nothing, just as a name or an empty text does, so it is not confused with a real
    // interface number.
    EXPECT_EQ(NumericZone("0"), std::nullopt);
    EXPECT_EQ(NumericZone("eth0"), std::nullopt);
    EXPECT_EQ(NumericZone(""), std::nullopt);
}

}  // namespace
}  // namespace tavlen::test
