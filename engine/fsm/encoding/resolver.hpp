// A module's named constants, declared types and enumeration literals, and the resolver that
// answers names, casts and types for constant evaluation under declared HDL types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/fsm/encoding/expression.hpp"
#include "engine/fsm/encoding/int128.hpp"
#include "engine/fsm/encoding/value.hpp"
#include "engine/lexer/language.hpp"
#include "engine/lexer/token.hpp"
#include "engine/model/syntax_graph.hpp"
#include "engine/source/span.hpp"

namespace hdl_engine::fsm::encoding {

using expression::Expression;
using value::Value;

// The tokens' texts from the first token that ends after `start` to the last that begins
// before `end`: the source text between those token boundaries.
std::string text(const lexer::TokenList& tokens, std::uint64_t start, std::uint64_t end);

// The index of the bracket that closes the single-character "(", "[" or "{" at `index`, or
// none when a closer does not match or the tokens run out.
std::optional<std::size_t> matching(std::span<const lexer::Token> tokens, std::size_t index);

// One named constant: a parameter, localparam, enum member, VHDL constant or generic.
struct Definition {
  std::string type_text;  // as written; empty when the declaration has none
  Expression expression;
  bool implicit = false;  // an enum member's value implied by its position
  bool must_fit = false;  // the value must be representable in its type (enum members)
};

// A declared type name: text to resolve again, or a VHDL enumeration type.
struct TypeDefinition {
  enum class Kind : std::uint8_t { alias, enumeration };
  Kind kind = Kind::alias;
  std::string text;  // the alias's type text, or the enumeration's lookup key
};

// A resolved HDL type.
struct Type {
  // Qualifier words only, or nothing: values pass unchanged.
  struct Untyped {
    friend bool operator==(const Untyped&, const Untyped&) = default;
  };
  // Only signedness among qualifier words.
  struct Integral {
    bool is_signed = false;
    friend bool operator==(const Integral&, const Integral&) = default;
  };
  // A SystemVerilog packed vector or integer atom, 1..65536 bits.
  struct Vector {
    std::uint32_t width = 1;
    bool is_signed = false;
    friend bool operator==(const Vector&, const Vector&) = default;
  };
  // VHDL integer, natural, positive and ranged integers; low <= high.
  struct Integer {
    std::optional<std::pair<Int128, Int128>> range;
    friend bool operator==(const Integer&, const Integer&) = default;
  };
  enum class Numeric : std::uint8_t { none, is_unsigned, is_signed };
  // VHDL vectors; numeric none keeps values as character strings.
  struct LogicVector {
    std::optional<std::uint32_t> width;
    Numeric numeric = Numeric::none;
    friend bool operator==(const LogicVector&, const LogicVector&) = default;
  };
  // std_logic, std_ulogic, bit, character.
  struct Character {
    friend bool operator==(const Character&, const Character&) = default;
  };
  // VHDL enumeration types and boolean, by the type's lookup key.
  struct Enumeration {
    std::string type_name;
    friend bool operator==(const Enumeration&, const Enumeration&) = default;
  };

  std::variant<Untyped, Integral, Vector, Integer, LogicVector, Character, Enumeration> kind;

  friend bool operator==(const Type&, const Type&) = default;

