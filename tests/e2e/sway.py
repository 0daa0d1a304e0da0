"""A headless sway for the end-to-end tests.

sway refuses to run as root: as root (CI) it runs as the unprivileged user
"nobody", in a private folder it owns; the app and the tests stay root and
reach it through its sockets."""
import os
import pwd
import subprocess

from harness import wait_for


class Sway:
    """sway on one headless output of `width`x`height`, its files in
    `folder` (made readable for it): `wayland_display` and `swaysock` are
    the paths of its sockets, `as_user` what runs a command as its user."""

    def __init__(self, folder, width=1280, height=800):
        self.runtime = os.path.join(folder, "runtime")
        home = os.path.join(folder, "home")
        os.mkdir(self.runtime, 0o700)
        os.mkdir(home)
        config = os.path.join(folder, "config")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {width}x{height}\n")
        os.chmod(folder, 0o755)
        os.chmod(config, 0o644)
        self.as_user = []
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for path in (self.runtime, home):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
        self.log_path = os.path.join(folder, "sway.log")
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(self.as_user + ["sway", "-d", "-c", config], env=env, stdout=log,
                                            stderr=subprocess.STDOUT)

        def sockets():
            try:
                names = os.listdir(self.runtime)
            except OSError:
                return None
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return (wayland[0], ipc[0]) if wayland and ipc else None
        wayland, ipc = wait_for(sockets, 20, what="sway's sockets")
        self.wayland_display = os.path.join(self.runtime, wayland)
        self.swaysock = os.path.join(self.runtime, ipc)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
