// IPv4 addresses as a person writes them: on a command line, in a file of addresses,
// in a stored setting. The dialogs' address control holds the same four fields.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// "a.b.c.d" with each field empty (blank) or a decimal number 0..255, as an IP
// address control would hold it. False for any other text.
bool ParseAddressFields(const std::string& text, bool& allBlank, std::uint32_t& value);

// Why an address the fields hold cannot be an instrument's ("" when it can): no
// address at all, a "this network" address (0.x.x.x), a multicast address or one of
// the reserved range with the broadcast address. A TCP connection to any of them
// either fails or reaches nobody, so it is a mistake wherever it was written.
std::string AddressProblem(bool allBlank, std::uint32_t value);

}  // namespace platform
