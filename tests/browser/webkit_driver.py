"""WebKitGTK (the engine of Safari) for the browser tests, driven over standard input and output.

Each line in is one JSON request, each line out its answer ({"ok": value} or {"error": text}):
  {"op": "goto", "url": U}                      loads U and waits for the load to end
  {"op": "reload"}
  {"op": "resize", "width": W, "height": H}     the view's size in CSS pixels
  {"op": "evaluate", "body": B}                 runs B as an async function's body, its value back
  {"op": "screenshot", "path": P}               what the window shows as a PNG at P
  {"op": "pdf", "path": P}                      the page printed to a PDF at P (A4)
Started by browser.mjs under xvfb-run, with GDK_SCALE giving the device pixels a CSS pixel.
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


class Driver:
    def __init__(self, width, height):
        self.window = Gtk.OffscreenWindow()
        self.view = WebKit2.WebView()
        settings = self.view.get_settings()
        settings.set_enable_developer_extras(False)
        settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
        self.view.set_size_request(width, height)
        self.window.add(self.view)
        self.window.show_all()
        self.loop = GLib.MainLoop()
        self.result = None
        self.view.connect("load-changed", self.on_load)
        self.view.connect("load-failed", self.on_load_failed)

    def wait(self):
        self.result = None
        self.loop.run()
        if isinstance(self.result, Exception):
            raise self.result
        return self.result

    def done(self, value):
        self.result = value
        self.loop.quit()

    def on_load(self, _view, event):
        if event == WebKit2.LoadEvent.FINISHED and self.loop.is_running():
            # The load event has fired; one frame more so that what is shown is laid out.
            GLib.timeout_add(50, lambda: self.done(None) and False)

    def on_load_failed(self, _view, _event, uri, error):
        self.done(RuntimeError(f"{uri}: {error.message}"))
        return True

    def goto(self, url):
        self.view.load_uri(url)
        return self.wait()

    def reload(self):
        self.view.reload()
        return self.wait()

    def resize(self, width, height):
        self.view.set_size_request(width, height)
        self.window.resize(width, height)
        # Let GTK give the view its new size and WebKit lay the page out again.
        GLib.timeout_add(50, lambda: self.done(None) and False)
        return self.wait()

    def evaluate(self, body):
        def finished(view, task):
            try:
                value = view.call_async_javascript_function_finish(task)
                self.done(json.loads(value.to_json(0) or "null"))
            except GLib.Error as error:
                self.done(RuntimeError(error.message))

        self.view.call_async_javascript_function(
            body, -1, None, None, None, None, finished)
        return self.wait()

    def screenshot(self, path):
        def finished(view, task):
            try:
                surface = view.get_snapshot_finish(task)
                surface.write_to_png(path)
                self.done(None)
            except GLib.Error as error:
                self.done(RuntimeError(error.message))

        self.view.get_snapshot(WebKit2.SnapshotRegion.VISIBLE,
                               WebKit2.SnapshotOptions.NONE, None, finished)
        return self.wait()

    def pdf(self, path):
        settings = Gtk.PrintSettings()
        settings.set(Gtk.PRINT_SETTINGS_OUTPUT_URI, GLib.filename_to_uri(path, None))
        settings.set(Gtk.PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf")
        settings.set_printer("Print to File")
        setup = Gtk.PageSetup()
        setup.set_paper_size(Gtk.PaperSize.new(Gtk.PAPER_NAME_A4))
        operation = WebKit2.PrintOperation.new(self.view)
        operation.set_print_settings(settings)
        operation.set_page_setup(setup)
        operation.connect("finished", lambda _op: self.done(None))
        operation.connect("failed", lambda _op, error: self.done(RuntimeError(error.message)))
        operation.print_()
        return self.wait()


def main():
    driver = Driver(int(sys.argv[1]), int(sys.argv[2]))
    operations = {
        "goto": lambda r: driver.goto(r["url"]),
        "reload": lambda r: driver.reload(),
        "resize": lambda r: driver.resize(r["width"], r["height"]),
        "evaluate": lambda r: driver.evaluate(r["body"]),
        "screenshot": lambda r: driver.screenshot(r["path"]),
        "pdf": lambda r: driver.pdf(r["path"]),
    }
    print(json.dumps({"ok": "ready"}), flush=True)
    for line in sys.stdin:
        request = json.loads(line)
        try:
            answer = {"ok": operations[request["op"]](request)}
        except Exception as error:  # the test reads the reason; the driver goes on
            answer = {"error": str(error)}
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
