/*
 * Checks dotted address text field by field and packs the four fields into one 32-bit value, first
 * field highest; AddressProblem then judges that value by its first byte.
 */
#include "platform/address_text.h"

namespace platform {

bool ParseAddressFields(const std::string& text, bool& allBlank, std::uint32_t& value) {
  allBlank = true;
  value = 0;
  int fields = 0;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find('.', begin);
    const std::string field =
        text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // Counting before the shift keeps a fifth field from pushing the first one out of the value.
    if (++fields > 4) return false;
    unsigned number = 0;
    if (!field.empty()) {
      if (field.size() > 3) return false;
      for (char c : field) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
      }
      if (number > 255) return false;
      allBlank = false;
    }
    // A blank field counts as 0: "10..0.1" gives 0x0A000001 with allBlank false, while "..." gives
    // 0 with allBlank true.
    value = (value << 8) | number;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return fields == 4;
}

std::string AddressProblem(bool allBlank, std::uint32_t value) {
  const std::uint32_t first = value >> 24;
  if (allBlank || value == 0) return "no address given";
  if (first == 0) return "an address 0.x.x.x names no instrument";
  if (first >= 224 && first <= 239) return "a multicast address names no instrument";
  if (first >= 240) return "an address from 240.0.0.0 up names no instrument";
  return "";
}

}  // namespace platform
