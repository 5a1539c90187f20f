// The page's side of the bridge, run at document start in every embedded page.
#include <string>

#include "desktop/platform/linux/window/gtk_shell_impl.hpp"
#include "engine/json/writer.hpp"

namespace hdl_vorlen_desktop::platform::gtk {

std::string bridge_script(std::string_view window_label) {
  std::string label;
  hdl_engine::json::append_quoted(label, window_label);
  // Pages elsewhere (never reached, as navigation there is refused) get nothing. Calls are
  // script messages whose reply is {"ok","value"} or {"ok","error"}; the promise resolves
  // with the value or rejects with the sentence. Events arrive as DOM events.
  return R"js((() => {
  if (location.protocol !== "hdl-vorlen:" || location.host !== "localhost") return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.hdlVorlen;
  if (!channel) return;
  const send = (message) =>
    channel.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  const prefix = "hdl-vorlen:";
  const listeners = new Map();
  let next = 1;
  const unlisten = (id) => {
    const entry = listeners.get(id);
    if (!entry) return;
    window.removeEventListener(prefix + entry.event, entry.listener);
    listeners.delete(id);
  };
  const bridge = {
    desktop: true,
    window: Object.freeze({ label: )js" + label + R"js( }),
    invoke: (cmd, args) => send({ cmd: String(cmd), args: args === undefined ? {} : args }),
    emit: (event, payload) => send({ event: String(event), payload: payload === undefined ? null : payload }).then(() => undefined),
    listen: (event, handler) => {
      const id = next++;
      const listener = (e) => handler(e.detail);
      listeners.set(id, { event: String(event), listener });
      window.addEventListener(prefix + String(event), listener);
      return Promise.resolve(() => unlisten(id));
    },
    unlisten,
  };
  Object.defineProperty(window, "__HDL_VORLEN__", { value: Object.freeze(bridge), enumerable: false });
})();
)js";
}

}  // namespace hdl_vorlen_desktop::platform::gtk
