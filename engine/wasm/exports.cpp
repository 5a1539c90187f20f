// The web build's three exports: buffers in linear memory and one request against the module's workspace.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/workspace/reply.hpp"
#include "engine/workspace/workspace.hpp"
#include "engine/workspace/utf8.hpp"

extern "C" void __wasm_call_ctors();

namespace {

// Zero-initialised data needs no constructor, so the guard holds before any has run. The
// host may have run the constructors itself (through _initialize); the first of them then
// marks the work done.
bool constructed = false;
__attribute__((constructor(101))) void mark_constructed() { constructed = true; }

void construct_once() {
  if (constructed) return;
  constructed = true;
  __wasm_call_ctors();
}

// One workspace for the module instance's lifetime, never destroyed.
hdl_engine::Workspace& workspace() {
  static auto* instance = new hdl_engine::Workspace();
  return *instance;
}

// Replies handed out and not yet freed, kept whole: the page reads a reply where it was
// written, instead of from a copy. A reply is a heap object, so its bytes never move (a short
// reply's bytes lie inside the object). Usually one or two are out at a time.
std::vector<std::unique_ptr<std::string>>& replies() {
  static auto* kept = new std::vector<std::unique_ptr<std::string>>();
  return *kept;
}

// Takes back a reply handed out, if the address is one's.
bool release_reply(const void* address) {
  auto& kept = replies();
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (static_cast<const void*>((*it)->data()) == address) {
      kept.erase(it);
      return true;
    }
  return false;
}

std::string answer(const char* address, std::uint32_t length) {
  std::string_view bytes(address ? address : "", address ? length : 0);
  if (auto bad = hdl_engine::utf8_error(bytes)) return hdl_engine::error_reply_text(*bad);
  return workspace().dispatch(bytes);
}

}  // namespace

extern "C" __attribute__((used, export_name("hdl_alloc"))) void* hdl_alloc(std::uint32_t length) {
  construct_once();
  if (length == 0) return nullptr;
  return std::calloc(length, 1);
}

extern "C" __attribute__((used, export_name("hdl_free"))) void hdl_free(void* address,
                                                                         std::uint32_t length) {
  construct_once();
  if (address == nullptr || release_reply(address)) return;
  if (length == 0) return;
  std::free(address);
}

// The reply's address in the low 32 bits, its length in the high 32 bits; 0 when no memory
// was left for the reply.
extern "C" __attribute__((used, export_name("hdl_request"))) std::uint64_t hdl_request(
    const char* address, std::uint32_t length) {
  // A throwing bug, running out of memory included: the page gets an error reply and keeps
  // its workspace.
  constexpr std::string_view kFailure = hdl_engine::kEngineFailureReply;
  const void* out = nullptr;
  std::size_t size = 0;
  try {
    construct_once();
    auto& kept = replies();
    kept.push_back(std::make_unique<std::string>(answer(address, length)));
    out = kept.back()->data();
    size = kept.back()->size();
  } catch (...) {
    out = nullptr;
  }
  if (out == nullptr) {
    // Copied from constant text, since making a string could throw again while no handler
    // is left.
    void* copy = std::malloc(kFailure.size());
    if (copy == nullptr) return 0;
    std::memcpy(copy, kFailure.data(), kFailure.size());
    out = copy;
    size = kFailure.size();
  }
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(out)) |
         (static_cast<std::uint64_t>(size) << 32);
}
