#!/usr/bin/python3
"""Runs one headless LibreOffice and converts documents through its UNO interface.

Started by the Word-template engine with Debian's /usr/bin/python3 (which sees python3-uno).
Arguments: the profile folder the office keeps its settings in. Protocol, one line each way,
fields separated by tabs:
  -> (on start)          started<TAB><office process group> as soon as the office is launched
                         (so that a caller who gives up on a slow start can end the office), then
                         ready<TAB><office process group>   or   error<TAB><reason>
                         or   stopped<TAB><reason> (the office died while it started)
  <- convert<TAB>IN<TAB>OUT   the format of OUT follows its extension
  -> ok                  or   error<TAB><reason>   or   stopped<TAB><reason> (the bridge then ends)
  <- quit                (or the end of the input) ends the office and the bridge

With the arguments --convert PROFILE IN OUT it converts one document with the office's own
command-line converter instead (a fresh office that loads the document its own way), prints one
answer line as above and ends.

Fault injection for the checks: the office of the bridge dies (SIGSEGV) when it is to load a
document whose name contains $QUOR_OFFICE_FAULT_ON; the converter's office dies the same way on
a name containing $QUOR_CONVERTER_FAULT_ON.

The office never outlives the bridge, nor the bridge its caller: the office runs in a process
group of its own, which the bridge ends on every way out, and a watcher ends both as soon as the
caller is gone, even while the office is busy with a document.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

FILTERS = {
    ".docx": "MS Word 2007 XML",
    ".doc": "MS Word 97",
    ".odt": "writer8",
    ".rtf": "Rich Text Format",
    ".pdf": "writer_pdf_Export",
}

office = None


def say(*fields):
    sys.stdout.write("\t".join(str(f).replace("\t", " ").replace("\n", " ") for f in fields) + "\n")
    sys.stdout.flush()


def end_office():
    if office is not None:
        try:
            os.killpg(office.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            office.wait(timeout=5)
        except (subprocess.TimeoutExpired, OSError):
            pass


def watch_caller():
    """Ends the office and the bridge once the caller has gone (killed, crashed or ended)."""
    caller = os.getppid()

    def run():
        while os.getppid() == caller:
            time.sleep(0.2)
        end_office()
        os._exit(1)

    if caller > 1:
        threading.Thread(target=run, daemon=True).start()


def on_signal(number, frame):
    end_office()
    os._exit(1)


def start_office(arguments):
    global office
    soffice = os.environ.get("QUOR_SOFFICE", "soffice")
    # A group of its own: soffice is a launcher whose office process must be ended with it.
    office = subprocess.Popen([soffice] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    return soffice


def convert_once(profile, source, target):
    """The office's command-line converter, in a folder of its own, then the result renamed."""
    extension = os.path.splitext(target)[1].lower()
    if extension not in FILTERS:
        say("error", "no conversion to %s" % extension)
        return 1
    import uno
    out = tempfile.mkdtemp(prefix="convert-", dir=profile)
    try:
        try:
            start_office(["--headless", "--invisible", "--nologo", "--norestore", "--nolockcheck",
                          "-env:UserInstallation=" + uno.systemPathToFileUrl(os.path.join(profile, "convert")),
                          "--convert-to", extension[1:] + ":" + FILTERS[extension], "--outdir", out,
                          os.path.abspath(source)])
        except OSError as e:
            say("error", "LibreOffice cannot be started: %s" % e)
            return 1
        fault = os.environ.get("QUOR_CONVERTER_FAULT_ON")
        if fault and fault in os.path.basename(source):
            time.sleep(0.5)
            os.killpg(office.pid, signal.SIGSEGV)
        office.wait()
        made = os.path.join(out, os.path.splitext(os.path.basename(source))[0] + extension)
        if office.returncode != 0 or not os.path.isfile(made) or os.path.getsize(made) == 0:
            say("error", "the office's converter cannot read it either (exit %s)" % office.returncode)
            return 1
        os.replace(made, target)
        say("ok")
        return 0
    finally:
        end_office()
        shutil.rmtree(out, ignore_errors=True)


