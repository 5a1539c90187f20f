// Reading HDL source files: the whole file as UTF-8 text, the language by its extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/lexer/language.hpp"
#include "engine/text/result.hpp"

namespace hdl_app {

// The operating system's error as a sentence: its text and its number.
std::string os_error_text(int error_number);

// The whole file, or the operating system's error, or "stream did not contain valid UTF-8".
// Opening never waits: anything but a regular file (a FIFO, socket or device) is refused with
// "The path is not a regular file." before anything is read; a file too large to hold gives
// the system's text for memory that cannot be had.
hdl_engine::Result<std::string> read_utf8_file(const std::string& path);

// At most `limit` bytes of a regular file, read as they are. Opening never waits: a FIFO,
// socket or device is refused with "The path is not a regular file."; other failures give the
// operating system's text.
hdl_engine::Result<std::string> read_bounded(const std::string& path, std::uint64_t limit);

// v, sv, vh and svh are SystemVerilog; vhd and vhdl VHDL; compared without ASCII case.
std::optional<hdl_engine::lexer::Language> language_of(std::string_view path);

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_utf8(std::string_view bytes);

}  // namespace hdl_app
