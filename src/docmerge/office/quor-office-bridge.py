#!/usr/bin/python3
"""Runs one headless LibreOffice and converts documents through its UNO interface.

Started by the Word-template engine with Debian's /usr/bin/python3 (which sees python3-uno).
Arguments: the profile folder the office keeps its settings in. Protocol, one line each way,
fields separated by tabs:
  -> (on start)          ready<TAB><office process group>   or   error<TAB><reason>
  <- convert<TAB>IN<TAB>OUT   the format of OUT follows its extension
  -> ok                  or   error<TAB><reason>   or   stopped<TAB><reason> (the bridge then ends)
  <- quit                (or the end of the input) ends the office and the bridge
"""
import os
import subprocess
import sys
import time

FILTERS = {
    ".docx": "MS Word 2007 XML",
    ".doc": "MS Word 97",
    ".odt": "writer8",
    ".rtf": "Rich Text Format",
    ".pdf": "writer_pdf_Export",
}


def say(*fields):
    sys.stdout.write("\t".join(str(f).replace("\t", " ").replace("\n", " ") for f in fields) + "\n")
    sys.stdout.flush()


def main():
    if len(sys.argv) != 2:
        say("error", "usage: quor-office-bridge.py PROFILE-FOLDER")
        return 2
    try:
        import uno
        from com.sun.star.beans import PropertyValue
        from com.sun.star.connection import NoConnectException
    except ImportError as e:
        say("error", "python3-uno is not installed (%s)" % e)
        return 1

    profile = os.path.abspath(sys.argv[1])
    pipe = "quor-office-%d" % os.getpid()
    soffice = os.environ.get("QUOR_SOFFICE", "soffice")
    try:
        office = subprocess.Popen(
            [soffice, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
             "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            # A group of its own: soffice is a launcher whose office process the caller must be
            # able to end with it.
            start_new_session=True)
    except OSError as e:
        say("error", "LibreOffice (%s) cannot be started: %s" % (soffice, e))
        return 1

    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    context = None
    deadline = time.monotonic() + 60
    while context is None:
        try:
            context = resolver.resolve(
                "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except NoConnectException:
            if office.poll() is not None or time.monotonic() > deadline:
                try:
                    os.killpg(office.pid, 9)
                except OSError:
                    pass
                say("error", "LibreOffice did not answer")
                return 1
            time.sleep(0.1)
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)

    def prop(name, value):
        p = PropertyValue()
        p.Name = name
        p.Value = value
        return p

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
        doc = None
        try:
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
            if office.poll() is not None:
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
    try:
        os.killpg(office.pid, 9)
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
