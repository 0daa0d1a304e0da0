#!/usr/bin/python3
"""The web view's script bridge alone: round trips of
window.webkit.messageHandlers.kestrove.postMessage(...) to a handler
registered with reply, as the app's setup window registers it, answered at
once with a status object. The handler does what the app's does around the
command (JSON out of the call, a JSC value made from the answer's JSON).

Timed here, between one call's arrival and the next one's (the page sends the
next as soon as the previous promise resolves): one round trip each.

    webkit_bridge.py --out FILE.json [--answer STATUS.json] [--runs 100]

Needs a display (run it inside tests/e2e/run-session.sh).
"""
import argparse
import json
import statistics
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
gi.require_version("JavaScriptCore", "4.1")
from gi.repository import GLib, Gtk, JavaScriptCore, WebKit2  # noqa: E402

PAGE = """<!doctype html><meta charset="utf-8"><title>bridge</title><script>
(async () => {
  const handler = window.webkit.messageHandlers.kestrove;
  const total = %d;
  for (let i = 0; i < total; i += 1) {
    await handler.postMessage({ command: 'collector_status', args: {} });
  }
  handler.postMessage({ command: 'done', args: {} });
})();
</script>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--answer", help="a JSON file to answer each call with")
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=20)
    args = parser.parse_args()
    answer = json.load(open(args.answer)) if args.answer else {"ok": True, "server": {"collector": "bench"}}
    answer_text = json.dumps(answer)

    arrivals = []
    done = []

    def on_message(_manager, value, reply):
        arrivals.append(time.monotonic())
        call = json.loads(value.to_json(0))
        if call.get("command") == "done":
            done.append(True)
            reply.return_value(JavaScriptCore.Value.new_null(value.get_context()))
            return True
        reply.return_value(JavaScriptCore.Value.new_from_json(value.get_context(), answer_text))
        return True

    manager = WebKit2.UserContentManager()
    if not manager.register_script_message_handler_with_reply("kestrove", None):
        sys.exit("the handler could not be registered")
    manager.connect("script-message-with-reply-received::kestrove", on_message)
    view = WebKit2.WebView(user_content_manager=manager)
    view.get_settings().set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    window = Gtk.Window()
    window.set_default_size(400, 300)
    window.add(view)
    window.show_all()
    view.load_html(PAGE % (args.warmup + args.runs), "https://bench.invalid/")

    ctx = GLib.MainContext.default()
    deadline = time.monotonic() + 120
    while not done and time.monotonic() < deadline:
        ctx.iteration(True)
    if not done:
        sys.exit("the page did not finish")
    # arrivals[k+1] - arrivals[k]: the answer to call k went back, the promise
    # resolved, and call k+1 came over.
    trips = [(b - a) * 1000.0 for a, b in zip(arrivals[args.warmup:-1], arrivals[args.warmup + 1:])]
    result = {"runs": len(trips), "answer_bytes": len(answer_text), "median_ms": statistics.median(trips),
              "mean_ms": statistics.mean(trips), "p90_ms": sorted(trips)[int(0.9 * (len(trips) - 1))]}
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
