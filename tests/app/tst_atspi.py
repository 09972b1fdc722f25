#!/usr/bin/python3
"""What a screen reader hears: the program's windows read through the accessibility bus.

Starts a virtual screen, a session bus and the accessibility bus of its own, then the window
program (registron-atspi-windows, given as the first argument) on a demo database, and reads
its windows through AT-SPI as a screen reader does. Any window or control that is missing, or
reads wrong, fails the test; every wait is bounded, and a watchdog ends a run that hangs.

Usage: tst_atspi.py PROGRAM [--shots DIR]
"""
import os
import select
import signal
import shutil
import subprocess
import sys
import tempfile
import threading
import time

DEADLINE_S = 240      # the whole run
WAIT_S = 15           # one window, control or event to appear
BIG_ROWS = 1_000_000  # incoming cards written by SQL under the register's grid

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else ''
SHOTS = sys.argv[sys.argv.index('--shots') + 1] if '--shots' in sys.argv else None

children = []
failures = []
# the program's database and the buses' sockets; removed at the end even when the run is cut short
WORK = tempfile.mkdtemp(prefix='registron-atspi-')


def stop_children():
    for p in reversed(children):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass
    for p in reversed(children):
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def watchdog():
    print('FAIL: the run took more than %d s' % DEADLINE_S, flush=True)
    stop_children()
    shutil.rmtree(WORK, ignore_errors=True)
    os._exit(1)


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def start(args, **kw):
    # its own process group, so that stopping it stops what it started too
    p = subprocess.Popen(args, start_new_session=True, **kw)
    children.append(p)
    return p


def read_line(fd, timeout, what):
    """One line from a pipe, within timeout seconds."""
    buf = b''
    end = time.monotonic() + timeout
    while not buf.endswith(b'\n'):
        left = end - time.monotonic()
        check(left > 0, 'no answer in %d s: %s' % (timeout, what))
        r, _, _ = select.select([fd], [], [], left)
        if r:
            chunk = os.read(fd, 1)
            check(chunk, 'closed before answering: %s' % what)
            buf += chunk
    return buf.decode('utf-8').rstrip('\n')


