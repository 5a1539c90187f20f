// Text kept inside its record up to 31 bytes, on the heap beyond. The identities of view
// records ("write:12:count", "signal:40:sample") are made by the ten thousand and mostly
// run 16 to 30 bytes, just past what std::string keeps inline; in the same 32 bytes this
// type keeps them without an allocation each.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace hdl_engine::text {

class InlineText {
 public:
  static constexpr std::size_t kInline = 31;

  InlineText() noexcept { set_inline_size(0); }
  InlineText(std::string_view text) { assign_fresh(text.data(), text.size()); }
  InlineText(const std::string& text) { assign_fresh(text.data(), text.size()); }
  InlineText(const char* text) { assign_fresh(text, std::strlen(text)); }

  InlineText(const InlineText& other) {
    if (other.on_heap())
      assign_fresh(other.data(), other.size());
    else
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  }
  InlineText(InlineText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
  }
  InlineText& operator=(const InlineText& other) {
    if (this != &other) *this = InlineText(other);
    return *this;
  }
  InlineText& operator=(InlineText&& other) noexcept {
    if (this == &other) return *this;
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_inline_size(0);
    return *this;
  }
  ~InlineText() { release(); }

  // The parts one after another, written in place.
  static InlineText join(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    InlineText out;
    char* at = out.reserve_fresh(size);
    for (std::string_view part : parts) {
      copy_short(at, part.data(), part.size());
      at += part.size();
    }
    return out;
  }

  const char* data() const noexcept { return on_heap() ? heap_data() : bytes_; }
  // Always followed by a zero byte.
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return on_heap() ? heap_size() : kInline - mark(); }
  bool empty() const noexcept { return size() == 0; }
  std::string_view view() const noexcept { return std::string_view(data(), size()); }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }

  friend bool operator==(const InlineText& a, const InlineText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const InlineText& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const InlineText& a, const std::string& b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator==(const InlineText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend bool operator<(const InlineText& a, const InlineText& b) noexcept {
    return a.view() < b.view();
  }

 private:
  // The last byte tells the layouts apart: kInline - size when the text is inline (so that a
  // text of kInline bytes ends in its zero byte), kHeap when bytes_ hold a pointer and a size.
  static constexpr unsigned char kHeap = 0xff;

  unsigned char mark() const noexcept { return static_cast<unsigned char>(bytes_[kInline]); }
  bool on_heap() const noexcept { return mark() == kHeap; }
  char* heap_data() const noexcept {
    char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t heap_size() const noexcept {
    std::size_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  void set_inline_size(std::size_t size) noexcept {
    bytes_[size] = '\0';
    bytes_[kInline] = static_cast<char>(kInline - size);
  }
  void release() noexcept {
    if (on_heap()) delete[] heap_data();
  }
  // Room for `size` bytes in a text that holds nothing on the heap; the zero byte after them
  // is written here.
  char* reserve_fresh(std::size_t size) {
    if (size <= kInline) {
      set_inline_size(size);
      return bytes_;
    }
    char* p = new char[size + 1];
    p[size] = '\0';
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof p, &size, sizeof size);
    bytes_[kInline] = static_cast<char>(kHeap);
    return p;
  }
  // Parts of ids are mostly a few bytes: copied by fixed-size moves that may overlap, not by
  // a call per part.
  static void copy_short(char* to, const char* from, std::size_t size) noexcept {
    if (size > 16) {
      std::memcpy(to, from, size);
    } else if (size >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size != 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }
  void assign_fresh(const char* text, std::size_t size) {
    if (size != 0) std::memcpy(reserve_fresh(size), text, size);
    else set_inline_size(0);
  }

  alignas(sizeof(char*)) char bytes_[kInline + 1];
};

}  // namespace hdl_engine::text
