// Looking up and decompressing the embedded page files.
#include "desktop/assets/assets.hpp"

#include <brotli/decode.h>

namespace hdl_vorlen_desktop::assets {

// A linear scan for an exact match, leading slash included: "index.html" does not find
// "/index.html". The result points into the table's own storage.
const Asset* find_asset(AssetTable table, std::string_view key) {
  for (const Asset& asset : table)
    if (asset.key == key) return &asset;
  return nullptr;
}

bool decompress_into(const Asset& asset, unsigned char* out) {
  // Goes in as the room at `out` and comes back as the number of bytes written.
  std::size_t size = asset.plain_size;
  // One call into a buffer of the known size: a stream that is longer or shorter is corrupt.
  const auto result = BrotliDecoderDecompress(asset.size, asset.data, &size, out);
  // A stream that is too long fails for lack of room, but one that is too short still decodes
  // successfully, so the size needs its own comparison.
  return result == BROTLI_DECODER_RESULT_SUCCESS && size == asset.plain_size;
}

hdl_engine::Result<std::string> decompress(const Asset& asset) {
  std::string plain(asset.plain_size, '\0');
  if (!decompress_into(asset, reinterpret_cast<unsigned char*>(plain.data())))
    return hdl_engine::Error{"The embedded file " + std::string(asset.key) + " is damaged."};
  return plain;
}

std::string_view media_type(std::string_view key) {
  struct Type {
    std::string_view extension, media;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},          {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},            {".wasm", "application/wasm"}, {".json", "application/json"},
      {".svg", "image/svg+xml"},       {".png", "image/png"},      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},        {".txt", "text/plain"},
  };
  // The strict size comparison requires a name before the extension, so a key of just ".js" falls
  // through to the generic type, as does "/A.JS", because case counts.
  for (const auto& type : kTypes)
    if (key.size() > type.extension.size() && key.substr(key.size() - type.extension.size()) == type.extension)
      return type.media;
  return "application/octet-stream";
}

}  // namespace hdl_vorlen_desktop::assets
