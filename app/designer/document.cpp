/*
 * Turns a drawing's bytes into a flat node array in one pass and answers lookups on that array by
 * node index. parse fills the text, the nodes, the child array and the sorted id lists; the
 * remaining methods are const and read them, so a node index stays valid as long as the document
 * does. Nodes hold byte offsets instead of copies, and texts are unescaped at the moment they are
 * asked for. Field lookups first pass through resolve, which replaces an atom such as &12 by the
 * one record marked *12. The free functions at the end read decimal numbers, points and bounds out
 * of such texts.
 */
#include "app/designer/document.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/files.hpp"
#include "engine/json/number.hpp"
#include "engine/lexer/names.hpp"

namespace hdl_app::designer {

namespace {

// atom_byte has to stay zero: the table below starts out zeroed, so a byte that nobody lists
// counts as part of an atom.
enum : std::uint8_t { atom_byte = 0, blank_byte = 1, delimiter_byte = 2 };

// Backslash, NUL, vertical tab and bytes from 0x80 up are not listed and therefore belong to
// atoms.
constexpr std::array<std::uint8_t, 256> byte_classes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) table[c] = blank_byte;
  for (unsigned char c : {'(', ')', '[', ']', '"'}) table[c] = delimiter_byte;
  return table;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds the case of `text` alone, so `lower` must be given in lower case already.
bool equal_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::string located_error(std::string_view message, std::string_view bytes, std::uint64_t offset) {
  const std::string_view before = bytes.substr(0, std::min<std::uint64_t>(offset, bytes.size()));
  const std::uint64_t line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_feed = before.rfind('\n');
  const std::uint64_t column = last_feed == std::string_view::npos ? offset + 1 : offset - last_feed;
  std::string out(message);
  out += " at byte " + std::to_string(offset) + " (line " + std::to_string(line) + ", column " +
         std::to_string(column) + ")";
  return out;
}

// Works with one explicit stack instead of recursion. A node gets its index when it opens, so
// indices follow document order and a parent's index is below those of its children;
// template_marks relies on that. Each node but the root takes at least one byte, so the size limit
// also keeps indices within 32 bits.
hdl_engine::Result<NativeDocument> NativeDocument::parse(std::string bytes) {
  if (bytes.size() > max_document_bytes)
    return hdl_engine::Error{"Designer document exceeds the 64 MiB reader limit"};
  NativeDocument doc;
  doc.bytes_ = std::move(bytes);
  const std::string_view text = doc.bytes_;
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();

  struct Open {
    NodeIndex node;
    std::size_t first;  // where its children begin in `pending`
  };
  // Open nodes from the outermost to the innermost; the root stays at the bottom until the input
  // ends.
  std::vector<Open> open;
  open.reserve(max_open_nodes);
  // The children of every open node, innermost last; a node's run moves to the child array
  // when it closes, so the child array needs no per-node containers.
  std::vector<NodeIndex> pending;
  // Pairs of object id and record, gathered in document order and sorted after the loop.
  std::vector<std::pair<std::uint64_t, NodeIndex>> id_records;
  doc.nodes_.reserve(size / 6 + 1);
  doc.child_list_.reserve(size / 6 + 1);
  // The root is node 0, a list over the whole text with no delimiters of its own. It takes one of
  // the max_open_nodes places.
  doc.nodes_.push_back(NativeNode{0, size, 0, 0, NodeKind::list});
  open.push_back(Open{0, 0});

  // Adds a node as the latest child of the innermost open node. A record directly after an atom
  // such as *12 is registered under id 12; the mark itself stays an ordinary child.
  auto append = [&](NodeKind kind, std::uint64_t start, std::uint64_t end) {
    const auto index = static_cast<NodeIndex>(doc.nodes_.size());
    doc.nodes_.push_back(NativeNode{start, end, 0, 0, kind});
    // Comparing with `first` keeps the first child of a node from taking a mark that stands before
    // the node itself.
    if (kind == NodeKind::record && pending.size() > open.back().first) {
      const NodeIndex before = pending.back();
      if (doc.nodes_[before].kind == NodeKind::atom)
        if (const auto id = doc.numeric_mark(before, '*'))
          id_records.emplace_back(*id, index);
    }
    pending.push_back(index);
    return index;
  };
  // Inner nodes close first, so their runs come first in the child array. In "(a (b c) d)" the
  // nodes are 1 for the outer record, 2 a, 3 the inner record, 4 b, 5 c and 6 d. Closing the inner
  // record stores 4 5, closing the outer one appends 2 3 6, which gives it first_child 2 and
  // child_count 3.
  auto close = [&](std::uint64_t end) {
    const Open top = open.back();
    open.pop_back();
    NativeNode& node = doc.nodes_[top.node];
    node.end = end;
    node.first_child = static_cast<std::uint32_t>(doc.child_list_.size());
    node.child_count = static_cast<std::uint32_t>(pending.size() - top.first);
    doc.child_list_.insert(doc.child_list_.end(), pending.begin() + static_cast<std::ptrdiff_t>(top.first),
                           pending.end());
    // Drops the closed node's children and leaves the node itself as the last pending child of its
    // parent.
    pending.resize(top.first);
  };

  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = data[i];
    const std::uint8_t cls = byte_classes[c];
    if (cls == blank_byte) {
      ++i;
    } else if (cls == atom_byte) {
      std::size_t j = i + 1;
      while (j < size && byte_classes[data[j]] == atom_byte) ++j;
      append(NodeKind::atom, i, j);
      i = j;
    } else if (c == '"') {
      // A backslash skips the byte after it, so an escaped quote does not end the text. A
      // backslash as the very last byte moves j to size + 1, which is why the test below is >= and
      // not ==.
      std::size_t j = i + 1;
      while (j < size) {
        if (data[j] == '\\') {
          j += 2;
        } else if (data[j] == '"') {
          break;
        } else {
          ++j;
        }
      }
      if (j >= size) return hdl_engine::Error{located_error("Unterminated quoted text", text, i)};
      append(NodeKind::quoted, i, j + 1);
      i = j + 1;
    } else if (c == '(' || c == '[') {
      if (open.size() >= max_open_nodes)
        return hdl_engine::Error{located_error("Designer nesting limit exceeded", text, i)};
      // The node must be appended before it is pushed: it then becomes a child of the enclosing
      // node, and pending.size() marks where its own children start. Its end is provisional until
      // close sets it.
      const NodeIndex index = append(c == '(' ? NodeKind::record : NodeKind::list, i, i);
      open.push_back(Open{index, pending.size()});
      ++i;
    } else {
      const NodeKind wanted = c == ')' ? NodeKind::record : NodeKind::list;
      // The root is itself a list, so without the size test a stray ']' would close it and leave
      // the stack empty.
      if (open.size() == 1 || doc.nodes_[open.back().node].kind != wanted)
        return hdl_engine::Error{located_error("Unexpected closing delimiter", text, i)};
      close(i + 1);
      ++i;
    }
  }
  // The position reported is the start of the innermost node still open.
  if (open.size() > 1)
    return hdl_engine::Error{
        located_error("Unclosed Designer record or list", text, doc.nodes_[open.back().node].start)};
  // Closing the root stores the top-level nodes as its children.
  close(size);
  // Records were found in document order, so sorting (id, record) keeps each id's records so.
  std::sort(id_records.begin(), id_records.end());
  doc.id_keys_.reserve(id_records.size());
  doc.id_nodes_.reserve(id_records.size());
  for (const auto& [id, record] : id_records) {
    doc.id_keys_.push_back(id);
    doc.id_nodes_.push_back(record);
  }
  return doc;
}

