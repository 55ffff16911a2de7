"""The driver's part in pytest: the build under test as fixtures, the marks
that say which case applies where (common.py), and the verdict as the exit
status. __main__.py puts a Driver into the run."""

import pytest

import facts
from common import DRIVER, missing

# What ctest takes for a skip; a failure never exits with it.
SKIPPED = 77

# Which case applies where, said beside each case by these marks. A When
# (common.py) takes the driver's options; a row's test takes its expectations.
MARKS = ["kind(when): a case about one kind of program (Windows, ELF, MSVC's); no other "
         "build collects it",
         "options(when): a case these options cannot run; it is left out, and says why and "
         "what would bring it in",
         "row(test, why): a case that the machine's row in cmake/targets.json may rule out; "
         "it runs, takes the row from the image, and skips there, saying why",
         "host(present, why): a case that needs a tool or facility of the host; without it, "
         "it skips, or in CI fails (common.missing)",
         "planted: one of the driver's own cases planted to fail or skip (verdict.py), "
         "collected only when named"]


def name(item):
    """The case's name on the command line and in ctest: Class.test_method."""
    return f"{item.cls.__name__}.{item.name}"


def marks(item, mark):
    """The item's marks of a kind, in the order they read, the class's first."""
    found = []
    for node in item.listchain():
        found += reversed([m for m in node.own_markers if m.name == mark])
    return found


class Driver:
    """Which cases run with the options (and, given a row, on its machine),
    what each left out says, and how many passed, skipped and failed."""

    def __init__(self, options, row=None):
        self.options, self.row = options, row
        self.cases = []  # each collected case of this kind of program, and why not run
        self.outside = []  # each case of another kind, and the option it would take
        self.unknown = []
        self.passed = self.skipped = self.failed = 0
        self.broken = []

    def why_not(self, item):
        """Why the case does not run here; None where it runs."""
        for mark in marks(item, "options"):
            if not mark.args[0].holds(self.options):
                return mark.args[0].why
        if self.row is not None:
            for mark in marks(item, "row"):
                test, why = mark.args
                if not test(self.row["expect"]):
                    return why
        return None

    def pytest_configure(self, config):
        config.stash[DRIVER] = self

    def pytest_collection_modifyitems(self, session, config, items):
        named = self.options.cases
        found = {name(item) for item in items} | {item.cls.__name__ for item in items}
        self.unknown = [case for case in named if case not in found]
        kept, dropped = [], []
        for item in items:
            chosen = (name(item) in named or item.cls.__name__ in named if named
                      else not marks(item, "planted"))
            other = next((m.args[0].why for m in marks(item, "kind")
                          if not m.args[0].holds(self.options)), None)
            if not chosen or self.unknown:
                dropped.append(item)
            elif other is not None:
                self.outside.append((name(item), other))
                dropped.append(item)
            else:
                why = self.why_not(item)
                self.cases.append((name(item), why))
                (kept if why is None else dropped).append(item)
        if dropped:
            config.hook.pytest_deselected(items=dropped)
        items[:] = kept

    def said(self):
        """What a run says of the cases named that it does not run."""
        return ([f"e2e: no case {case}" for case in self.unknown] +
                [f"e2e: left out {case}: {why}" for case, why in self.outside + self.cases
                 if why is not None])

    def pytest_report_collectionfinish(self, config, items):
        return self.said()

    def pytest_collectreport(self, report):
        if report.failed:
            self.broken.append(str(report.longrepr))

    def pytest_runtest_logreport(self, report):
        if report.failed:
            self.failed += 1
        elif report.skipped:
            # A skip says why: "Skipped: why".
            reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else ""
            if not reason.partition(": ")[2].strip():
                self.failed += 1
                self.broken.append(f"{report.nodeid}: skipped without saying why")
            self.skipped += 1
        elif report.when == "call":
            self.passed += 1

    @pytest.hookimpl(trylast=True)
    def pytest_sessionfinish(self, session, exitstatus):
        """0 when every case passed; 77 when none failed and one or more
        skipped; 1 when any failed, or none ran, or pytest itself failed."""
        if self.options.list:
            return
        ran = exitstatus in (pytest.ExitCode.OK, pytest.ExitCode.TESTS_FAILED,
                             pytest.ExitCode.NO_TESTS_COLLECTED)
        if self.failed or not ran:
            session.exitstatus = 1
        elif not self.passed and not self.skipped:
            session.exitstatus = 1
        elif self.skipped:
            session.exitstatus = SKIPPED
        else:
            session.exitstatus = 0


def pytest_configure(config):
    for mark in MARKS:
        config.addinivalue_line("markers", mark)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Keeps a part's failure a failure. pytest-subtests reports a failed
    unittest subTest as it happens, with the failure in hand; but pytest's
    unittest support would report in its place an outcome stored for the
    whole case, such as an earlier part's skip, and the failure would read
    as a skip. What is stored stays for the case's own report."""
    stored = None
    if call.when == "call" and call.excinfo is not None and getattr(item, "_excinfo", None):
        stored, item._excinfo = item._excinfo, None
    yield
    if stored is not None:
        item._excinfo = stored


@pytest.fixture(scope="session")
def options(request):
    return request.config.stash[DRIVER].options


@pytest.fixture(scope="session")
def program(options):
    return options.program


@pytest.fixture(scope="session")
def emulator(options):
    return options.emulator


@pytest.fixture(scope="session")
def row(program):
    """The row of the machine the program is for, as its image says."""
    return facts.row_of(program)


@pytest.fixture(autouse=True)
def build(request, options, program, emulator, row):
    """Gives each case the build under test, and skips one that its row
    rules out, or that lacks what it needs of the host."""
    case = request.instance
    case.options, case.program, case.emulator, case.row = options, program, emulator, row
    for mark in marks(request.node, "host"):
        present, why = mark.args
        if not present:
            missing(why)
    for mark in marks(request.node, "row"):
        test, why = mark.args
        if not test(row["expect"]):
            pytest.skip(f"{row['name']}: {why}")
