// MessageCatalogue: where the texts of numbered messages come from. The program reads the
// editable message file (AppContext::messageFile); a context may be given a catalogue of its
// own instead (AppContext::catalogue), which tests use to see when texts are looked up.
#pragma once

#include <string>
#include <string_view>

namespace tovask {

class MessageCatalogue {
 public:
  virtual ~MessageCatalogue() = default;
  // The value of key `code` in [section] ("Error" or "Title"); "" when there is none.
  [[nodiscard]] virtual std::string Value(std::string_view section, int code) const = 0;
};

}  // namespace tovask
