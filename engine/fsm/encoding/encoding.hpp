// One state machine's encoding: the types of its state register and next-state signal, the
// labels of its case statements, and which label an assigned value selects.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fsm/encoding/resolver.hpp"

namespace hdl_engine::fsm::encoding {

// One case statement over the state register.
struct CaseEncoding {
  std::string case_kind;  // "casex" and "casez" match with wildcards
  // (member text, its expression) per choice member in source order, others/default left out.
  std::vector<std::pair<std::string, Expression>> labels;
  // The context SystemVerilog labels and values are compared in; no signedness: none.
  std::uint32_t width = 0;
  std::optional<bool> is_signed;
  // The labels' values, evaluated at the first resolve (they do not depend on the value).
  std::optional<std::vector<std::optional<Value>>> values;
};

class Encoding {
 public:
  // The encoding of the machine whose case statements stand in `region`. `module_resolver`
  // is the module's resolver as `Resolver::collect` made it; the encoding evaluates with a
  // fresh copy, so the module is read once for all its machines. Names are keys.
  // `selector`: the key the state case is written over when it is not `state` (the record
  // copy's element, v.state of case v.state); empty otherwise.
  static Encoding build(const Resolver& module_resolver, const model::Region& region,
                        std::string_view state, std::string_view next,
                        std::string_view selector = {});
  // The same from scratch, for a single machine.
  static Encoding build(const model::Module& module, const model::Region& region,
                        std::string_view state, std::string_view next,
                        const lexer::TokenList& tokens, lexer::Language language);

  // The one label the assigned value selects, or none (no label or several, or an
  // incomplete encoding). `to_next`: the target is the next-state signal.
  std::optional<std::string> resolve(std::string_view value_text, bool to_next);
  // Whether the value has a value of the machine's type that no label carries (a declared
  // state that no case choice names).
  bool selects_no_label(std::string_view value_text, bool to_next);
  // The states a range choice of case inside names ([A:C], by its member text), lowest code
  // first; empty when its bounds or the literals have no value. Null for other members.
  const std::vector<std::string>* range(const std::string& member_text) const;
  // The enumeration literals of the state's type from the low to the high bound text of a
  // VHDL range, by position; none when a bound is no literal of that type.
  std::vector<std::pair<std::uint32_t, std::string>> range_literals(
      const std::pair<std::string, std::string>& bounds);
  bool has_ranges() const { return !ranges_.empty(); }
  // The state register's enumeration literals as written, by key; empty for other types.
  std::map<std::string, LiteralDeclaration> state_declarations() const;

  const std::optional<Type>& state_type() const { return state_type_; }
  const std::optional<Type>& next_type() const { return next_type_; }
  const std::vector<CaseEncoding>& cases() const { return cases_; }
  bool complete() const { return complete_; }
  Resolver& resolver() { return resolver_; }

 private:
  explicit Encoding(Resolver resolver) : resolver_(std::move(resolver)) {}

  std::optional<Value> label_value(const CaseEncoding& encoding, const Expression& label);
  // The labels the value selects; none when it or a label has no value, or the encoding is
  // incomplete. Kept per value text: a machine assigns the same few values many times.
  const std::optional<std::set<std::string>>& matching_labels(std::string_view value_text,
                                                              bool to_next);
  std::optional<std::set<std::string>> match(std::string_view value_text, bool to_next);

  std::optional<Type> state_type_;
  std::optional<Type> next_type_;
  Resolver resolver_;
  std::vector<CaseEncoding> cases_;
  std::map<std::string, std::vector<std::string>> ranges_;
  bool complete_ = false;
  // matching_labels' answers, by value text; [1] for the next-state signal.
  std::map<std::string, std::optional<std::set<std::string>>, std::less<>> matched_[2];
};

}  // namespace hdl_engine::fsm::encoding
