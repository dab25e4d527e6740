"""Hosts, host objects and the conversion of values between Python and the host."""

import ctypes
import enum
import json
from pathlib import Path

from . import _capi
from ._capi import (QZH_BOOLEAN, QZH_DOUBLE, QZH_ERROR, QZH_EXCEPTION, QZH_INTEGER, QZH_METHOD,
                    QZH_NIL, QZH_NO_MEMBER, QZH_OBJECT, QZH_OK, QZH_PROPERTY, QZH_STRING,
                    HostException, QZHostError, Value)

CURRENT_HOST_VERSION = 2008.0
LAYER_QUICKTIME_VERSION = 0
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
# The classes the host provides itself, beside those a plug-in registers.
HOST_CLASSES = ("FolderItem", "Picture", "Movie", "MoviePlayer", "UnsupportedFormatException")


class PictureKind(enum.IntEnum):
    """How a host Picture holds its pixels."""

    QUICKTIME_PICTURE = 1
    GRAPHICS_WORLD = 4
    PACKED_DIB = 5


# How a host Picture holds its pixels, by kind number (the older spelling of PictureKind).
PICTURE_KINDS = {1: "QuickTime picture", 4: "graphics world", 5: "packed DIB"}

# Picture file formats by extension: the host writes PNG itself, the others go through the
# plug-in's graphics exporter of that subtype.
SAVE_FORMATS = {".png": "PNGf", ".jpg": "JPEG", ".jpeg": "JPEG", ".bmp": "BMPf", ".tif": "TIFF",
                ".tiff": "TIFF", ".tga": "TPIC", ".sgi": "SGI ", ".jp2": "JP2 "}


