#!/usr/bin/python3
"""Waits until a window manager runs on the display named by DISPLAY: one that follows the EWMH
names its check window on the root window (_NET_SUPPORTING_WM_CHECK).

usage: window_manager.py [SECONDS]    exit status 0 once it runs, 1 when it did not in time
"""
import ctypes
import sys
import time


def running(xlib, display, root, check):
    kind, format_ = ctypes.c_ulong(), ctypes.c_int()
    count, left = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    status = xlib.XGetWindowProperty(display, root, check, 0, 1, False, 0, ctypes.byref(kind), ctypes.byref(format_),
                                     ctypes.byref(count), ctypes.byref(left), ctypes.byref(data))
    found = status == 0 and count.value > 0
    if data:
        xlib.XFree(data)
    return found


def main(argv):
    seconds = float(argv[1]) if len(argv) > 1 else 20
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                        ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        return 1
    root = xlib.XDefaultRootWindow(display)
    check = xlib.XInternAtom(display, b"_NET_SUPPORTING_WM_CHECK", False)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if running(xlib, display, root, check):
            return 0
        time.sleep(0.05)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
