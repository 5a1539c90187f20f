// Writes the dispatch benchmark's request texts, one a line, for bench/wasm_bench.mjs; with the
// argument "foreign_names", on the large unit opened without its packages; with "one_unit" or
// "many_units" and a byte count, on that shape at that size (the page's diagram benchmarks).
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/request_sequence.hpp"

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "";
  const hdl_bench::Shape shape = name == "foreign_names" ? hdl_bench::Shape::foreign_names
                                 : name == "many_units"  ? hdl_bench::Shape::many_units
                                                         : hdl_bench::Shape::one_unit;
  const std::size_t bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
  for (const std::string& request : hdl_bench::request_sequence(shape, bytes))
    std::cout << request << '\n';
  return 0;
}