// The two id lists run in parallel, so the range found among the keys is also the range of
// records. The span points into this document and must not outlive it.
std::span<const NodeIndex> NativeDocument::records_with_id(std::uint64_t id) const {
  const auto range = std::equal_range(id_keys_.begin(), id_keys_.end(), id);
  return {id_nodes_.data() + (range.first - id_keys_.begin()),
          static_cast<std::size_t>(range.second - range.first)};
}

// Sorted keys make equal ids neighbours, so comparing with the last group is enough: keys 3 3 7
// give two groups, the first with two records.
std::vector<std::pair<std::uint64_t, std::vector<NodeIndex>>> NativeDocument::ids() const {
  std::vector<std::pair<std::uint64_t, std::vector<NodeIndex>>> out;
  for (std::size_t i = 0; i < id_keys_.size(); ++i) {
    if (out.empty() || out.back().first != id_keys_[i]) out.emplace_back(id_keys_[i], std::vector<NodeIndex>{});
    out.back().second.push_back(id_nodes_[i]);
  }
  return out;
}

// An atom gives its raw bytes and a quoted text its unescaped content; records, lists and anything
// that is not UTF-8 give nothing.
std::optional<std::string> NativeDocument::string_value(NodeIndex index) const {
  const NativeNode& n = nodes_[index];
  if (n.kind == NodeKind::atom) {
    const std::string_view raw = bytes(index);
    if (!is_utf8(raw)) return std::nullopt;
    return std::string(raw);
  }
  if (n.kind != NodeKind::quoted) return std::nullopt;
  // Cuts off both quotes. The parser makes quoted nodes at least two bytes long, so the length
  // cannot go below zero.
  const std::string_view inner = std::string_view(bytes_).substr(n.start + 1, n.end - n.start - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c != '\\' || i + 1 == inner.size()) {
      out += c;
      continue;
    }
    const char next = inner[++i];
    switch (next) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      // An unknown escape keeps its backslash: \q stays two characters.
      default:
        out += '\\';
        out += next;
    }
  }
  if (!is_utf8(out)) return std::nullopt;
  return out;
}

