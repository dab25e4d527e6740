"""Hosts, host objects and the conversion of values between Python and the host."""

import ctypes
import json

from . import _capi
from ._capi import (QZH_BOOLEAN, QZH_DOUBLE, QZH_ERROR, QZH_EXCEPTION, QZH_INTEGER, QZH_METHOD,
                    QZH_NIL, QZH_NO_MEMBER, QZH_OBJECT, QZH_OK, QZH_PROPERTY, QZH_STRING,
                    HostException, QZHostError, Value)

CURRENT_HOST_VERSION = 2008.0
# How a host Picture holds its pixels.
PICTURE_KINDS = {1: "QuickTime picture", 4: "graphics world", 5: "packed DIB"}
LAYER_QUICKTIME_VERSION = 0
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


class Ref:
    """A variable passed to a ``ByRef`` parameter; ``value`` holds what the call left in it."""

    def __init__(self, value=None):
        self.value = value

    def __repr__(self):
        return f"Ref({self.value!r})"


def _decode(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw


class Host:
    """A host with the plug-in loaded.

    ``version``: what HOSKGetQZVersion answers (None: the host does not provide it).
    ``withhold``: entry point names the resolver does not know.
    ``quicktime_version``: Gestalt('qtim') answer (None: Gestalt fails; 0: the layer's own).
    ``fail_instance_class``: PluginNewInstance gives nil for this class ("*": for every class).
    """

    def __init__(self, version=CURRENT_HOST_VERSION, withhold=(),
                 quicktime_version=LAYER_QUICKTIME_VERSION, fail_instance_class=None, plugin=None):
        self._lib = _capi.library()
        options = _capi.Options()
        self._lib.qzh_options_init(ctypes.byref(options))
        plugin_path = plugin or str(_capi.build_dir() / "lib" / "qzqt600.so")
        self._keep = [plugin_path.encode()]
        options.plugin_path = self._keep[0]
        options.has_version = 0 if version is None else 1
        options.version = 0.0 if version is None else float(version)
        names = [name.encode() for name in withhold]
        withheld = (ctypes.c_char_p * max(1, len(names)))(*names)
        self._keep.append(withheld)
        options.withheld = withheld
        options.withheld_count = len(names)
        options.gestalt_fails = 1 if quicktime_version is None else 0
        options.quicktime_version = 0 if quicktime_version is None else int(quicktime_version)
        if fail_instance_class:
            self._keep.append(fail_instance_class.encode())
            options.fail_instance_class = self._keep[-1]
        error = ctypes.create_string_buffer(512)
        handle = self._lib.qzh_host_new(ctypes.byref(options), error, len(error))
        if not handle:
            raise QZHostError(error.value.decode(errors="replace"))
        self._handle = handle
        self._globals = None

    def close(self):
        if self._handle:
            self._lib.qzh_host_free(self._handle)
            self._handle = None

    @property
    def plugin_interface_version(self):
        """The interface version the plug-in announced; 0 when it announced none."""
        return self._lib.qzh_plugin_interface_version(self._handle)

    @property
    def object_count(self):
        """How many host objects are alive, for leak checks."""
        return self._lib.qzh_object_count(self._handle)

    def registered(self):
        """What the plug-in registered, in order: one dict per class, extension and global method."""
        raw = self._lib.qzh_registered_json(self._handle)
        if not raw:  # a closed host, or no memory for the text
            raise QZHostError("the host has nothing to describe")
        try:
            return json.loads(ctypes.string_at(raw).decode("utf-8", errors="replace"))
        finally:
            self._lib.qzh_free(raw)

    def make_vr_panorama(self, out, pictures, links=()):
        """Writes a QTVR movie with one panorama node per picture file (nodes 1, 2, ...) and link hot
        spots given as (from_node, to_node, left, top, right, bottom) in from_node's picture."""
        paths = (ctypes.c_char_p * len(pictures))(*(str(p).encode() for p in pictures))
        records = (_capi.VrLink * max(1, len(links)))(*(_capi.VrLink(*link) for link in links))
        self._check(self._lib.qzh_make_vr_panorama(self._handle, str(out).encode(), paths, len(pictures), records,
                                                   len(links)))

    def make_vr_object(self, out, pictures, columns, rows):
        """Writes a QTVR object movie of columns x rows views, picture files given row by row."""
        paths = (ctypes.c_char_p * len(pictures))(*(str(p).encode() for p in pictures))
        self._check(self._lib.qzh_make_vr_object(self._handle, str(out).encode(), paths, len(pictures), columns,
                                                 rows))

    # Class factories and global methods by name.
    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        if name.lower() in self._global_names():
            return lambda *args: self._call(None, name, args)
        if name == "Picture":
            return _PictureFactory(self)
        return lambda *args: self._new(name, args)

    def _global_names(self):
        if self._globals is None:
            self._globals = {entry["declaration"].split("(")[0].split(" ")[0].lower()
                             for entry in self.registered() if entry["kind"] == "method"}
        return self._globals

    # Values.
    def _to_value(self, argument, value, keep):
        if isinstance(argument, Ref):
            self._to_value(argument.value, value, keep)
            value.by_ref = 1
        elif argument is None:
            value.kind = QZH_NIL
        elif isinstance(argument, bool):
            value.kind, value.integer = QZH_BOOLEAN, int(argument)
        elif isinstance(argument, int):
            # ctypes would keep the low 32 bits of a larger number without a word.
            if not INT32_MIN <= argument <= INT32_MAX:
                raise OverflowError(f"{argument} does not fit a host Integer (32 bits)")
            value.kind, value.integer = QZH_INTEGER, argument
        elif isinstance(argument, float):
            value.kind, value.number = QZH_DOUBLE, argument
        elif isinstance(argument, (str, bytes)):
            raw = argument.encode("utf-8") if isinstance(argument, str) else argument
            buffer = ctypes.create_string_buffer(raw, len(raw) + 1)
            keep.append(buffer)
            value.kind, value.bytes, value.length = QZH_STRING, ctypes.addressof(buffer), len(raw)
        elif isinstance(argument, HostObject):
            value.kind, value.object = QZH_OBJECT, argument._handle
        else:
            raise TypeError(f"no host value for {type(argument).__name__}")

    def _from_value(self, value):
        """Takes ownership of a result value."""
        try:
            if value.kind == QZH_INTEGER:
                return value.integer
            if value.kind == QZH_DOUBLE:
                return value.number
            if value.kind == QZH_BOOLEAN:
                return bool(value.integer)
            if value.kind == QZH_STRING:
                return _decode(ctypes.string_at(value.bytes, value.length) if value.bytes else b"")
            if value.kind == QZH_OBJECT and value.object:
                self._lib.qzh_retain(value.object)
                return HostObject(self, value.object)
            return None
        finally:
            self._lib.qzh_value_clear(ctypes.byref(value))

    def _arguments(self, args):
        keep = []
        values = (Value * max(1, len(args)))()
        for argument, value in zip(args, values):
            self._to_value(argument, value, keep)
        return values, keep

    def _check(self, status):
        if status == QZH_EXCEPTION:
            raise HostException(self._lib.qzh_exception_class(self._handle).decode())
        if status == QZH_ERROR:
            raise QZHostError(self._lib.qzh_error(self._handle).decode(errors="replace"))

    def _made(self, handle, what):
        """A new host object from a C API call that gives null on failure."""
        if not handle:
            raise self._refused(what)
        return HostObject(self, handle)

    def _refused(self, what):
        """QZHostError for a refused picture call: what failed, then the host's reason."""
        reason = self._lib.qzh_error(self._handle).decode(errors="replace") if self._handle else "closed host"
        return QZHostError(f"{what}: {reason}" if reason else what)

    def _finish(self, status, args, values, result):
        for argument, value in zip(args, values):
            if isinstance(argument, Ref) and status == QZH_OK:
                argument.value = self._from_value(value)
        self._check(status)
        return self._from_value(result)

    def _new(self, class_name, args):
        values, _keep = self._arguments(args)
        result = Value()
        status = self._lib.qzh_new(self._handle, class_name.encode(), values, len(args),
                                   ctypes.byref(result))
        return self._finish(status, args, values, result)

    def _call(self, handle, name, args):
        values, _keep = self._arguments(args)
        result = Value()
        status = self._lib.qzh_call(self._handle, handle, name.encode(), values, len(args),
                                    ctypes.byref(result))
        return self._finish(status, args, values, result)


class _PictureFactory:
    """``host.Picture``: pictures from image files or from RGB pixels."""

    def __init__(self, host):
        self._host = host

    def open(self, path):
        return self._host._made(self._host._lib.qzh_picture_open(self._host._handle, str(path).encode()),
                                f"cannot open picture {path}")

    def from_rgb(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise ValueError("rgb must hold width x height x 3 bytes")
        return self._host._made(
            self._host._lib.qzh_picture_from_rgb(self._host._handle, width, height, bytes(rgb)),
            "cannot make picture")

    def __call__(self, *args):
        return self._host._new("Picture", args)


class HostObject:
    """A reference to a host object; dropping the last Python reference releases it.

    Attributes are the class's properties and constants (read at once) and methods (callables); any
    other name raises AttributeError.
    """

    def __init__(self, host, handle):
        object.__setattr__(self, "_host", host)
        object.__setattr__(self, "_handle", handle)

    @property
    def class_name(self):
        return self._host._lib.qzh_class_name(self._handle).decode()

    @property
    def reference_count(self):
        return self._host._lib.qzh_reference_count(self._handle)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        host = self._host
        kind = host._lib.qzh_member_kind(host._handle, self._handle, name.encode())
        if kind == QZH_METHOD:
            return lambda *args: host._call(self._handle, name, args)
        if kind == QZH_NO_MEMBER:
            raise AttributeError(f"{self.class_name} has no property or method {name}")
        if kind != QZH_PROPERTY:
            host._check(QZH_ERROR)  # a dead object: the host says why
        result = Value()
        status = host._lib.qzh_get(host._handle, self._handle, name.encode(), ctypes.byref(result))
        if status != QZH_OK:
            host._lib.qzh_value_clear(ctypes.byref(result))
            host._check(status)
        return host._from_value(result)

    def __setattr__(self, name, new_value):
        host = self._host
        values, _keep = host._arguments((new_value,))
        host._check(host._lib.qzh_set(host._handle, self._handle, name.encode(), values))

    @property
    def change_count(self):
        """The change count of the object's host Movie part; None for an object that is no Movie."""
        count = self._host._lib.qzh_movie_change_count(self._handle)
        return None if count < 0 else count

    @property
    def picture_kind(self):
        """How a Picture holds its pixels (PICTURE_KINDS); None for an object that is no Picture."""
        return self._host._lib.qzh_picture_kind(self._handle) or None

    def as_picture_kind(self, kind):
        """A new Picture with the same pixels held as ``kind`` (1, 4 or 5, see PICTURE_KINDS)."""
        host = self._host
        return host._made(host._lib.qzh_picture_as_kind(host._handle, self._handle, int(kind)),
                          f"cannot hold the picture as kind {kind}")

    def rgb(self):
        """(width, height, bytes) of a Picture: 8-bit R, G, B rows, top row first."""
        host = self._host
        width, height, pixels = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_void_p()
        if host._lib.qzh_picture_rgb(host._handle, self._handle, ctypes.byref(width),
                                     ctypes.byref(height), ctypes.byref(pixels)) != QZH_OK:
            raise host._refused("cannot read the pixels")
        try:
            return width.value, height.value, ctypes.string_at(pixels, width.value * height.value * 3)
        finally:
            host._lib.qzh_free(pixels)

    def save_png(self, path):
        host = self._host
        if host._lib.qzh_picture_save_png(host._handle, self._handle, str(path).encode()) != QZH_OK:
            raise host._refused(f"cannot save {path}")

    def __del__(self):
        handle = self.__dict__.get("_handle")
        host = self.__dict__.get("_host")
        if handle and host is not None and host._handle:
            host._lib.qzh_release(handle)
            object.__setattr__(self, "_handle", None)

    def __repr__(self):
        return f"<{self.class_name} host object>"
