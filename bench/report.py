#!/usr/bin/python3
"""Prints the benchmark table from the results bench/run.sh collected.

    report.py RESULTS_DIR [--markdown]
"""
import json
import os
import statistics
import sys


def load(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, digits=0):
    if value is None:
        return "–"
    return f"{value:,.{digits}f}"


def ratio(a, b):
    return f"{a / b:.2f}×" if a is not None and b else "–"


def verdict(value, limit):
    if value is None:
        return ""
    return "met" if value <= limit else f"missed (×{value / limit:.1f})"


class Table:
    def __init__(self, title, header):
        self.title = title
        self.header = header
        self.rows = []

    def add(self, *cells):
        self.rows.append([str(c) for c in cells])

    def text(self, markdown):
        out = [f"### {self.title}" if markdown else f"== {self.title}", ""]
        rows = [self.header] + self.rows
        if markdown:
            out.append("| " + " | ".join(self.header) + " |")
            out.append("|" + "|".join("---" for _ in self.header) + "|")
            out += ["| " + " | ".join(r) + " |" for r in self.rows]
        else:
            widths = [max(len(r[i]) for r in rows) for i in range(len(self.header))]
            for n, r in enumerate(rows):
                out.append("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
                if n == 0:
                    out.append("  ".join("-" * w for w in widths))
        return "\n".join(out) + "\n"


def family_memory(samples, pick):
    """Medians over runs of RSS and PSS (MB) of the processes `pick` keeps."""
    rss, pss = [], []
    for sample in samples:
        procs = [p for p in sample["memory"] if pick(p)]
        if procs:
            rss.append(sum(p["rss"] for p in procs))
            pss.append(sum(p["pss"] for p in procs))
    return med(rss), med(pss)


START_ROWS = [
    ("kestrove-paired", "Kestrove, paired (tray only)"),
    ("kestrove-paired-first-on-display", "Kestrove, paired, first GTK program on the X display"),
    ("kestrove-paired-no-gl", "Kestrove, paired, GDK_GL=disable"),
    ("kestrove-unpaired", "Kestrove, unpaired (the setup window opens)"),
    ("peer", "syncthingtray --single-instance"),
    ("peer-no-gl", "syncthingtray, QT_XCB_GL_INTEGRATION=none"),
    ("minimal-tray", "minimal GTK 3 + Ayatana tray (bench/minimal_tray.c)"),
    ("minimal-tray-first-on-display", "the same, first GTK program on the X display"),
    ("minimal-tray-no-gl", "the same, GDK_GL=disable"),
]

is_app = lambda p: p["name"] in ("kestrove", "syncthingtray", "minimal_tray")  # noqa: E731


def point(samples, key):
    return med(s.get(key) for s in samples)


def startup_tables(desktop, goals):
    start = desktop.get("startup")
    if not start:
        return []
    runs = len(start.get("kestrove-paired", []))
    peer_full = point(start.get("peer", []), "full_menu")
    t = Table(f"Start-up (ms from spawn) and memory (MB, read {desktop.get('settle', 2):g} s after the full menu; "
              f"with the window {desktop.get('window_settle', 2):g} s after its heading), median of {runs}",
              ["program", "item registered", "first menu", "full menu", "page heading", "full menu ÷ peer",
               "registrations per start", "app RSS / PSS", "all processes PSS", "GL driver loaded"])
    for kind, label in START_ROWS:
        samples = start.get(kind)
        if not samples:
            continue
        rss, pss = family_memory(samples, is_app)
        _, total = family_memory(samples, lambda p: True)
        gl = sorted({p["name"] for s in samples for p in s["memory"] if p.get("gl")})
        t.add(label, fmt(point(samples, "registered")), fmt(point(samples, "first_menu")),
              fmt(point(samples, "full_menu")), fmt(point(samples, "heading")),
              ratio(point(samples, "full_menu"), peer_full),
              "–" if "registrations" not in samples[0] else
              "–".join(sorted({str(s["registrations"]) for s in samples}, key=int)),
              f"{fmt(rss, 1)} / {fmt(pss, 1)}", fmt(total, 1),
              ", ".join(gl) if gl else "no")

    unpaired = start.get("kestrove-unpaired", [])
    m = Table(f"Memory with the setup window open, MB (median of {runs})", ["process", "RSS", "PSS"])
    for label, pick in (("kestrove (the app)", is_app),
                        ("WebKitWebProcess", lambda p: p["name"].startswith("WebKitWebProces")),
                        ("WebKitNetworkProcess", lambda p: p["name"].startswith("WebKitNetworkPr")),
                        ("all processes", lambda p: True)):
        rss, pss = family_memory(unpaired, pick)
        m.add(label, fmt(rss, 1), fmt(pss, 1))

    paired = start.get("kestrove-paired", [])
    for ours_kind, floor_kind, setting in (
            ("kestrove-paired", "minimal-tray", "default GL setting"),
            ("kestrove-paired-first-on-display", "minimal-tray-first-on-display",
             "default GL setting, first GTK program on the display"),
            ("kestrove-paired-no-gl", "minimal-tray-no-gl", "GDK_GL=disable")):
        a = point(start.get(ours_kind, []), "registered")
        b = point(start.get(floor_kind, []), "registered")
        if a is not None and b is not None:
            goals.add(f"start-up to the item registered ≤ 1.1× the bare tray ({setting})",
                      f"{fmt(a)} / {fmt(b)} ms = {ratio(a, b)}", verdict(a, 1.1 * b))
    counts = [s.get("registrations") for s in paired if s.get("registrations") is not None]
    if counts:
        goals.add("the item registers once per start", f"{min(counts)}–{max(counts)} times",
                  "met" if max(counts) == 1 else "missed")
    _, pss_window = family_memory(unpaired, lambda p: True)
    goals.add(f"PSS of the app and its WebKit processes {desktop.get('window_settle', 2):g} s after the window "
              "maps ≤ 150 MB", f"{fmt(pss_window, 1)} MB", verdict(pss_window, 150))
    return [t, m]


def idle_table(desktop, goals):
    idle = desktop.get("idle")
    if not idle:
        return []
    t = Table("Idle, no window: CPU time of the program and all its children",
              ["program", "measured for", "CPU ms", "per 5 min", "of which children", "main-thread wake-ups / min",
               "menu re-reads", "threads"])
    for name, label in (("kestrove-paired", "Kestrove, paired"), ("peer", "syncthingtray")):
        r = idle.get(name)
        if not r:
            continue
        per5 = r["cpu_ms"] * 300.0 / r["seconds"]
        t.add(label, f"{r['seconds']:.0f} s", fmt(r["cpu_ms"]), fmt(per5), fmt(r["children_cpu_ms"]),
              fmt(r["main_thread_wakeups"] * 60.0 / r["seconds"], 1), r.get("menu_reads", "–"), r["threads"])
    ours, theirs = idle.get("kestrove-paired"), idle.get("peer")
    if ours:
        t.add("Kestrove, paired: the app alone (collector runs excluded)", f"{ours['seconds']:.0f} s",
              fmt(ours["own_cpu_ms"]), fmt(ours["own_cpu_ms"] * 300.0 / ours["seconds"]), "", "", "", "")
    if ours and theirs:
        goals.add("idle: the app's own CPU (collector runs excluded) ≤ 0.25× syncthingtray's",
                  f"{fmt(ours['own_cpu_ms'])} / {fmt(theirs['cpu_ms'])} ms = {ratio(ours['own_cpu_ms'], theirs['cpu_ms'])}",
                  verdict(ours["own_cpu_ms"], 0.25 * theirs["cpu_ms"]))
    if ours:
        ticks = ours["seconds"] / 60.0
        goals.add("idle: menu re-reads by the panel when nothing changed = 0", str(ours.get("menu_reads", "–")),
                  "met" if ours.get("menu_reads") == 0 else "missed")
        goals.add("idle: main-thread wake-ups come only with the 60 s refresh",
                  f"{fmt(ours['main_thread_wakeups'] * 60.0 / ours['seconds'], 1)} per minute "
                  f"({ours['main_thread_wakeups']} in {ticks:.0f} ticks)", "see the analysis")
    return [t]


def window_tables(desktop, goals):
    window = desktop.get("window")
    if not window:
        return []
    labels = {"kestrove": "Kestrove (this build)", "compare": "Kestrove, the build compared (--compare-app)"}
    t = Table(f"The setup window opened from the menu and closed (paired app; MB; memory {desktop.get('window_settle', 3):g} s "
              f"after the heading and {desktop.get('closed_settle', 5):g} s after the close; medians of "
              f"{len(window.get('kestrove', []))}, interleaved)",
              ["build", "item registered ms", "app RSS, no window", "click → window mapped ms", "click → heading ms",
               "window open: all processes PSS", "window open: app RSS", "closed: all processes RSS",
               "closed: processes"])
    figures = {}
    for name, samples in window.items():
        if not samples:
            continue

        def total(key, field, pick=lambda p: True):
            return med(sum(p[field] for p in s[key] if pick(p)) for s in samples)
        f = {
            "registered": point(samples, "registered"),
            "idle_rss": total("idle_memory", "rss", is_app),
            "mapped": point(samples, "open_mapped_ms"),
            "heading": point(samples, "open_heading_ms"),
            "open_pss": total("open_memory", "pss"),
            "open_app_rss": total("open_memory", "rss", is_app),
            "closed_rss": total("closed_memory", "rss"),
            "closed_count": med(len(s["closed_memory"]) for s in samples),
        }
        figures[name] = f
        t.add(labels.get(name, name), fmt(f["registered"]), fmt(f["idle_rss"], 1), fmt(f["mapped"]),
              fmt(f["heading"]), fmt(f["open_pss"], 1), fmt(f["open_app_rss"], 1), fmt(f["closed_rss"], 1),
              fmt(f["closed_count"]))
    ours = figures.get("kestrove")
    if ours:
        limit = 1.2 * ours["idle_rss"]
        goals.add("RSS 5 s after the window closed ≤ 1.2× the paired no-window RSS, 1 process",
                  f"{fmt(ours['closed_rss'], 1)} / {fmt(ours['idle_rss'], 1)} MB, {fmt(ours['closed_count'])} process(es)",
                  verdict(ours["closed_rss"], limit) if ours["closed_count"] == 1 else "missed (processes left)")
        goals.add("PSS with the window open, all processes ≤ 150 MB", f"{fmt(ours['open_pss'], 1)} MB",
                  verdict(ours["open_pss"], 150))
        before = figures.get("compare")
        if before and before["mapped"]:
            goals.add("open → window mapped ≤ 1.1× the build compared",
                      f"{fmt(ours['mapped'])} / {fmt(before['mapped'])} ms = {ratio(ours['mapped'], before['mapped'])}",
                      verdict(ours["mapped"], 1.1 * before["mapped"]))
    return [t]


def refresh_table(refresh, webkit, goals):
    if not refresh:
        return []
    raw = refresh["raw_status_run"]["median_ms"]
    t = Table(f"One refresh and one page command, ms (median of {refresh['raw_status_run']['runs']}; demo "
              "collector; fake desktop, its queue run on the benchmark thread)",
              ["path", "time", "p10 – p90", "overhead over the raw run"])

    def spread(entry):
        return f"{fmt(entry['p10_ms'], 2)} – {fmt(entry['p90_ms'], 2)}"

    t.add("raw run: `status --json` through run_process", fmt(raw, 2), spread(refresh["raw_status_run"]), "")
    if "collector_cpu_ms_per_run" in refresh:
        t.add("  of which the collector's CPU time (getrusage)", fmt(refresh["collector_cpu_ms_per_run"], 2), "", "")
    r = refresh["refresh"]["median_ms"]
    t.add("refresh_status → worker → probe_status → menu model → FakeDesktop set", fmt(r, 2),
          spread(refresh["refresh"]), fmt(r - raw, 2))
    b = refresh["bridge_collector_status"]["median_ms"]
    t.add("dispatch_command(collector_status) → reply on the main thread", fmt(b, 2),
          spread(refresh["bridge_collector_status"]), fmt(b - raw, 2))
    goals.add("refresh overhead ≤ 2 ms", f"{fmt(r - raw, 2)} ms", verdict(r - raw, 2))
    if webkit:
        w = webkit["median_ms"]
        t.add(f"WebKit script bridge alone: postMessage → reply → promise ({webkit['answer_bytes']:,} B answer, "
              f"median of {webkit['runs']})", fmt(w, 2), f"mean {fmt(webkit['mean_ms'], 2)}", "")
        t.add("page command end to end: dispatch + WebKit bridge", fmt(b + w, 2), "", fmt(b - raw + w, 2))
        goals.add("page command overhead ≤ 2 ms (dispatch + WebKit bridge)", f"{fmt(b - raw + w, 2)} ms",
                  verdict(b - raw + w, 2))
    else:
        goals.add("page command overhead ≤ 2 ms (dispatch only)", f"{fmt(b - raw, 2)} ms", verdict(b - raw, 2))
    channel = refresh.get("channel_round_trip")
    if channel:
        c = channel["median_ms"]
        t.add(f"setup window's channel: call → app → answer over the socket pair ({channel['answer_bytes']:,} B "
              f"answer, median of {channel['runs']})", fmt(c, 3), spread(channel), fmt(c, 3))
        goals.add("page command round trip added by the channel ≤ 2 ms", f"{fmt(c, 3)} ms", verdict(c, 2))
    return [t]


def scale_tables(desktop, refresh, page, goals):
    out = []
    scale = desktop.get("scale") or []
    if scale:
        t = Table("Many services: the real app's tray menu after a click on \"Refresh status\" (ms, median)",
                  ["services", "menu items", "click → full menu read over D-Bus", "click → placeholder read",
                   "longest main-loop block (median / max)", "GetLayout of the full menu alone", "start → full menu",
                   "app RSS MB"])
        for s in scale:
            t.add(fmt(s["services"]), fmt(s["menu_items"]), fmt(s["click_full_ms"]),
                  fmt(med(c.get("placeholder_ms") for c in s["clicks"])),
                  f"{fmt(s.get('longest_block_median_ms'))} / {fmt(s.get('longest_block_ms'))}",
                  fmt(s["getlayout_ms"]), fmt(s["start_full_menu_ms"]), fmt(sum(p["rss"] for p in s["memory"]), 1))
            limit = {1000: 50, 10000: 1000}.get(s["services"])
            if limit:
                goals.add(f"{s['services']:,} services: click → full menu over D-Bus ≤ {limit:,} ms",
                          f"{fmt(s['click_full_ms'])} ms", verdict(s["click_full_ms"], limit))
            if s["services"] == 10000 and s.get("longest_block_ms") is not None:
                goals.add("10,000 services: main loop never blocked > 100 ms while the menu is built",
                          f"longest {fmt(s['longest_block_ms'])} ms", verdict(s["longest_block_ms"], 100))
        out.append(t)
    large = (refresh or {}).get("large_status")
    if large or page:
        t = Table("10,000 services: the parts (ms, median)", ["part", "time"])
        if large:
            t.add(f"JSON parse of the collector's output ({large['bytes'] / 1e6:.1f} MB), C++",
                  fmt(large["parse"]["median_ms"], 1))
            t.add(f"status_menu_model ({large['menu_entries']:,} entries), C++", fmt(large["menu_model"]["median_ms"], 1))
        if page:
            t.add(f"setup page in Chromium: answer → first rows drawn → forced layout ({page['services']:,} rows)",
                  fmt(page["layout_ms"]))
            t.add("setup page in Chromium: answer → next animation frame", fmt(page["frame_ms"]))
            if "all_ms" in page:
                t.add("setup page in Chromium: answer → every row drawn → forced layout", fmt(page["all_ms"]))
                t.add("setup page in Chromium: longest task until every row is drawn (0: none of 50 ms or more)",
                      fmt(page["longest_task_ms"]))
            goals.add("10,000 services: page render ≤ 200 ms", f"{fmt(page['layout_ms'])} ms",
                      verdict(page["layout_ms"], 200))
        out.append(t)
    return out


def main():
    folder = sys.argv[1]
    markdown = "--markdown" in sys.argv[2:]
    machine = load(folder, "machine.json") or {}
    desktop = load(folder, "desktop.json") or {}
    refresh = load(folder, "refresh.json")
    goals = Table("Goals", ["goal", "measured", "verdict"])
    tables = (startup_tables(desktop, goals) + window_tables(desktop, goals) + idle_table(desktop, goals) +
              refresh_table(refresh, load(folder, "webkit.json"), goals) +
              scale_tables(desktop, refresh, load(folder, "page.json"), goals))
    head = [f"{k}: {v}" for k, v in machine.items()]
    if desktop.get("load_at_start"):
        head.append("load average at the start of each desktop phase: " +
                    "; ".join(f"{k} {v}" for k, v in desktop["load_at_start"].items()))
    print("\n".join(f"- {line}" for line in head) if markdown else "\n".join(head))
    print()
    for table in [goals] + tables:
        print(table.text(markdown))


if __name__ == "__main__":
    main()
