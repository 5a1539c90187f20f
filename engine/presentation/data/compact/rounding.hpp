// Rounding of layout coordinates for compaction: whole numbers or one decimal.
#pragma once

#include "engine/json/value.hpp"

namespace hdl_engine::presentation::data::compact {

// Rounds a number (halves away from zero) to a multiple of 1/factor, or every element of an
// array; a whole result becomes a JSON integer. Other values, integers and numbers whose scaled
// value is not finite are left alone.
void round(json::Value& value, int factor);

// Rounds the coordinates of one layout object and of the layouts nested in it.
void geometry(json::Value& layout, int factor);

}  // namespace hdl_engine::presentation::data::compact
