// A retained Designer archive at its largest drawing (64 MiB), written beside an HDL file.
#pragma once

#include <fstream>
#include <string>

#include "app/designer/copy/archive.hpp"

namespace hdl_bench {

inline void write_largest_archive_beside(const std::string& hdl_path) {
  hdl_app::designer::copy::Archive archive;
  archive.source_path = "fsm.sv";
  archive.machine_uid = "{0B4F1C2E-7A35-4D0B-9E61-3C2A1F8D9E77}";
  archive.world_scale = 0.25;
  archive.project_document = {"hds.hdp", {'[', ']'}};
  archive.native_document.path = "fsm.sm";
  archive.native_document.bytes.resize(hdl_app::designer::copy::kNativeDocumentLimit);
  // The low byte of i * 131 repeats every 256 bytes; i >> 9 shifts it by one per 512-byte block,
  // so byte 0 is 0, byte 2 is 6 (262 - 256) and byte 512 is 1.
  for (std::size_t i = 0; i < archive.native_document.bytes.size(); ++i)
    archive.native_document.bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  // The suffix follows the whole name, extension included; the temporary stream is flushed and
  // closed when this statement ends.
  std::ofstream(hdl_path + ".zuzuzoviz-import.json", std::ios::binary) << archive.to_text();
}

}  // namespace hdl_bench