// Reads an atom made of the prefix, an optional plus sign and decimal digits: with prefix '*' both
// *12 and *+12 give 12. A bare prefix, a minus sign, any other character or a value above 64 bits
// gives nothing.
std::optional<std::uint64_t> NativeDocument::numeric_mark(NodeIndex index, char prefix) const {
  if (nodes_[index].kind != NodeKind::atom) return std::nullopt;
  std::string_view raw = bytes(index);
  if (raw.empty() || raw[0] != prefix) return std::nullopt;
  raw.remove_prefix(1);
  if (!raw.empty() && raw[0] == '+') raw.remove_prefix(1);
  if (raw.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : raw) {
    if (!is_digit(c)) return std::nullopt;
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
      return std::nullopt;
  }
  return value;
}

// A node that is not a reference resolves to itself. A reference gives nothing when no record or
// more than one carries its id. One step is enough, because the id lists hold records and never
// another reference.
std::optional<NodeIndex> NativeDocument::resolve(NodeIndex index) const {
  const auto id = numeric_mark(index, '&');
  if (!id) return index;
  const auto records = records_with_id(*id);
  if (records.size() != 1) return std::nullopt;
  return records[0];
}

// A record's first child is its class, so its pairs start at child 1; a list's start at child 0.
// In (Link name "a" shape *7 (Poly)) the mark *7 is stepped over, so `shape` has the record as its
// value and takes three children. A pair whose key is not an atom is passed over, and a last child
// without a partner is ignored.
template <class Visit>
void NativeDocument::visit_fields(NodeIndex index, Visit&& visit) const {
  const auto resolved = resolve(index);
  if (!resolved) return;
  const auto kids = children(*resolved);
  std::size_t pos = nodes_[*resolved].kind == NodeKind::record ? 1 : 0;
  while (pos + 1 < kids.size()) {
    const NodeIndex key = kids[pos];
    NodeIndex value = kids[pos + 1];
    std::size_t used = 2;
    if (pos + 2 < kids.size() && nodes_[kids[pos + 2]].kind == NodeKind::record &&
        numeric_mark(value, '*')) {
      value = kids[pos + 2];
      used = 3;
    }
    if (nodes_[key].kind == NodeKind::atom && !visit(key, value)) return;
    pos += used;
  }
}

// Keeps document order and repeated keys.
std::vector<std::pair<NodeIndex, NodeIndex>> NativeDocument::fields(NodeIndex index) const {
  std::vector<std::pair<NodeIndex, NodeIndex>> out;
  visit_fields(index, [&](NodeIndex key, NodeIndex value) {
    out.emplace_back(key, value);
    return true;
  });
  return out;
}

// The first field of that name wins. The value comes back unresolved and may still be a reference
// atom.
std::optional<NodeIndex> NativeDocument::field(NodeIndex index, std::string_view name) const {
  std::optional<NodeIndex> found;
  visit_fields(index, [&](NodeIndex key, NodeIndex value) {
    if (bytes(key) != name) return true;
    found = value;
    return false;
  });
  return found;
}

// The value is not resolved, so a reference gives its own text, such as "&12".
std::optional<std::string> NativeDocument::field_string(NodeIndex index, std::string_view name) const {
  const auto value = field(index, name);
  if (!value) return std::nullopt;
  return string_value(*value);
}

// Given a reference, answers the class of the record it names.
std::optional<std::string> NativeDocument::class_name(NodeIndex index) const {
  const auto resolved = resolve(index);
  if (!resolved || nodes_[*resolved].kind != NodeKind::record || nodes_[*resolved].child_count == 0)
    return std::nullopt;
  return string_value(children(*resolved)[0]);
}

// Resolves before each step and once more at the end, so the result is not a reference left
// unfollowed. With no names the answer is resolve(index).
std::optional<NodeIndex> NativeDocument::field_path(NodeIndex index,
                                                    std::span<const std::string_view> names) const {
  NodeIndex current = index;
  for (const std::string_view name : names) {
    const auto resolved = resolve(current);
    if (!resolved) return std::nullopt;
    const auto value = field(*resolved, name);
    if (!value) return std::nullopt;
    current = *value;
  }
  return resolve(current);
}

