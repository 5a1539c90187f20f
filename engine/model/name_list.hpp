// A list of names that never changes once made and is shared by its copies: name resolution
// hands the same reads and writes to the region of every derivation that reuses them, and a
// copied graph copies a pointer instead of every name.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hdl_engine::model {

class NameList {
 public:
  using value_type = std::string;
  using size_type = std::size_t;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;
  using const_reference = const std::string&;
  using reference = const std::string&;

  NameList() = default;
  NameList(std::vector<std::string> names) { set(std::move(names)); }
  NameList(std::initializer_list<std::string> names) { set(std::vector<std::string>(names)); }
  // Shares `names` as they are, e.g. a member of a larger shared record.
  explicit NameList(std::shared_ptr<const std::vector<std::string>> names)
      : names_(std::move(names)) {
    if (names_ && names_->empty()) names_.reset();
  }

  template <class Iterator>
  void assign(Iterator first, Iterator last) {
    set(std::vector<std::string>(first, last));
  }

  const std::vector<std::string>& list() const { return names_ ? *names_ : none(); }
  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  std::size_t size() const { return names_ ? names_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::string& operator[](std::size_t i) const { return (*names_)[i]; }
  const std::string& front() const { return names_->front(); }
  const std::string& back() const { return names_->back(); }

  // Whether both hold the very same list (not only equal names).
  bool shares(const NameList& other) const { return names_ == other.names_; }

  friend bool operator==(const NameList& a, const NameList& b) {
    return a.names_ == b.names_ || a.list() == b.list();
  }
  friend bool operator==(const NameList& a, const std::vector<std::string>& b) {
    return a.list() == b;
  }

 private:
  static const std::vector<std::string>& none() {
    static const std::vector<std::string> empty;
    return empty;
  }
  void set(std::vector<std::string> names) {
    if (names.empty())
      names_.reset();
    else
      names_ = std::make_shared<const std::vector<std::string>>(std::move(names));
  }

  std::shared_ptr<const std::vector<std::string>> names_;
};

}  // namespace hdl_engine::model