  // The value converted to this type, or none when it does not convert or fit.
  std::optional<Value> apply(const Value& value) const;
};

// A word literal of a VHDL enumeration type as written, and where.
struct LiteralDeclaration {
  std::string text;
  source::Span span;
  friend bool operator==(const LiteralDeclaration&, const LiteralDeclaration&) = default;
};

// (type key, literal key).
using LiteralKey = std::pair<std::string, std::string>;

// What a module declares, collected once per module and shared by the resolvers of all its
// machines. Maps are ordered: whatever is read from them in order stays deterministic.
struct Scope {
  const lexer::TokenList* tokens = nullptr;
  const model::Module* module = nullptr;
  lexer::Language language = lexer::Language::sv;
  std::map<std::string, Definition> definitions;
  std::map<std::string, TypeDefinition> types;
  // SystemVerilog: the members of each enumeration the unit names with a typedef of its own
  // (typedef enum logic [2:0] {A, B} st_e;), by the type's key, in order. Their definitions
  // carry the base type, which two such enumerations may share.
  std::map<std::string, std::vector<std::string>> enum_members;
  std::map<LiteralKey, std::uint32_t> literals;
  std::map<LiteralKey, LiteralDeclaration> literal_declarations;
  // The plain values of enumeration literals: the first entries of every resolver's cache
  // ("no value" for a literal that two enumeration types declare).
  std::map<std::string, std::optional<Value>> literal_values;
  // VHDL record types: (type key, element key) -> the element's type text.
  std::map<std::pair<std::string, std::string>, std::string> record_elements;
  // VHDL record types: type key -> its element keys in declaration order, which a positional
  // aggregate ((S_IDLE, 0, '0')) follows.
  std::map<std::string, std::vector<std::string>> record_order;
  // VHDL: the packages whose members the unit selects by the package's name (pkg.S_IDLE).
  std::set<std::string> packages;
  // The signals, ports and variables the unit declares more than once (a block or generate
  // declaring one again): only for those does which declaration a place sees matter.
  std::set<std::string> redeclared;
  // SystemVerilog: the macros taking arguments that the unit reads for certain, as
  // object_macros gives them (`ST( -> "n) (3'd0 + (n))"); a text that calls one reads as the
  // call expanded.
  std::map<std::string, std::string> macro_calls;
};

// Names the evaluator of constant expressions asks for, resolved within one module. Each
// name is evaluated at most once per resolver; nesting is bounded by the active names and
// by the depth of type aliases.
// The levels of the expression's tree: what evaluating it nests.
std::size_t tree_depth(const Expression& expression);

class Resolver : public expression::Environment {
 public:
  // Names evaluated inside one another, at most.
  static constexpr std::size_t max_active = 128;
  // Type aliases resolved inside one another, at most.
  static constexpr int max_alias_depth = 32;
  // The nesting of one evaluation, at most: every active name, every type being read and
  // every level of every expression being evaluated counts. The two limits above allow
  // chains far deeper than any stack holds (128 names, each through 32 aliases to a bound
  // whose tree is 255 levels deep); past this a name has no value. Set so that the deepest
  // chain takes under a megabyte of a native debug build's stack and under five with the
  // address sanitizer, while 128 names that each name the next still evaluate.
  static constexpr std::size_t max_depth = 1024;
  // What reading one type text counts towards max_depth: its frame is a few levels'.
  static constexpr std::size_t type_weight = 3;

  // Collects the module's constants, interface parameters, types and literals. The module
  // and the tokens must outlive the resolver and every copy made by `fresh`.
  static Resolver collect(const model::Module& module, const lexer::TokenList& tokens,
                          lexer::Language language);
  // What `collect` gathers, for a caller that keeps it while the module's declarations stay
  // as they are (pointing it at each later read of the module and its tokens).
  static std::shared_ptr<Scope> gather(const model::Module& module, const lexer::TokenList& tokens,
                                       lexer::Language language);
  // A resolver over declarations gathered before.
  static Resolver over(std::shared_ptr<const Scope> scope) { return Resolver(std::move(scope)); }
  // A resolver over the same collected declarations with nothing evaluated yet.
  Resolver fresh() const { return Resolver(scope_); }

  const Scope& scope() const { return *scope_; }
  lexer::Language language() const { return scope_->language; }

  std::optional<Type> type_spec(std::string_view type_text, int depth);
  // The declared type of a signal of the module (or of its interface's ports), or of an
  // element of a VHDL record signal (r.state). With `at`, the declaration that place sees
  // where a block or generate declares the name again; none when two are equally near.
  std::optional<Type> signal_type(std::string_view name,
                                  std::optional<std::uint64_t> at = std::nullopt);
  std::optional<std::string> signal_type_text(
      std::string_view name, std::optional<std::uint64_t> at = std::nullopt) const;
  std::optional<Int128> integer(std::string_view expression_text);
  // The text as an expression of this module (its packages' selected members read).
  std::optional<Expression> parse(std::string_view expression_text) const;
  std::optional<Value> evaluate_as(std::string_view expression_text, const Type& type);
  std::optional<Value> evaluate_expression_as(const Expression& expression, const Type& type);

  std::optional<Value> value(std::string_view name) override;
  std::optional<Value> cast(std::string_view type_text, const Value& value) override;
  std::optional<expression::SvType> cast_type(std::string_view type_text) override;

 private:
  explicit Resolver(std::shared_ptr<const Scope> scope) : scope_(std::move(scope)) {}

  // What type_spec reads, without the memo.
  std::optional<Type> read_type(std::string_view type_text, int depth);
  std::optional<Value> evaluate_definition(const Definition& definition);
  std::optional<Value> evaluate(const Expression& expression);

  // Counts a nested piece of work towards max_depth for as long as it lasts.
  class Nesting {
   public:
    Nesting(Resolver& resolver, std::size_t weight) : resolver_(resolver), weight_(weight) {
      resolver_.depth_ += weight_;
    }
    ~Nesting() { resolver_.depth_ -= weight_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Resolver& resolver_;
    std::size_t weight_;
  };
  bool vhdl() const { return scope_->language == lexer::Language::vhdl; }

  std::shared_ptr<const Scope> scope_;
  std::map<std::string, std::optional<Value>> cache_;
  // The types read whole (not as another's alias): every state constant of a machine names the
  // same one, mostly. Only types that were read are kept, as names' values are.
  std::map<std::string, Type, std::less<>> types_;
  std::set<std::string> active_;
  std::size_t depth_ = 0;
};

}  // namespace hdl_engine::fsm::encoding
