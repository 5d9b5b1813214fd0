// Zips written byte by byte, for what no tool makes on purpose: names in the Chinese code page
// without the UTF-8 flag, "../" and absolute names, link entries, entries that share one data
// area, sizes that lie, and very many entries. Stored (uncompressed) entries only.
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
  std::string out;
  const auto put16 = [](std::string& to, std::uint32_t v) {
    to.push_back(static_cast<char>(v & 0xFF));
    to.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  const auto put32 = [&](std::string& to, std::uint32_t v) {
    put16(to, v & 0xFFFF);
    put16(to, v >> 16);
  };
  std::vector<std::uint32_t> offsets;
  for (const ZipItem& item : items) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    if (item.sameDataAs) continue;
    const std::uint32_t size =
        item.claimedSize.value_or(static_cast<std::uint32_t>(item.content.size()));
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, item.flags);
    put16(out, 0);  // stored
    put16(out, 0);
    put16(out, 0x21);  // 1980-01-01
    put32(out, Crc32(item.content));
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(item.name.size()));
    put16(out, 0);
    out += item.name;
    out += item.content;
  }
  std::string central;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ZipItem& item = items[i];
    const ZipItem& data = item.sameDataAs ? items[*item.sameDataAs] : item;
    const std::uint32_t size =
        data.claimedSize.value_or(static_cast<std::uint32_t>(data.content.size()));
    put32(central, 0x02014b50);
    put16(central, (3u << 8) | 20u);  // made by Unix
    put16(central, 20);
    put16(central, data.flags);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, Crc32(data.content));
    put32(central, size);
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(data.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, item.unixMode << 16);
    put32(central, offsets[item.sameDataAs ? *item.sameDataAs : i]);
    central += data.name;
  }
  const auto centralStart = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  const auto count = static_cast<std::uint32_t>(items.size() > 0xFFFF ? 0xFFFF : items.size());
  put16(out, count);
  put16(out, count);
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralStart);
  put16(out, 0);
  return out;
}

}  // namespace tovask::testing
