// The fields a pin style shares with a presentation record.
#pragma once

namespace hdl_engine::presentation::pin {

// Copies them from one to the other, either way round: a style and a presentation both have
// every one of them.
template <class From, class To>
void copy_style_fields(const From& from, To& to) {
  to.fill = from.fill;
  to.background = from.background;
  to.fill_style = from.fill_style;
  to.transparent = from.transparent;
  to.hidden = from.hidden;
  to.stroke = from.stroke;
  to.stroke_width = from.stroke_width;
  to.stroke_style = from.stroke_style;
  to.text_color = from.text_color;
  to.font_family = from.font_family;
  to.font_size = from.font_size;
  to.font_scale = from.font_scale;
  to.bold = from.bold;
  to.italic = from.italic;
}

}  // namespace hdl_engine::presentation::pin
