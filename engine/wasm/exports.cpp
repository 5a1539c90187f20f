// The web build's three exports: buffers in linear memory and one request against the module's workspace.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/reply.hpp"
#include "engine/workspace.hpp"
#include "engine/workspace_utf8.hpp"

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
  if (address == nullptr || length == 0) return;
  std::free(address);
}

// The reply's address in the low 32 bits, its length in the high 32 bits; 0 when no memory
// was left for the reply.
extern "C" __attribute__((used, export_name("hdl_request"))) std::uint64_t hdl_request(
    const char* address, std::uint32_t length) {
  // A throwing bug, running out of memory included: the page gets an error reply and keeps
  // its workspace. The reply is copied from constant text, since making a string could throw
  // again while no handler is left.
  static constexpr std::string_view kFailure =
      R"({"error":"The engine failed while handling the request.","ok":false})";
  std::string reply;
  std::string_view text = kFailure;
  try {
    construct_once();
    reply = answer(address, length);
    text = reply;
  } catch (...) {
    std::string().swap(reply);
  }
  void* out = std::malloc(text.size());
  if (out == nullptr) return 0;
  std::memcpy(out, text.data(), text.size());
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(out)) |
         (static_cast<std::uint64_t>(text.size()) << 32);
}