def fourcc(code):
    """The bytes of a four-character code such as a user data type: ``fourcc("©nam")`` is
    ``b"\\xa9nam"``.

    Four-character codes are Mac Roman bytes, while a ``str`` passed to the host travels as UTF-8,
    so "©nam" (five bytes in UTF-8) would name another type. Pass the result where a type is
    asked: ``user_data.UserDataCount(qzhost.fourcc("©nam"))``. Bytes are checked and kept.
    """
    raw = code if isinstance(code, (bytes, bytearray)) else str(code).encode("mac_roman")
    if len(raw) != 4:
        raise ValueError(f"a four-character code has 4 bytes, {code!r} has {len(raw)}")
    return bytes(raw)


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
    """A host with the plug-in loaded; ``with qzhost.Host() as host:`` closes it at the end.

    Plug-in and host classes are made by name (``host.FolderItem(path)``), global methods are called
    by name (``host.GetQTCrossFadeEffect()``); ``dir(host)`` lists both.

    ``build_dir``: the build folder holding lib/libqzhost.so and lib/qzqt600.so (default
    $QZ_BUILD_DIR, else build/release of this checkout).
    ``version``: what HOSKGetQZVersion answers (None: the host does not provide it).
    ``withhold``: entry point names the resolver does not know.
    ``quicktime_version``: Gestalt('qtim') answer (None: Gestalt fails; 0: the layer's own).
    ``fail_instance_class``: PluginNewInstance gives nil for this class ("*": for every class).
    ``plugin``: another plug-in file to load.
    """

    def __init__(self, version=CURRENT_HOST_VERSION, withhold=(),
                 quicktime_version=LAYER_QUICKTIME_VERSION, fail_instance_class=None, plugin=None,
                 build_dir=None):
        self._handle = None
        self._build_dir = _capi.build_dir(build_dir)
        self._lib = _capi.library(self._build_dir)
        options = _capi.Options()
        self._lib.qzh_options_init(ctypes.byref(options))
        plugin_path = str(plugin or self._build_dir / "lib" / "qzqt600.so")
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
        self._members = {}

    def close(self):
        """Unloads the plug-in; the host's objects go with it."""
        if self._handle:
            self._lib.qzh_host_free(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        if self.__dict__.get("_handle"):
            self.close()

    @property
    def build_dir(self):
        """The build folder the host library and the plug-in come from."""
        return self._build_dir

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
        return self._json(self._lib.qzh_registered_json(self._handle) if self._handle else None,
                          "the host has nothing to describe")

    def installed_codecs(self):
        """The codec types the layer compresses with on this machine: dicts with "type" and "name"."""
        raw = self._lib.qzh_installed_codecs_json(self._handle) if self._handle else None
        return self._json(raw, "the host has no codec list")

    def class_members(self, class_name):
        """The members of a class, its superclasses' and extensions' included: dicts with "name",
        "kind" ("property", "method" or "constant"), "class" and "declaration"; None for no class."""
        key = class_name.lower()
        if key not in self._members:
            raw = self._lib.qzh_class_members_json(self._handle, class_name.encode()) if self._handle else None
            self._members[key] = self._json(raw, None) if raw else None
        return self._members[key]

    def class_names(self):
        """The classes objects can be made of: the plug-in's, then the host's own."""
        names = [entry["name"] for entry in self.registered() if entry["kind"] == "class"]
        return names + [name for name in HOST_CLASSES if self.class_members(name) is not None]

    def global_methods(self):
        """The declarations of the plug-in's global methods."""
        return [entry["declaration"] for entry in self.registered() if entry["kind"] == "method"]

    def _json(self, raw, failure):
        if not raw:  # a closed host, or no memory for the text
            raise QZHostError(failure)
        try:
            return json.loads(ctypes.string_at(raw).decode("utf-8", errors="replace"))
        finally:
            self._lib.qzh_free(raw)

    # Class factories and global methods by name.
    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        declarations = self._global_names().get(name.lower())
        if declarations:
            return _Method(name, declarations, lambda args: self._call(None, name, args))
        if name.lower() == "picture":
            return _PictureFactory(self)
        if self.class_members(name) is not None:
            return _ClassFactory(self, name)
        raise AttributeError(f"the host has no class or global method {name}")

    def __dir__(self):
        names = set(super().__dir__())
        if self._handle:
            names.update(self.class_names())
            names.update(declaration.split("(")[0].split(" ")[0] for declaration in self.global_methods())
        return sorted(names)

    def _global_names(self):
        if self._globals is None:
            self._globals = {}
            for declaration in self.global_methods():
                name = declaration.split("(")[0].split(" ")[0].lower()
                self._globals.setdefault(name, []).append(declaration)
        return self._globals

    def _wrap(self, handle):
        """The Python object for a new reference to a host object."""
        if self._lib.qzh_picture_kind(handle):
            return Picture(self, handle)
        if self._lib.qzh_movie_change_count(handle) >= 0:
            return Movie(self, handle)
        return HostObject(self, handle)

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
                return self._wrap(value.object)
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
        return self._wrap(handle)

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


class _Method:
    """A host method; its docstring is its registered declaration (one line per overload)."""

    def __init__(self, name, declarations, call):
        self.__name__ = self.__qualname__ = name
        self.__doc__ = "\n".join(declarations)
        self._invoke = call

    def __call__(self, *args):
        return self._invoke(args)

    def __repr__(self):
        return f"<host method {self.__doc__.splitlines()[0]}>"


class _ClassFactory:
    """``host.ClassName``: calling it makes an instance (constructors, then the method named like
    the class with the arguments)."""

    def __init__(self, host, name):
        self._host = host
        self.__name__ = name
        members = host.class_members(name) or []
        constructors = [m["declaration"] for m in members
                        if m["kind"] == "method" and m["name"].lower() == name.lower() and m["class"] == name]
        self.__doc__ = f"A new {name}." + "".join(f"\n  {text}" for text in constructors)

    def __call__(self, *args):
        return self._host._new(self.__name__, args)

    def __repr__(self):
        return f"<host class {self.__name__}>"


class _PictureFactory(_ClassFactory):
    """``host.Picture``: pictures from image files, from RGB pixels, or blank (``host.Picture(w, h)``)."""

    def __init__(self, host):
        super().__init__(host, "Picture")
        self.__doc__ = _PictureFactory.__doc__

    def open(self, path):
        """A Picture read from a PNG, JPEG or BMP file."""
        return self._host._made(self._host._lib.qzh_picture_open(self._host._handle, str(path).encode()),
                                f"cannot open picture {path}")

    def new(self, width, height, rgb):
        """A Picture of ``width`` x ``height`` pixels from 8-bit R, G, B rows, top row first."""
        if len(rgb) != width * height * 3:
            raise ValueError("rgb must hold width x height x 3 bytes")
        return self._host._made(
            self._host._lib.qzh_picture_from_rgb(self._host._handle, width, height, bytes(rgb)),
            "cannot make picture")

    from_rgb = new


class HostObject:
    """A reference to a host object, released when the last Python reference goes, at the end of a
    ``with`` block or by ``release()``.

    Attributes are the class's properties and constants (read at once) and methods (callables whose
    docstring is their declaration); ``dir()`` lists them, and any other name raises AttributeError.
    """

    def __init__(self, host, handle):
        object.__setattr__(self, "_host", host)
        object.__setattr__(self, "_handle", handle)

    @property
    def class_name(self):
        """The object's host class."""
        return self._host._lib.qzh_class_name(self._handle).decode()

    @property
    def reference_count(self):
        """The host's reference count of the object."""
        return self._host._lib.qzh_reference_count(self._handle)

    def members(self):
        """The members of the object's class (see Host.class_members)."""
        return self._host.class_members(self.class_name) or [] if self._handle else []

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        host = self._host
        kind = host._lib.qzh_member_kind(host._handle, self._handle, name.encode())
        if kind == QZH_METHOD:
            declarations = [m["declaration"] for m in self.members()
                            if m["kind"] == "method" and m["name"].lower() == name.lower()]
            return _Method(name, declarations or [name], lambda args: host._call(self._handle, name, args))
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

    def __dir__(self):
        return sorted(set(super().__dir__()) | {member["name"] for member in self.members()})

    @property
    def change_count(self):
        """The change count of the object's host Movie part; None for an object that is no Movie."""
        count = self._host._lib.qzh_movie_change_count(self._handle)
        return None if count < 0 else count

    @property
    def picture_kind(self):
        """How a Picture holds its pixels (PictureKind); None for an object that is no Picture."""
        kind = self._host._lib.qzh_picture_kind(self._handle)
        return PictureKind(kind) if kind else None

    def release(self):
        """Gives up this reference now; the object goes when it was the last one."""
        handle = self.__dict__.get("_handle")
        host = self.__dict__.get("_host")
        if handle and host is not None and host._handle:
            host._lib.qzh_release(handle)
        object.__setattr__(self, "_handle", None)

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.release()

    def __del__(self):
        self.release()

    def __repr__(self):
        return f"<{self.class_name} host object>" if self._handle else "<released host object>"


class Picture(HostObject):
    """A host Picture: its pixels as RGB bytes, saved as an image file, held as another kind."""

    @property
    def kind(self):
        """How the picture holds its pixels, a PictureKind."""
        return self.picture_kind

    def as_kind(self, kind):
        """A new Picture with the same pixels held as ``kind`` (a PictureKind)."""
        host = self._host
        return host._made(host._lib.qzh_picture_as_kind(host._handle, self._handle, int(kind)),
                          f"cannot hold the picture as kind {kind}")

    as_picture_kind = as_kind

    def rgb(self):
        """(width, height, bytes): 8-bit R, G, B rows, top row first."""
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
        """Writes the picture as a PNG file."""
        host = self._host
        if host._lib.qzh_picture_save_png(host._handle, self._handle, str(path).encode()) != QZH_OK:
            raise host._refused(f"cannot save {path}")

    def save(self, path, format=None):
        """Writes the picture in the format its extension names (.png .jpg/.jpeg .bmp .tif/.tiff
        .tga .sgi .jp2), or as the graphics exporter subtype ``format`` (such as "JPEG")."""
        subtype = format or SAVE_FORMATS.get(Path(path).suffix.lower())
        if subtype is None:
            raise ValueError(f"no picture format for {path}; use one of {', '.join(SAVE_FORMATS)} or pass format=")
        if subtype == "PNGf":
            return self.save_png(path)
        host = self._host
        exporter = host._call(None, "GetQTGraphicsExporter", (subtype.ljust(4),)) \
            if "getqtgraphicsexporter" in host._global_names() else None
        if exporter is None:
            raise QZHostError(f"no graphics exporter for {subtype!r} to save {path}")
        if not exporter.SavePicture(host.FolderItem(str(path)), self):
            raise QZHostError(f"the {subtype!r} exporter could not write {path}")


class Movie(HostObject):
    """A host Movie or a plug-in subclass of it (EditableMovie)."""

    def describe_tracks(self):
        """The movie's tracks as the layer holds them: dicts with "index", "id", "enabled",
        "mediaType", "timeScale", "duration" (media time), "movieDuration", "sampleCount",
        "volume", and "sound" (format, channels, sampleSize, sampleRate, balance) or "video"
        (codec, width, height, depth), None for other media, and "missing": None, or for a
        file cut short (samples, fromTime, fileSize) of the samples past its end."""
        host = self._host
        raw = host._lib.qzh_movie_tracks_json(host._handle, self._handle) if host._handle else None
        return host._json(raw, host._lib.qzh_error(host._handle).decode(errors="replace")
                          if host._handle else "closed host")
