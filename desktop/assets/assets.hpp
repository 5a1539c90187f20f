// The page's files as the program carries them: Brotli streams under "/" and their path.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "engine/text/result.hpp"

namespace hdl_vorlen_desktop::assets {

struct Asset {
  std::string_view key;  // "/index.html"
  const unsigned char* data;
  std::size_t size;        // compressed
  std::size_t plain_size;  // as the page build wrote it
};

using AssetTable = std::span<const Asset>;

// The table built into the program from the page build's distribution folder.
AssetTable embedded_assets();

// The entry under exactly this key, or none.
const Asset* find_asset(AssetTable table, std::string_view key);

// The file as it was before compression, or the decoder's sentence.
hdl_engine::Result<std::string> decompress(const Asset& asset);
// The same into `plain_size` bytes at `out`, untouched before; false when the stream is damaged.
bool decompress_into(const Asset& asset, unsigned char* out);

// The media type the page must see for the key, by its extension.
std::string_view media_type(std::string_view key);

}  // namespace hdl_vorlen_desktop::assets
