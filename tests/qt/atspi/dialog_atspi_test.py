#!/usr/bin/env python3
"""The real QVUpgrade program as a screen reader sees it, through AT-SPI.

Started with --ip ADDRESS --package P on an X server of its own, against a simulated
instrument on a loopback address: the seven module check boxes, the address field
(named "IP Address", its text the dotted address), the status box, the progress bar
and both buttons are found by their names. Copy is pressed through the accessibility
interface, the success box is answered through it too, and the instrument's drive then
holds the package, byte for byte. Started again without --ip, the address field reads
the address the Copy took.

Needs a session bus and an X server; the ctest entry runs it as
  dbus-run-session -- xvfb-run -a python3 dialog_atspi_test.py PROGRAM SIMULATOR ADDRESS
"""

import argparse
import filecmp
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi

MODULES = ["KMR5", "KNR5", "KNXR5", "PNR5", "PNXR5", "LR5", "PQ8R5"]
TICKED = ["KMR5", "LR5"]
CAPTION = "QV450 Upgrade"
SUCCESS = "Copy successfully completed !"
# Every wait is bounded: a step that does not happen fails the test instead of
# hanging it.
FIND_SECONDS = 30
RUN_SECONDS = 90
EXIT_SECONDS = 15

children = []
last_problem = [""]  # what the last try of a wait found missing


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def stop_children():
    for child in children:
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()


def wait_for(what, seconds, probe):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:  # the tree changes while it is read
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("no %s after %d s %s" % (what, seconds, last_problem[0]))


def descendants(node):
    """Every object below node, depth first, in the order the tree gives them."""
    out = []
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        out.append(child)
        out.extend(descendants(child))
    return out


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def dialog_window(pid):
    app = application(pid)
    if app is None:
        return None
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == CAPTION and window.childCount > 0:
            return window
    return None


def controls(window):
    """The dialog's named controls: {(role, name): object}."""
    found = {}
    for node in descendants(window):
        if node.name:
            found.setdefault((node.getRoleName(), node.name), node)
    return found


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def act(node, name):
    """Carries out the object's action `name` ("Press", "Toggle")."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() == name.lower():
            action.doAction(i)
            return
    fail("'%s' has no action %s" % (node.name, name))


def press(node):
    act(node, "Press")


def start_program(program, arguments, config):
    env = dict(os.environ)
    env.update({
        "QT_QPA_PLATFORM": "xcb",
        "QT_ACCESSIBILITY": "1",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        # The remembered address lives in this test's own configuration folder.
        "XDG_CONFIG_HOME": config,
    })
    child = subprocess.Popen([program] + arguments, env=env)
    children.append(child)
    return child


def check_controls(window, address):
    found = controls(window)
    names = sorted("%s '%s'" % key for key in found)
    missing = []
    for module in MODULES:
        if ("check box", module) not in found:
            missing.append("check box " + module)
    for button in ("Copy", "Quit"):
        if ("push button", button) not in found:
            missing.append("button " + button)
    field = None
    for (role, name), node in found.items():
        if name == "IP Address" and role in ("text", "entry", "editbar"):
            field = node
    if field is None:
        missing.append("address field 'IP Address'")
    if ("progress bar", "Progress") not in found:
        missing.append("progress bar 'Progress'")
    if not any(name == "Status" and role in ("text", "entry") for role, name in found):
        missing.append("status box 'Status'")
    if missing:
        last_problem[0] = "(not found: %s; the tree holds %s)" % (", ".join(missing),
                                                                 "; ".join(names))
        return None
    shown = text_of(field)
    if shown != address:
        last_problem[0] = "(the address field reads '%s', not '%s')" % (shown, address)
        return None
    return found


def answer_success_box(pid):
    """The success box (an alert of the same program): its text, after pressing OK."""
    def probe():
        app = application(pid)
        for node in descendants(app) if app else []:
            if node.getRoleName() == "label" and SUCCESS in (node.name or ""):
                return node
        return None

    label = wait_for("success box", RUN_SECONDS, probe)
    box = label.parent
    ok = None
    for node in descendants(box):
        if node.getRoleName() == "push button" and node.name == "OK":
            ok = node
    if ok is None:
        fail("the success box has no OK button")
    press(ok)
    return label.name


def same_tree(source, target):
    """Every file below source is in target with the same bytes."""
    problems = []
    for folder, _, files in os.walk(source):
        for name in files:
            here = os.path.join(folder, name)
            there = os.path.join(target, os.path.relpath(here, source))
            if not os.path.isfile(there) or not filecmp.cmp(here, there, shallow=False):
                problems.append(os.path.relpath(here, source))
    return problems


def make_package(root):
    files = {
        "Target/KMR5/SIGNAL/A.SIG": bytes((i * 7 + 3) & 0xFF for i in range(70000)),
        "Target/LR5/B.BIN": b"module file\r\n" * 50,
        "Target/ROOT.BIN": b"root file",
        "MainFrame/SYS.BIN": b"system file",
    }
    for relative, content in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("simulator")
    parser.add_argument("address")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qvtest-atspi-")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        package = os.path.join(work, "package")
        drive = os.path.join(work, "drive")
        config = os.path.join(work, "config")
        make_package(package)
        os.makedirs(os.path.join(drive, "SYSTEM"))
        os.makedirs(config)

        sim = subprocess.Popen([args.simulator, "--address", args.address, "--drive", drive],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        children.append(sim)
        line = sim.stdout.readline()  # written once it listens; "" when it ended
        if "listening" not in line:
            fail("the simulator did not start on %s: %s" % (args.address, line.strip()))

        # First start: the address from the command line, Copy pressed by AT-SPI.
        program = start_program(args.program, ["--ip", args.address, "--package", package],
                                config)
        window = wait_for("dialog '%s' in the accessibility tree" % CAPTION, FIND_SECONDS,
                          lambda: dialog_window(program.pid))
        found = wait_for("named controls", FIND_SECONDS,
                         lambda: check_controls(window, args.address))
        print("found: " + ", ".join(sorted("%s '%s'" % key for key in found)))
        # A module's SIGNAL folder is sent only when the module is ticked.
        for module in TICKED:
            box = found[("check box", module)]
            act(box, "Toggle")
            wait_for("%s ticked" % module, FIND_SECONDS,
                     lambda: box.getState().contains(pyatspi.STATE_CHECKED))
        press(found[("push button", "Copy")])
        print("box: " + answer_success_box(program.pid).replace("\n", " "))
        try:
            program.wait(EXIT_SECONDS)  # the dialog closes after a successful upgrade
        except subprocess.TimeoutExpired:
            fail("the dialog did not close after the successful Copy")
        problems = same_tree(os.path.join(package, "Target"), drive)
        problems += ["MainFrame/" + p for p in same_tree(os.path.join(package, "MainFrame"),
                                                           os.path.join(drive, "SYSTEM"))]
        if problems:
            fail("the drive does not hold the package: " + ", ".join(problems))
        print("drive holds the package")

        # Second start without --ip: the address the Copy took is back in the field.
        program = start_program(args.program, ["--package", package], config)
        window = wait_for("dialog '%s' on the second start" % CAPTION, FIND_SECONDS,
                          lambda: dialog_window(program.pid))
        found = wait_for("named controls on the second start", FIND_SECONDS,
                         lambda: check_controls(window, args.address))
        print("second start: IP Address reads " + args.address)
        press(found[("push button", "Quit")])
        try:
            program.wait(EXIT_SECONDS)
        except subprocess.TimeoutExpired:
            fail("Quit did not end the program")
        print("PASS")
    finally:
        stop_children()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