def start_display():
    r, w = os.pipe()
    start(['Xvfb', '-displayfd', str(w), '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
          pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = read_line(r, WAIT_S, 'the virtual screen starting')
    os.close(r)
    return ':' + number.strip()


def start_session_bus():
    p = start(['dbus-daemon', '--session', '--nofork', '--print-address=1'], stdout=subprocess.PIPE,
              stderr=subprocess.DEVNULL)
    return read_line(p.stdout.fileno(), WAIT_S, 'the session bus starting')


def wait_for_bus_name(name):
    end = time.monotonic() + WAIT_S
    while time.monotonic() < end:
        r = subprocess.run(['dbus-send', '--session', '--print-reply', '--reply-timeout=2000', '--dest=org.freedesktop.DBus',
                            '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:' + name],
                           capture_output=True, text=True, timeout=5)
        if 'boolean true' in r.stdout:
            return
        time.sleep(0.1)
    raise Failure('%s did not come up on the session bus' % name)


class Program:
    """The window program, driven one command a line."""

    def __init__(self, args):
        env = dict(os.environ, QT_QPA_PLATFORM='xcb', QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1', QT_ACCESSIBILITY='1')
        self.p = start([PROGRAM] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        ready = read_line(self.p.stdout.fileno(), 120, 'the program starting')
        check(ready == 'ready', 'the program did not start: ' + ready)

    def __call__(self, *cmd):
        line = ' '.join(str(c) for c in cmd)
        self.p.stdin.write((line + '\n').encode('utf-8'))
        self.p.stdin.flush()
        answer = read_line(self.p.stdout.fileno(), 60, line)
        check(answer.startswith('ok'), '%s: %s' % (line, answer))
        return answer[3:]

    def quit(self):
        try:
            self.p.stdin.write(b'quit\n')
            self.p.stdin.flush()
            self.p.wait(timeout=15)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            pass


# --- reading the tree as a screen reader does ---------------------------------------------

def pump(seconds=0.0):
    """Lets the accessibility bus deliver what it has (events, replies)."""
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while ctx.pending():
            ctx.iteration(False)
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_until(fn, what, timeout=WAIT_S):
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        pump()
        try:
            last = fn()
        except Exception as e:  # an object that went away meanwhile: ask again
            last = None
            err = e
        if last:
            return last
        time.sleep(0.1)
    raise Failure('%s (waited %d s)' % (what, timeout))


def application(pid):
    desk = pyatspi.Registry.getDesktop(0)
    for i in range(desk.childCount):
        app = desk.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def manages_descendants(a):
    return a.getState().contains(pyatspi.STATE_MANAGES_DESCENDANTS)


def find_all(root, pred, limit=4000):
    """Every object under root for which pred holds. Never walks into an object that manages
    its descendants (a grid): a screen reader does not either."""
    found, stack, seen = [], [root], 0
    while stack and seen < limit:
        a = stack.pop()
        seen += 1
        if pred(a):
            found.append(a)
        if manages_descendants(a):
            continue
        for i in reversed(range(min(a.childCount, 500))):
            c = a.getChildAtIndex(i)
            if c is not None:
                stack.append(c)
    return found


def find(root, pred, what):
    return wait_until(lambda: (find_all(root, pred) or [None])[0], 'not found: ' + what)


def role(r):
    return lambda a: a.getRole() == r


def showing(a):
    return a.getState().contains(pyatspi.STATE_SHOWING)


def window(app, title):
    return find(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == title and showing(a),
                'the window "%s" on the screen' % title)


def heard(a):
    """What AT-SPI gives a screen reader to say for an object: its name and description."""
    return ' '.join(t for t in (a.name, a.description) if t)


class Events:
    """Name and description changes, as the bus delivers them to a screen reader. The program
    sends an event only when someone listens for it; these are among the kinds a screen reader
    listens for."""

    def __init__(self):
        self.seen = []
        self.kinds = ('object:property-change:accessible-name', 'object:property-change:accessible-description',
                      'object:value-changed', 'object:selection-changed')
        pyatspi.Registry.registerEventListener(self.on_event, *self.kinds)

    def on_event(self, e):
        try:
            self.seen.append((e.type, e.source.name, e.source.description, e.source.getRoleName(), repr(e.any_data)))
        except Exception as ex:
            self.seen.append((e.type, '', '', '', repr(ex)))

    def wait_for(self, text, what):
        return wait_until(lambda: any(text in (n or '') or text in (d or '') for _, n, d, *rest in self.seen), what)


# --- the checks -----------------------------------------------------------------------------

def check_launcher(prog, app, events):
    launcher = window(app, 'Регистрон')
    for widget, caption in (('DBText1', 'входящих'), ('DBText2', 'исходящих')):
        value = prog('text', 'Form11.' + widget)
        check(value.isdigit(), 'the launcher shows no count %s: %r' % (widget, value))
        find(launcher, lambda a: a.getRole() == pyatspi.ROLE_LABEL and caption in heard(a) and value in heard(a),
             'the launcher\'s count "%s" read with its number %s; labels read: %s'
             % (caption, value, [heard(a) for a in find_all(launcher, role(pyatspi.ROLE_LABEL))]))
    # a changed count is announced, and read anew
    before = prog('text', 'Form11.DBText1')
    after = prog('count-in')
    check(after != before, 'the incoming count did not change: %s' % after)
    events.wait_for(after, 'no name change announced for the incoming count %s; events: %s' % (after, events.seen))
    find(launcher, lambda a: a.getRole() == pyatspi.ROLE_LABEL and 'входящих' in heard(a) and after in heard(a),
         'the incoming count read as %s after the change' % after)


def check_displays(prog, app):
    prog('view', 'Form20.DBText1')  # the outgoing table view: who made the card, on a display
    outgoing = window(app, 'Регистрон (исходящие)')
    for widget, caption in (('DBText1', 'Кем составлен'), ('DBLookupText2', 'Адрес')):
        value = prog('text', 'Form20.' + widget)
        check(value, 'the demo card has no value for %s' % widget)
        find(outgoing, lambda a: a.getRole() == pyatspi.ROLE_LABEL and showing(a) and caption in heard(a) and value in heard(a),
             'the display "%s" read with its value "%s"; labels read: %s'
             % (caption, value, [heard(a) for a in find_all(outgoing, lambda a: a.getRole() == pyatspi.ROLE_LABEL and showing(a))]))


def check_lookup_box(prog, app, events):
    prog('view', 'Form20.DBLookupComboBox2')  # the card view: where the card is sent
    outgoing = window(app, 'Регистрон (исходящие)')
    value = prog('text', 'Form20.DBLookupComboBox2')
    check(value, 'the demo card is sent nowhere')
    box = find(outgoing, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX and showing(a) and value in heard(a),
               'the addressee drop-down read with its value "%s"; boxes read: %s'
               % (value, [heard(a) for a in find_all(outgoing, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX and showing(a))]))
    # its entries, walked as a screen reader walks a drop-down's list
    clients = prog('names', 'Client', 'Name').split('|')
    check(len(clients) == 40, 'the demo has %d clients' % len(clients))
    check(box.childCount >= 1, 'the addressee drop-down has no list of entries')
    lists = [box.getChildAtIndex(i) for i in range(box.childCount)]
    lists = [l for l in lists if l is not None and l.getRole() == pyatspi.ROLE_LIST]
    check(lists, 'the addressee drop-down\'s child is no list: %s' % [box.getChildAtIndex(i).getRoleName() for i in range(box.childCount)])
    entries_list = lists[0]
    entries = [entries_list.getChildAtIndex(i) for i in range(entries_list.childCount)]
    names = [e.name for e in entries if e is not None]
    check(sorted(names) == sorted(clients), 'the entries read are not the clients: %s' % names)
    current = [e for e in entries if e.getState().contains(pyatspi.STATE_SELECTED)]
    check([e.name for e in current] == [value], 'the entry selected is not the value "%s": %s' % (value, [e.name for e in current]))
    # picking another entry: its action makes it the card's addressee, and the box says so
    other = next(e for e in entries if e.name != value)
    action = other.queryAction()
    acts = [action.getName(i) for i in range(action.nActions)]
    check(acts, 'an entry has no action to pick it')
    key_before = prog('key', 'Form20.DBLookupComboBox2')
    check(action.doAction(0), 'picking the entry "%s" was refused' % other.name)
    wait_until(lambda: prog('text', 'Form20.DBLookupComboBox2') == other.name,
               'picking the entry "%s" did not change the box (%s)' % (other.name, prog('text', 'Form20.DBLookupComboBox2')))
    check(prog('key', 'Form20.DBLookupComboBox2') != key_before, 'the card\'s addressee code did not change')
    events.wait_for(other.name, 'no change announced for the picked addressee; events: %s' % events.seen[-8:])
    wait_until(lambda: other.name in heard(box), 'the box does not read the picked addressee: %s' % heard(box))
    # dropped down after a screen reader walked its entries: a few rows with a scroll bar, long
    # names cut at their end
    prog('popup', 'Form20.DBLookupComboBox2')
    state = dict(kv.split('=') for kv in wait_until(lambda: (lambda s: s if 'open=1' in s else None)(prog('popup-state', 'Form20.DBLookupComboBox2')),
                                                      'the addressee list did not drop down').split())
    shot(prog, 'addressee-list')
    check(state['rows'] == '7' and state['entries'] == '40', 'the addressee list shows %s rows of %s' % (state['rows'], state['entries']))
    check(state['scrollbar'] == '1', 'the addressee list of %s entries in %s rows has no scroll bar' % (state['entries'], state['rows']))
    check(state['elide'] == 'right', 'the addressee list does not cut long names at their end')
    prog('close-popup', 'Form20.DBLookupComboBox2')
    return box


def check_grid(prog, app, rows_at_least):
    prog('view', 'Form1.DBGrid1')
    incoming = window(app, 'Регистрон (входящие)')
    grid = find(incoming, lambda a: a.getRole() == pyatspi.ROLE_TABLE and showing(a) and a.name == 'Реестр входящих',
                'the incoming register as a table')
    check(manages_descendants(grid), 'the register\'s table does not manage its descendants: tools would walk every cell')
    table = grid.queryTable()
    rows = int(prog('rows', 'Form1.DBGrid1'))
    check(rows >= rows_at_least, 'the register holds %d rows' % rows)
    check(table.nRows == rows, 'the table reads %d rows, the grid has %d' % (table.nRows, rows))
    check(table.nColumns >= 5, 'the table reads %d columns' % table.nColumns)
    for col in range(table.nColumns):
        header = prog('header', 'Form1.DBGrid1', col)
        check(table.getColumnDescription(col) == header, 'column %d reads "%s", not "%s"' % (col, table.getColumnDescription(col), header))
    for row, col in ((0, 1), (1, 0), (rows - 1, 2), (rows // 2, 1)):
        cell = table.getAccessibleAt(row, col)
        check(cell is not None, 'no cell at %d, %d' % (row, col))
        text = prog('cell', 'Form1.DBGrid1', row, col)
        check(cell.name == text, 'the cell at %d, %d reads "%s", the grid shows "%s"' % (row, col, cell.name, text))


def check_history(prog, app):
    title = prog('history')
    check(title.startswith('История'), 'the history window is called "%s"' % title)
    history = window(app, title)
    table = find(history, lambda a: a.getRole() == pyatspi.ROLE_TABLE and showing(a) and a.name == 'События',
                 'the history\'s events as a table')
    check(manages_descendants(table), 'the events\' table does not manage its descendants')
    t = table.queryTable()
    rows = int(prog('rows', 'HistoryWindow.HistoryEvents'))
    check(rows >= 2, 'the changed card\'s history has %d lines' % rows)
    check(t.nRows == rows and t.nColumns == 3, 'the table reads %d rows and %d columns, the list has %d lines' % (t.nRows, t.nColumns, rows))
    for col in range(3):
        header = prog('header', 'HistoryWindow.HistoryEvents', col)
        check(t.getColumnDescription(col) == header, 'column %d reads "%s", not "%s"' % (col, t.getColumnDescription(col), header))
    check(t.getColumnDescription(0) == 'Когда', 'the first column reads "%s"' % t.getColumnDescription(0))
    for row, col in ((0, 0), (0, 2), (rows - 1, 1), (rows - 1, 2)):
        cell = t.getAccessibleAt(row, col)
        check(cell is not None, 'no cell at %d, %d' % (row, col))
        text = prog('cell', 'HistoryWindow.HistoryEvents', row, col)
        check(cell.name == text, 'the cell at %d, %d reads "%s", the list shows "%s"' % (row, col, cell.name, text))
    check('изменена' in t.getAccessibleAt(0, 2).name, 'the newest line reads "%s"' % t.getAccessibleAt(0, 2).name)
    fields = find(history, lambda a: a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and a.name == 'Поля события',
                  'the fields of the event as a text')
    text = fields.queryText()
    read = text.getText(0, text.characterCount).replace('\n', ' ')
    shown = prog('text', 'HistoryWindow.HistoryFields')
    check(read == shown, 'the fields read "%s", the window shows "%s"' % (read, shown))
    check('уточнено' in read, 'the fields do not read the changed title: "%s"' % read)
    prog('close', 'HistoryWindow')
    wait_until(lambda: not find_all(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == title and showing(a)),
               'the history window did not close')


def check_preview(prog, app):
    prog('preview')
    preview = wait_until(lambda: next((app.getChildAtIndex(i) for i in range(app.childCount)
                                       if app.getChildAtIndex(i) is not None and app.getChildAtIndex(i).getRole() == pyatspi.ROLE_FRAME
                                       and showing(app.getChildAtIndex(i)) and app.getChildAtIndex(i).name not in
                                       ('Регистрон', 'Регистрон (входящие)', 'Регистрон (исходящие)')), None),
                         'the preview window on the screen')
    pages = wait_until(lambda: prog('pages'), 'the preview counts no pages')
    find(preview, lambda a: a.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATUS_BAR) and pages in heard(a) and ' 1 ' in ' %s ' % heard(a),
         'the preview\'s status read with its page count %s; labels read: %s'
         % (pages, [heard(a) for a in find_all(preview, role(pyatspi.ROLE_LABEL))]))


def shot(prog, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        prog('shot', os.path.join(SHOTS, name + '.png'))


def main():
    global pyatspi, GLib
    check(PROGRAM and os.access(PROGRAM, os.X_OK), 'no program to read: %r' % PROGRAM)
    os.environ['TMPDIR'] = WORK
    os.environ['XDG_RUNTIME_DIR'] = WORK
    os.environ['DISPLAY'] = start_display()
    os.environ['DBUS_SESSION_BUS_ADDRESS'] = start_session_bus()
    os.environ.pop('AT_SPI_BUS_ADDRESS', None)
    os.environ.pop('QT_QPA_PLATFORM', None)  # the test command's offscreen screen is not this one
    start(['/usr/libexec/at-spi-bus-launcher', '--launch-immediately'], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_bus_name('org.a11y.Bus')
    import pyatspi as _pyatspi
    from gi.repository import GLib as _GLib
    pyatspi, GLib = _pyatspi, _GLib

    prog = Program(['--big', str(BIG_ROWS)])
    app = wait_until(lambda: application(prog.p.pid), 'the program is not on the accessibility bus')
    events = Events()
    steps = [('launcher', lambda: check_launcher(prog, app, events)),
             ('displays', lambda: check_displays(prog, app)),
             ('lookup box', lambda: check_lookup_box(prog, app, events)),
             ('grid', lambda: check_grid(prog, app, BIG_ROWS)),
             ('history', lambda: check_history(prog, app)),
             ('preview', lambda: check_preview(prog, app))]
    for name, step in steps:
        try:
            step()
            print('PASS:', name, flush=True)
        except Failure as e:
            failures.append('%s: %s' % (name, e))
            print('FAIL: %s: %s' % (name, e), flush=True)
        shot(prog, name.replace(' ', '-'))
    prog.quit()


if __name__ == '__main__':
    timer = threading.Timer(DEADLINE_S, watchdog)
    timer.daemon = True
    timer.start()
    try:
        main()
    except Failure as e:
        failures.append(str(e))
        print('FAIL:', e, flush=True)
    finally:
        stop_children()
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(1 if failures else 0)