// The node's own text comes first, then the listed fields in that order. References can lead back
// to an earlier node, so the depth limit is what ends the recursion on a cycle.
std::optional<std::string> NativeDocument::label_text(NodeIndex index, int depth) const {
  if (depth > 8) return std::nullopt;
  if (auto text = string_value(index)) return text;
  for (const std::string_view key : {"st", "cond", "condition", "text"}) {
    if (const auto value = field(index, key))
      if (auto text = label_text(*value, depth + 1)) return text;
  }
  return std::nullopt;
}

std::optional<Point> NativeDocument::point(NodeIndex index) const {
  const auto text = string_value(index);
  if (!text) return std::nullopt;
  return parse_point(*text);
}

// The node is taken as it is, without resolving a reference. No children give an empty list, not a
// failure.
std::optional<std::vector<Point>> NativeDocument::points(NodeIndex index) const {
  std::vector<Point> out;
  for (const NodeIndex child : children(index)) {
    const auto p = point(child);
    if (!p) return std::nullopt;
    out.push_back(*p);
  }
  return out;
}

// Fields whose value is a record, a list or invalid UTF-8 are left out; repeated keys stay.
std::vector<std::pair<std::string, std::string>> NativeDocument::string_fields(NodeIndex index) const {
  std::vector<std::pair<std::string, std::string>> out;
  visit_fields(index, [&](NodeIndex key, NodeIndex value) {
    auto k = string_value(key);
    if (!k) return true;
    auto v = string_value(value);
    if (v) out.emplace_back(std::move(*k), std::move(*v));
    return true;
  });
  return out;
}

std::vector<NodeIndex> parent_table(const NativeDocument& document) {
  std::vector<NodeIndex> parents(document.size(), no_node);
  for (NodeIndex i = 0; i < document.size(); ++i)
    for (const NodeIndex child : document.children(i)) parents[child] = i;
  return parents;
}

// Gathers digits and a decimal exponent and leaves the rounding to decimal_to_double. For
// "12.50e3" the digits are 1250 and the exponent is 3 - 2 = 1, so the value is 12500.
std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (equal_ignoring_case(text, "inf") || equal_ignoring_case(text, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equal_ignoring_case(text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  const std::size_t whole_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const std::size_t whole_end = i;
  std::size_t fraction_start = i;
  std::size_t fraction_end = i;
  if (i < text.size() && text[i] == '.') {
    fraction_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    fraction_end = i;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
  if (whole_end == whole_start && fraction_end == fraction_start) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    const std::size_t digits_start = i;
    while (i < text.size() && is_digit(text[i])) {
      // Past this the value is zero or infinite whatever the digits say.
      if (exponent < 1000000000000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    // An exponent letter needs at least one digit after it, so "1e" and "1e+" fail.
    if (i == digits_start) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  const std::string_view whole = text.substr(whole_start, whole_end - whole_start);
  const std::string_view fraction = text.substr(fraction_start, fraction_end - fraction_start);
  // Each fraction digit joined to the whole ones shifts the point by one place, which the exponent
  // takes back.
  exponent -= static_cast<std::int64_t>(fraction.size());
  if (fraction.empty()) return hdl_engine::json::decimal_to_double(whole, exponent, negative);
  std::string digits;
  digits.reserve(whole.size() + fraction.size());
  digits += whole;
  digits += fraction;
  return hdl_engine::json::decimal_to_double(digits, exponent, negative);
}

// An empty piece is not a number, so an empty text, "1,,2" and a trailing comma all give nothing.
std::optional<std::vector<double>> parse_numbers(std::string_view text) {
  std::vector<double> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const auto value = parse_decimal(hdl_engine::lexer::trim_white_space(piece));
    if (!value) return std::nullopt;
    out.push_back(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// parse_decimal accepts inf and nan, so finiteness has to be tested here.
std::optional<Point> parse_point(std::string_view text) {
  const auto numbers = parse_numbers(text);
  if (!numbers || numbers->size() != 2 || !std::isfinite((*numbers)[0]) || !std::isfinite((*numbers)[1]))
    return std::nullopt;
  return Point{(*numbers)[0], (*numbers)[1]};
}

// The order of the edges is not checked: left may exceed right. Callers that need a real area test
// that themselves.
std::optional<Bounds> parse_bounds(std::string_view text) {
  const auto numbers = parse_numbers(text);
  if (!numbers || numbers->size() != 4) return std::nullopt;
  Bounds out{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!std::isfinite((*numbers)[i])) return std::nullopt;
    out[i] = (*numbers)[i];
  }
  return out;
}

}  // namespace hdl_app::designer
