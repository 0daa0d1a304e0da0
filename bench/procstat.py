"""Reading processes from /proc: families, memory and CPU time."""
import os
import time

TICK_MS = 1000.0 / os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name (field 3 on)."""
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    return text[text.rindex(")") + 2:].split()


def alive(pid):
    try:
        return _stat_fields(pid)[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def descendants(pid):
    """Every live descendant of `pid`, parents before children."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            parent = int(_stat_fields(entry)[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    out = []
    queue = [pid]
    while queue:
        for child in children.get(queue.pop(0), []):
            out.append(child)
            queue.append(child)
    return out


def memory(pid):
    """RSS and PSS in MB from smaps_rollup; None when the process is gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0] in ("Rss:", "Pss:"):
                    values[parts[0][:-1].lower()] = int(parts[1]) / 1024.0
    except OSError:
        return None
    return values if len(values) == 2 else None


def _cpu_ticks(pid, with_children):
    fields = _stat_fields(pid)
    # utime, stime, cutime, cstime are fields 14 to 17.
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return utime + stime + ((cutime + cstime) if with_children else 0)


def _process_cpu_ms(pid):
    """CPU time of all threads of `pid`, ended ones too, to the nanosecond:
    the process's CPU-time clock (what clock_getcpuclockid gives)."""
    return time.clock_gettime_ns(((~pid) << 3) | 2) / 1e6


def _family_ms(pid):
    """A process's own time (precise) and that of its reaped children (in
    clock ticks: the kernel keeps no finer sum for them)."""
    return _process_cpu_ms(pid), (_cpu_ticks(pid, True) - _cpu_ticks(pid, False)) * TICK_MS


def cpu_snapshot(pid):
    """CPU time of `pid` and its whole family so far, in ms: its own threads,
    the children it has reaped, and the descendants still running."""
    own, reaped = _family_ms(pid)
    total = own + reaped
    for child in descendants(pid):
        try:
            total += sum(_family_ms(child))
        except OSError:
            pass  # ended meanwhile: counted in its parent's children time
    status = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.strip()
    return {
        "own_ms": own,
        "cpu_ms": total,
        # The main thread's context switches: its main loop's wake-ups.
        "main_wakeups": int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"]),
        "threads": int(status["Threads"]),
    }


def has_gl_driver(pid):
    """Whether an OpenGL driver (Mesa's DRI driver or LLVM) is mapped."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return any("_dri.so" in line or "libLLVM" in line or "libgallium" in line for line in f)
    except OSError:
        return False
