// GBK to UTF-8 through the C library's iconv; the rest of platform/text.h is the same on
// every system (platform/text.cpp).
#include "platform/text.h"

#include <errno.h>
#include <iconv.h>

#include <new>

namespace tovask::platform {
namespace {

// Owns one conversion descriptor; iconv_open fails (for example without the conversion
// modules) become an empty result, never an exception.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports a failure as (iconv_t)-1.
  [[nodiscard]] bool ok() const {
    return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  }

  // Converts all of input. Any invalid or incomplete sequence, or a character the target
  // lacks, fails the whole conversion.
  [[nodiscard]] std::optional<std::string> Run(std::string_view input) {
    if (!ok()) return std::nullopt;
    std::string output;
    // Both directions between GBK and UTF-8 grow a text at most by half (2 GBK bytes become
    // 3 UTF-8 bytes); the loop below still copes with any growth.
    output.resize(input.size() + input.size() / 2 + 16);
    // iconv takes a non-const input pointer but never writes through it.
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = 0;
    while (inLeft > 0) {
      char* out = output.data() + used;
      std::size_t outLeft = output.size() - used;
      const std::size_t result = iconv(cd_, &in, &inLeft, &out, &outLeft);
      used = output.size() - outLeft;
      if (result != static_cast<std::size_t>(-1)) {
        // glibc counts characters converted in a non-reversible way (replaced by a
        // substitute); a lossy conversion is no conversion.
        if (result != 0) return std::nullopt;
        continue;
      }
      if (errno != E2BIG) return std::nullopt;  // EILSEQ, EINVAL: bad or cut-off input
      output.resize(output.size() * 2);
    }
    // Flush any shift state (none for these encodings, but the call is the contract).
    for (;;) {
      char* out = output.data() + used;
      std::size_t outLeft = output.size() - used;
      const std::size_t result = iconv(cd_, nullptr, nullptr, &out, &outLeft);
      used = output.size() - outLeft;
      if (result != static_cast<std::size_t>(-1)) break;
      if (errno != E2BIG) return std::nullopt;
      output.resize(output.size() * 2);
    }
    output.resize(used);
    return output;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
  try {
    Converter converter("UTF-8", "GBK");
    std::optional<std::string> result = converter.Run(gbk);
    // The result must be what the rest of the program accepts as text.
    if (result && !IsValidUtf8(*result)) return std::nullopt;
    return result;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace tovask::platform
