// Zips written byte by byte, for what no tool makes on purpose: names in the Chinese code page
// without the UTF-8 flag, "../" and absolute names, link entries, sizes that lie. Stored
// (uncompressed) entries only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovask::testing {

struct ZipItem {
  std::string name;  // bytes as stored
  std::string content;
  std::uint16_t flags = 0;  // general purpose flags (0x0800: the name is UTF-8)
  // Unix mode in the upper half of the external attributes (made by Unix); 0: none.
  std::uint32_t unixMode = 0100644;
  std::optional<std::uint32_t> claimedSize;  // both sizes as the records claim them
  std::optional<std::size_t> sameDataAs;     // the central record points at that item's header
};

// A stored entry with the given name bytes and content; flags 0x0800 marks the name UTF-8.
[[nodiscard]] inline ZipItem Item(std::string name, std::string content, std::uint16_t flags = 0) {
  ZipItem item;
  item.name = std::move(name);
  item.content = std::move(content);
  item.flags = flags;
  return item;
}

[[nodiscard]] inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

[[nodiscard]] inline std::string BuildZip(const std::vector<ZipItem>& items) {
  const auto put = [](std::string& to, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) to.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
  };
  // The fields a local header and its directory record share, from "version needed" on.
  const auto common = [&](std::string& to, const ZipItem& item) {
    const std::uint32_t size =
        item.claimedSize.value_or(static_cast<std::uint32_t>(item.content.size()));
    put(to, 20, 2);
    put(to, item.flags, 2);
    put(to, 0, 2);     // stored
    put(to, 0, 2);     // 00:00
    put(to, 0x21, 2);  // 1980-01-01
    put(to, Crc32(item.content), 4);
    put(to, size, 4);
    put(to, size, 4);
    put(to, static_cast<std::uint32_t>(item.name.size()), 2);
    put(to, 0, 2);  // no extra field
  };
  std::string out;
  std::string central;
  for (const ZipItem& item : items) {
    put(central, 0x02014b50, 4);
    put(central, (3u << 8) | 20u, 2);  // made by Unix
    common(central, item);
    put(central, 0, 2);  // comment length
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, item.unixMode << 16, 4);
    put(central, static_cast<std::uint32_t>(out.size()), 4);
    central += item.name;
    put(out, 0x04034b50, 4);
    common(out, item);
    out += item.name + item.content;
  }
  const auto centralStart = static_cast<std::uint32_t>(out.size());
  const auto count = static_cast<std::uint32_t>(items.size());
  out += central;
  put(out, 0x06054b50, 4);
  put(out, 0, 4);  // disk numbers
  put(out, count, 2);
  put(out, count, 2);
  put(out, static_cast<std::uint32_t>(central.size()), 4);
  put(out, centralStart, 4);
  put(out, 0, 2);
  return out;
}

}  // namespace tovask::testing