def serve(profile):
    import uno
    from com.sun.star.beans import PropertyValue
    from com.sun.star.connection import NoConnectException

    pipe = "quor-office-%d" % os.getpid()
    try:
        soffice = start_office(["--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
                                "--nolockcheck", "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
                                "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe])
    except OSError as e:
        say("error", "LibreOffice cannot be started: %s" % e)
        return 1
    say("started", office.pid)

    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    context = None
    deadline = time.monotonic() + 60
    while context is None:
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except NoConnectException:
            # An office that died while it started is one that may start the next time (it was
            # killed, or crashed): the caller tries a fresh one, as for a crash on a document.
            if office.poll() is not None:
                say("stopped", "LibreOffice (%s) stopped while it started (exit %s)" % (soffice, office.returncode))
                return 1
            if time.monotonic() > deadline:
                say("error", "LibreOffice (%s) did not answer" % soffice)
                return 1
            time.sleep(0.1)
    try:
        desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    except Exception as e:  # the connection went with the office
        say("stopped", "LibreOffice stopped while it started: %s" % (getattr(e, "Message", None) or e))
        return 1

    def prop(name, value):
        p = PropertyValue()
        p.Name = name
        p.Value = value
        return p

    def office_alive():
        # The launcher may outlive a crashed office for a while, and a dead connection is only
        # seen when it is used: ask the office something.
        if office.poll() is not None:
            return False
        try:
            desktop.getComponents()
            return True
        except Exception:
            return False

    fault = os.environ.get("QUOR_OFFICE_FAULT_ON")

    say("ready", office.pid)
    for line in sys.stdin:
        fields = line.rstrip("\n").split("\t")
        if fields[0] == "quit":
            break
        if fields[0] != "convert" or len(fields) != 3:
            say("error", "unknown request")
            continue
        source, target = fields[1], fields[2]
        extension = os.path.splitext(target)[1].lower()
        if extension not in FILTERS:
            say("error", "no conversion to %s" % extension)
            continue
        if not office_alive():
            say("stopped", "LibreOffice had stopped before the conversion")
            return 1
        doc = None
        try:
            if fault and fault in os.path.basename(source):
                # Fault injection for the checks: the office dies on this document as it does on
                # the documents it cannot load.
                os.killpg(office.pid, signal.SIGSEGV)
                time.sleep(0.5)
            # Hidden, and no password given: a protected document fails instead of asking. Templates
            # come from the vendor's site: their macros never run (MacroExecMode NEVER_EXECUTE).
            doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(source)), "_blank", 0,
                                               (prop("Hidden", True), prop("ReadOnly", True),
                                                prop("MacroExecutionMode", 0)))
            if doc is None:
                say("error", "LibreOffice cannot open it (damaged, password-protected or not a document)")
                continue
            doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), (prop("FilterName", FILTERS[extension]),))
            say("ok")
        except Exception as e:  # every UNO error goes back to the caller as text
            doc = None
            if not office_alive():
                say("stopped", "LibreOffice stopped during the conversion")
                return 1
            say("error", "LibreOffice cannot convert it: %s" % (getattr(e, "Message", None) or e))
        finally:
            if doc is not None:
                try:
                    doc.close(True)
                except Exception:
                    pass
    try:
        desktop.terminate()
    except Exception:
        pass
    try:
        office.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass
    return 0


def main():
    once = len(sys.argv) == 5 and sys.argv[1] == "--convert"
    if len(sys.argv) != 2 and not once:
        say("error", "usage: quor-office-bridge.py PROFILE-FOLDER | --convert PROFILE-FOLDER IN OUT")
        return 2
    try:
        import uno  # noqa: F401 (python3-uno must be there for either way)
    except ImportError as e:
        say("error", "python3-uno is not installed (%s)" % e)
        return 1
    watch_caller()
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    # A caller that stops reading must not leave the office behind: a failed write ends the bridge,
    # and the office with it.
    signal.signal(signal.SIGPIPE, on_signal)
    try:
        if once:
            return convert_once(os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4])
        return serve(os.path.abspath(sys.argv[1]))
    finally:
        end_office()


if __name__ == "__main__":
    sys.exit(main())
