// The deepest constant evaluation the caps allow, run on a painted stack of its own to show
// that it ends and how much stack it takes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "engine/fsm/encoding/resolver.hpp"
#include "engine/lexer/lexer.hpp"
#include "engine/syntax/parse.hpp"

namespace hdl_engine::fsm::encoding {
namespace {

using lexer::Language;

// A stack of its own for a thread, painted so that after a run the lowest repainted byte shows
// how deep the run went (stacks grow down). Painted once: fresh memory is slow to touch, so
// a run repaints only what it used.
class PaintedStack {
 public:
  static constexpr unsigned char kPaint = 0xA5;

  explicit PaintedStack(std::size_t size) : size_(size) {
    if (posix_memalign(&memory_, 65536, size_) != 0) memory_ = nullptr;
    if (memory_) std::memset(memory_, kPaint, size_);
  }
  ~PaintedStack() { std::free(memory_); }
  PaintedStack(const PaintedStack&) = delete;
  PaintedStack& operator=(const PaintedStack&) = delete;

  // Runs the body on a thread over this stack and answers the bytes it wrote.
  std::size_t run(const std::function<void()>& body) {
    if (!memory_) {
      ADD_FAILURE() << "no memory for the stack";
      return size_;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, memory_, size_);
    pthread_t thread;
    auto start = [](void* argument) -> void* {
      (*static_cast<const std::function<void()>*>(argument))();
      return nullptr;
    };
    const bool started = pthread_create(&thread, &attributes, start,
                                        const_cast<std::function<void()>*>(&body)) == 0;
    if (started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_TRUE(started);

    auto* bytes = static_cast<unsigned char*>(memory_);
    // Page by page with the library's compare, then byte by byte.
    static unsigned char painted_page[4096];
    std::memset(painted_page, kPaint, sizeof painted_page);
    std::size_t untouched = 0;
    while (untouched + sizeof painted_page <= size_ &&
           std::memcmp(bytes + untouched, painted_page, sizeof painted_page) == 0)
      untouched += sizeof painted_page;
    while (untouched < size_ && bytes[untouched] == kPaint) ++untouched;
    std::memset(bytes + untouched, kPaint, size_ - untouched);
    return size_ - untouched;
  }

 private:
  std::size_t size_;
  void* memory_ = nullptr;
};

// The shape of a chain of names.
struct Shape {
  const char* name;
  bool deep;    // each initializer and bound as deep a tree as the reader's caps allow
  int aliases;  // type aliases between each name and the bound that names the next
};

// "N<k>", alone or followed by "+ 0" as often as the expression reader's token cap allows.
std::string deep(std::size_t next, bool deepest) {
  std::string text = "N" + std::to_string(next);
  for (std::size_t i = 0; deepest && 1 + 2 * (i + 1) <= expression::max_tokens; ++i)
    text += " + 0";
  return text;
}

std::string alias(std::size_t name, int level) {
  return "A" + std::to_string(name) + "_" + std::to_string(level);
}

// N0 .. N127, each of a type reached through the shape's aliases whose innermost bound (and
// whose own initializer) evaluates the next name at the bottom of its tree.
std::string chain(Language language, const Shape& shape) {
  const std::size_t names = Resolver::max_active;
  const int aliases = std::max(shape.aliases, 1);
  const auto deep = [&](std::size_t next) { return encoding::deep(next, shape.deep); };
  std::string text;
  if (language == Language::sv) {
    text = "module m;\n";
    for (std::size_t k = 0; k + 1 < names; ++k) {
      text += "  typedef logic [" + deep(k + 1) + " : 0] " + alias(k, aliases - 1) + ";\n";
      for (int j = aliases - 2; j >= 0; --j)
        text += "  typedef " + alias(k, j + 1) + " " + alias(k, j) + ";\n";
      text += "  localparam " + alias(k, 0) + " N" + std::to_string(k) + " = " + deep(k + 1) +
              ";\n";
    }
    text += "  localparam N" + std::to_string(names - 1) + " = 0;\nendmodule\n";
    return text;
  }
  text = "entity e is end entity;\narchitecture rtl of e is\n";
  for (std::size_t k = 0; k + 1 < names; ++k) {
    text += "  subtype " + alias(k, aliases - 1) + " is integer range 0 to " + deep(k + 1) +
            ";\n";
    for (int j = aliases - 2; j >= 0; --j)
      text += "  subtype " + alias(k, j) + " is " + alias(k, j + 1) + ";\n";
    text += "  constant N" + std::to_string(k) + " : " + alias(k, 0) + " := " + deep(k + 1) +
            ";\n";
  }
  text += "  constant N" + std::to_string(names - 1) + " : integer := 0;\nbegin\nend architecture;\n";
  return text;
}

// The stack the deepest evaluation may take natively: half the WebAssembly build's stack
// (whose frames are smaller), and with the address sanitizer, whose frames are several times
// larger, what leaves its callers room on a thread's usual 8 MB.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackAllowed = std::size_t{6} << 20;
#else
constexpr std::size_t kStackAllowed = std::size_t{2} << 20;
#endif

// 128 names, each evaluated inside the one before: the active-name and alias limits allow
// it, but its stack would not fit, so the depth limit refuses the far end of the chain
// while a short run of the same names still evaluates.
TEST(FsmEncodingDepth, TheWorstCaseEndsOnABoundedStack) {
  const Shape shapes[] = {{"deep_aliased", true, Resolver::max_alias_depth},
                          {"deep", true, 1},
                          {"aliased", false, Resolver::max_alias_depth}};
  PaintedStack stack(std::size_t{16} << 20);
  for (const Shape& shape : shapes) {
    for (const Language language : {Language::sv, Language::vhdl}) {
      const std::string what =
          std::string(shape.name) + "_" + std::string(lexer::language_name(language));
      const lexer::TokenList tokens = lexer::lex(chain(language, shape), language);
      syntax::RegionCache regions;
      const model::SyntaxGraph& graph = syntax::parse(tokens, language, regions);
      const Resolver collected = Resolver::collect(graph.modules.back(), tokens, language);
      ASSERT_EQ(collected.scope().definitions.size(), Resolver::max_active) << what;

      Resolver resolver = collected.fresh();
      std::optional<Value> result;
      const std::size_t used = stack.run([&] { result = resolver.value("N0"); });
      EXPECT_FALSE(result.has_value()) << what;
      EXPECT_LT(used, kStackAllowed) << what;
      ::testing::Test::RecordProperty("stack_bytes_" + what, std::to_string(used));
      std::cout << "stack bytes " << what << ": " << used << "\n";

      Resolver short_run = collected.fresh();
      EXPECT_TRUE(short_run.value("N" + std::to_string(Resolver::max_active - 3))) << what;
    }
  }
}

}  // namespace
}  // namespace hdl_engine::fsm::encoding
