"""Every class of cases, in the order they are listed."""

from images import CompiledWith, LinkedCLibrary, LinuxImage, ObjectFiles, WindowsImage
from packages import DebianPackage, Package
from records import CompileRecords, LastOptionStands
from report import FailedWrite, Report
from verdict import Verdict, VerdictLacking, VerdictSkippedSetUp
from windows import WindowsPipeErrors, WindowsTimer

CLASSES = [Report, FailedWrite, LastOptionStands, CompileRecords, LinuxImage, ObjectFiles,
           LinkedCLibrary, WindowsImage, WindowsPipeErrors, WindowsTimer, CompiledWith, Package,
           DebianPackage, Verdict, VerdictSkippedSetUp, VerdictLacking]
