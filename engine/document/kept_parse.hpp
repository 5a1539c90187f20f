// What a derived document keeps of its parse, as compaction and the combined check read it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/document/document.hpp"
#include "engine/presentation/data/compact/normalize.hpp"

namespace hdl_engine {

class KeptParse final : public presentation::data::compact::Kept {
 public:
  explicit KeptParse(const Document& document) : document_(document) {}
  const std::vector<lexer::Token>& significant() const override {
    return document_.significant_tokens();
  }
  const presentation::named::Index& index(std::uint8_t kinds) const override {
    return document_.named_index(kinds);
  }
  std::shared_ptr<const presentation::data::compact::OutlineItems> outline_items() const override {
    return document_.outline_items();
  }

 private:
  const Document& document_;
};

}  // namespace hdl_engine
