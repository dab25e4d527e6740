"""Hosts, host objects and the conversion of values between Python and the host."""

import ctypes
import enum
import inspect
import json
import os
import re
import sys
import warnings
import weakref
from pathlib import Path

from . import _capi
from ._capi import (QZH_BOOLEAN, QZH_DOUBLE, QZH_ERROR, QZH_EXCEPTION, QZH_INTEGER, QZH_METHOD,
                    QZH_NIL, QZH_NO_MEMBER, QZH_OBJECT, QZH_OK, QZH_PROPERTY, QZH_STRING,
                    HostException, QZHostError, Value)

CURRENT_HOST_VERSION = 2008.0
LAYER_QUICKTIME_VERSION = 0
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
# The classes the host provides itself, beside those a plug-in registers.
HOST_CLASSES = ("FolderItem", "Picture", "Graphics", "Movie", "MoviePlayer", "UnsupportedFormatException")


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


# Everyday names of codecs and the QuickTime codec types they stand for.
CODEC_ALIASES = {"h264": "avc1", "avc": "avc1", "x264": "avc1", "jpg": "jpeg", "mjpeg": "jpeg",
                 "png": "png ", "raw": "raw ", "rgb": "raw ", "prores": "apcn", "mpeg4": "mp4v",
                 "tga": "tga ", "targa": "tga ", "tif": "tiff", "cinepak": "cvid", "animation": "rle ",
                 "rle": "rle ", "dv": "dvc ", "jpeg2000": "mjp2", "j2k": "mjp2", "svq1": "SVQ1",
                 "sorenson": "SVQ1", "h263": "h263", "h261": "h261", "yuv": "yuv2"}


def codec_type(name):
    """The four-character codec type for a codec name: an alias (``"h264"`` is ``"avc1"``,
    ``"png"`` is ``"png "``) or a type itself, padded to four characters."""
    text = str(name)
    return CODEC_ALIASES.get(text.strip().lower(), text.ljust(4)[:4] if len(text) <= 4 else text)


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


_DECLARATION = re.compile(r"^\s*(\w+)\s*(?:\((.*)\))?\s*(?:as\s+(\w+))?\s*$", re.I | re.S)
_PARAMETER = re.compile(r"^\s*(?:(byref|byval)\s+)?(\w+)(?:\s+as\s+(\w+))?\s*(?:=\s*(.*?))?\s*$", re.I | re.S)
_NO_DEFAULT = object()


def _split_parameters(text):
    """The parameter texts of a declaration, split at the commas outside quoted defaults."""
    parts, current, quoted = [], "", False
    for character in text:
        if character == '"':
            quoted = not quoted
        if character == "," and not quoted:
            parts.append(current)
            current = ""
        else:
            current += character
    if current.strip():
        parts.append(current)
    return parts


def _literal(text):
    """The Python value of a default in a declaration: numbers, "strings", True, False, Nil."""
    if text is None:
        return _NO_DEFAULT
    lowered = text.lower()
    if lowered in ("true", "false"):
        return lowered == "true"
    if lowered == "nil":
        return None
    if len(text) >= 2 and text[0] == text[-1] == '"':
        return text[1:-1].replace('""', '"')
    for convert in (int, float):
        try:
            return convert(text)
        except ValueError:
            pass
    return text


class _Parameter:
    def __init__(self, name, type_name, by_ref, default):
        self.name, self.type_name, self.by_ref, self.default = name, type_name, by_ref, default


def parse_declaration(text):
    """(name, [parameters], result type or None) of a declaration such as
    ``NewVideoTrack(width As Integer, height As Integer, frameRate As Double) As QTVideoTrack``;
    None for text that is no declaration."""
    match = _DECLARATION.match(text or "")
    if not match:
        return None
    parameters = []
    for part in _split_parameters(match.group(2) or ""):
        found = _PARAMETER.match(part)
        if not found:
            return None
        by_ref, name, type_name, default = found.groups()
        parameters.append(_Parameter(name, type_name or "Variant", bool(by_ref and by_ref.lower() == "byref"),
                                     _literal(default)))
    return match.group(1), parameters, match.group(3)


def _signature(parameters):
    listed, seen_default = [], False
    for parameter in parameters:
        default = parameter.default
        # Python wants defaults last; a declaration could put one before a required parameter.
        if default is _NO_DEFAULT and seen_default:
            default = None
        seen_default = seen_default or default is not _NO_DEFAULT
        listed.append(inspect.Parameter(parameter.name, inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                        default=inspect.Parameter.empty if default is _NO_DEFAULT else default,
                                        annotation=("ByRef " if parameter.by_ref else "") + parameter.type_name))
    return inspect.Signature(listed)


def _bind(name, overloads, args, kwargs):
    """The positional arguments for a call with keywords: the first overload whose parameter names
    take every keyword, with the declared defaults filling the gaps."""
    if not kwargs:
        return args
    wanted = {key.lower(): value for key, value in kwargs.items()}
    for parameters in overloads:
        names = [parameter.name.lower() for parameter in parameters]
        if len(args) > len(names) or not set(wanted) <= set(names[len(args):]):
            continue
        last = max(names.index(key) for key in wanted)
        bound, ok = list(args), True
        for index in range(len(args), last + 1):
            if names[index] in wanted:
                bound.append(wanted[names[index]])
            elif parameters[index].default is not _NO_DEFAULT:
                bound.append(parameters[index].default)
            else:
                ok = False
                break
        if ok:
            return tuple(bound)
    raise TypeError(f"{name}() takes no keyword arguments {', '.join(kwargs)} in that place; declared as: "
                    + "; ".join(" ".join(p.name for p in parameters) or "()" for parameters in overloads))


def _method(name, declarations, call, host=None):
    """A function for a host method: its ``__doc__`` is its declaration (one line per overload),
    its ``__signature__`` that of the first, and it takes keywords by the declared names. A path
    (str or os.PathLike) where a FolderItem is declared becomes one."""
    parsed = [parse_declaration(text) for text in declarations]
    overloads = [entry[1] for entry in parsed if entry]
    folder_places = {index for parameters in overloads for index, parameter in enumerate(parameters)
                     if parameter.type_name.lower() == "folderitem"}

    code_places = {index for parameters in overloads for index, parameter in enumerate(parameters)
                   if parameter.name.lower().endswith("type") and parameter.type_name.lower() == "string"}

    def method(*args, **kwargs):
        bound = _bind(name, overloads, args, kwargs)
        for index in code_places:
            if index < len(bound) and isinstance(bound[index], str) and len(bound[index]) == 4 \
                    and not bound[index].isascii():
                warnings.warn(f"{bound[index]!r} travels to the host as UTF-8, "
                              f"{len(bound[index].encode())} bytes, and names another type than the "
                              f"four-character code; pass qzhost.fourcc({bound[index]!r})", UserWarning, stacklevel=_caller_level())
        if host is not None and folder_places:
            bound = tuple(host.FolderItem(os.fspath(argument))
                          if index in folder_places and isinstance(argument, (str, os.PathLike))
                          and not isinstance(argument, HostObject) else argument
                          for index, argument in enumerate(bound))
        return call(bound)

    method.__name__ = method.__qualname__ = name
    method.__doc__ = "\n".join(declarations)
    method.__signature__ = _signature(overloads[0]) if overloads else inspect.Signature(
        [inspect.Parameter("args", inspect.Parameter.VAR_POSITIONAL)])
    method.declarations = tuple(declarations)
    return method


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
        self._tracks = {}  # movie handle -> the video tracks made through it, for the commit warning
        self._classes = {}  # (host class name, base) -> the Python class of its objects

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

    def movie_file_problem(self, path):
        """Why the file at `path` does not open as a movie, in a line for a person; None when it opens."""
        raw = self._lib.qzh_movie_file_problem(self._handle, os.fspath(path).encode()) if self._handle else None
        if not raw:
            return None
        try:
            return ctypes.string_at(raw).decode("utf-8", errors="replace")
        finally:
            self._lib.qzh_free(raw)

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
        declarations = self._global_names().get(name.lower())
        if declarations:
            return _method(name, declarations, lambda args: self._call(None, name, args), self)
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
        """The Python object for a new reference to a host object: of a Python class named after
        its host class, so that help() shows the members."""
        if self._lib.qzh_picture_kind(handle):
            base = Picture
        elif self._lib.qzh_movie_change_count(handle) >= 0:
            base = Movie
        else:
            base = HostObject
        name = self._lib.qzh_class_name(handle).decode()
        return self._python_class(name, base)(self, handle)

    def _python_class(self, name, base):
        key = (name.lower(), base)
        if key not in self._classes:
            self._classes[key] = _describe_class(name, base, self.class_members(name) or [])
        return self._classes[key]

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
        elif isinstance(argument, HostObject):
            value.kind, value.object = QZH_OBJECT, argument._handle
        elif isinstance(argument, (str, bytes, os.PathLike)):
            argument = os.fspath(argument)
            raw = argument.encode("utf-8") if isinstance(argument, str) else argument
            buffer = ctypes.create_string_buffer(raw, len(raw) + 1)
            keep.append(buffer)
            value.kind, value.bytes, value.length = QZH_STRING, ctypes.addressof(buffer), len(raw)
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

    def _check(self, status, message=None):
        if status == QZH_EXCEPTION:
            raise HostException(self._lib.qzh_exception_class(self._handle).decode(), message)
        if status == QZH_ERROR:
            raise QZHostError(self._lib.qzh_error(self._handle).decode(errors="replace"))

    def _refusal(self, target, name, value):
        """What the front end knows of why setting a property raised."""
        if name.lower() == "compressiontype":
            try:
                codecs = ", ".join(repr(entry["type"]) for entry in self.installed_codecs())
            except QZHostError:
                codecs = "unknown"
            hint = CODEC_ALIASES.get(str(value).strip().lower())
            hint = f" ({value!r} is called {hint!r}: qzhost.codec_type({value!r}))" if hint and hint != value else ""
            return f"{value!r} is no installed codec type{hint}; installed: {codecs}"
        return f"setting {target.class_name}.{name} to {value!r} was refused"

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
        self._overloads = [entry[1] for entry in map(parse_declaration, constructors) if entry]
        if self._overloads:
            self.__signature__ = _signature(self._overloads[0])

    def __call__(self, *args, **kwargs):
        return self._host._new(self.__name__, _bind(self.__name__, self._overloads, args, kwargs))

    def __repr__(self):
        return f"<host class {self.__name__}>"


class _PictureFactory(_ClassFactory):
    """``host.Picture``: pictures from image files, from RGB pixels, or blank (``host.Picture(w, h)``)."""

    def __init__(self, host):
        super().__init__(host, "Picture")
        self.__doc__ = _PictureFactory.__doc__

    def open(self, path):
        """A Picture read from a PNG, JPEG or BMP file."""
        return self._host._made(self._host._lib.qzh_picture_open(self._host._handle, os.fsencode(path)),
                                f"cannot open picture {path}")

    def new(self, width, height, rgb):
        """A Picture of ``width`` x ``height`` pixels from 8-bit R, G, B rows, top row first."""
        if len(rgb) != width * height * 3:
            raise ValueError("rgb must hold width x height x 3 bytes")
        return self._host._made(
            self._host._lib.qzh_picture_from_rgb(self._host._handle, width, height, bytes(rgb)),
            "cannot make picture")

    from_rgb = new

    def decode_file(self, path):
        """The pixels of a PNG, JPEG or BMP file, decoded without the host, so that other threads may
        decode files meanwhile; ``from_decoded`` makes the Picture."""
        lib = self._host._lib
        width, height, pixels = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_void_p()
        if lib.qzh_decode_image_file(str(path).encode(), ctypes.byref(width), ctypes.byref(height),
                                     ctypes.byref(pixels)) != QZH_OK:
            raise QZHostError(f"cannot open picture {path}")
        return DecodedImage(lib, width.value, height.value, pixels)

    def from_decoded(self, decoded):
        """A Picture of pixels from ``decode_file``, which it releases."""
        try:
            return self._host._made(
                self._host._lib.qzh_picture_from_rgb(self._host._handle, decoded.width, decoded.height,
                                                     ctypes.cast(decoded.pixels, ctypes.c_char_p)),
                "cannot make picture")
        finally:
            decoded.release()


class DecodedImage:
    """Pixels decoded by ``Picture.decode_file``, held in the host library's memory until released."""

    def __init__(self, lib, width, height, pixels):
        self._lib, self.width, self.height, self.pixels = lib, width, height, pixels

    def release(self):
        if self.pixels:
            self._lib.qzh_free(self.pixels)
            self.pixels = None

    def __del__(self):
        self.release()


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
            return _method(name, declarations or [name], lambda args: self._invoke(name, args), host)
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
        status = host._lib.qzh_set(host._handle, self._handle, name.encode(), values)
        host._check(status, host._refusal(self, name, new_value) if status == QZH_EXCEPTION else None)

    def _invoke(self, name, args):
        """Calls a method; keeps track of the video tracks a movie makes and fills, so that a commit
        that would miss their frames can say so."""
        host = self._host
        lowered = name.lower()
        if lowered == "commitchanges":
            _warn_of_open_tracks(host, self._handle)
        result = host._call(self._handle, name, args)
        if isinstance(result, HostObject) and lowered in ("newvideotrack", "videotrack"):
            host._tracks.setdefault(self._handle, weakref.WeakSet()).add(result)
        elif lowered == "appendpicture":
            object.__setattr__(self, "_appended", self.__dict__.get("_appended", 0) + 1)
        return result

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

    def __fspath__(self):
        """A FolderItem stands for its path wherever Python takes one."""
        if self.class_name.lower() != "folderitem":
            raise TypeError(f"a {self.class_name} is no path")
        return self.Path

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


def _member_function(name, declarations):
    """A method of a host class as a function of its Python class, for help(); the call itself
    goes through the object like any member."""
    template = _method(name, declarations, None)

    def function(self, *args, **kwargs):
        return HostObject.__getattr__(self, name)(*args, **kwargs)

    function.__name__ = function.__qualname__ = name
    function.__doc__ = template.__doc__
    signature = template.__signature__
    function.__signature__ = signature.replace(parameters=[
        inspect.Parameter("self", inspect.Parameter.POSITIONAL_OR_KEYWORD), *signature.parameters.values()])
    return function


def _member_property(name, declaration, read_only):
    def get(self):
        return HostObject.__getattr__(self, name)

    def put(self, value):
        HostObject.__setattr__(self, name, value)

    return property(get, put, doc=declaration + (" (read-only)" if read_only else ""))


def _describe_class(name, base, members):
    """The Python class of a host class's objects: its methods and properties as members with their
    declarations, its constants in the docstring."""
    namespace = {"__module__": "qzhost"}
    methods, lines = {}, []
    for member in members:
        if member["kind"] == "method":
            if member["name"].lower() != name.lower():  # constructors are the class factory's
                methods.setdefault(member["name"], []).append(member["declaration"])
        elif member["kind"] == "property" and member["name"] not in namespace and not hasattr(base, member["name"]):
            namespace[member["name"]] = _member_property(member["name"], member["declaration"],
                                                         member.get("readOnly", False))
        elif member["kind"] == "constant":
            lines.append(f"    {member['declaration']}")
    for method_name, declarations in methods.items():
        if not hasattr(base, method_name):
            namespace[method_name] = _member_function(method_name, declarations)
    superclass = next((m["class"] for m in members if m["class"].lower() != name.lower()), None)
    namespace["__doc__"] = (f"A host {name}" + (f", a kind of {superclass}" if superclass else "") + ": "
                            "its properties, methods and constants, which dir() lists; names ignore case."
                            + ("\n\nConstants:\n" + "\n".join(lines) if lines else ""))
    return type(name, (base,), namespace)


_PACKAGE = os.path.dirname(os.path.abspath(__file__))


def _caller_level():
    """The stacklevel of warnings.warn, called where this is, that names the first frame outside
    this package: the user's line."""
    frame, level = sys._getframe(1), 1
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _PACKAGE:
        frame, level = frame.f_back, level + 1
    return level


def _warn_of_open_tracks(host, movie_handle):
    alive = [track for track in host._tracks.get(movie_handle, ())
             if track.__dict__.get("_handle") and track.__dict__.get("_appended")]
    if alive:
        frames = sum(track.__dict__["_appended"] for track in alive)
        warnings.warn(f"CommitChanges while {len(alive)} video track(s) with {frames} appended frame(s) "
                      "are still alive: their frames enter the movie only when the track is released "
                      "(del track, or end its with block) before the commit", RuntimeWarning, stacklevel=_caller_level())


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
        if host._lib.qzh_picture_save_png(host._handle, self._handle, os.fsencode(path)) != QZH_OK:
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

    def insert_media(self, track_index, track_start, media_time, media_duration, rate=1.0):
        """Adds an edit to the ``track_index``-th track (1-based): its media from ``media_time`` for
        ``media_duration`` (media time units) is shown from ``track_start`` (movie time units; -1:
        the track's end) at ``rate``; a rate below 1 shows the stretch longer, so one sample can be
        held for seconds without being stored again."""
        host = self._host
        status = host._lib.qzh_movie_insert_media(host._handle, self._handle, int(track_index), int(track_start),
                                                  int(media_time), int(media_duration), float(rate))
        host._check(status)

    def describe_tracks(self):
        """The movie's tracks as the layer holds them: dicts with "index", "id", "enabled",
        "mediaType", "timeScale", "duration" (media time), "movieDuration", "movieTimeScale", "sampleCount",
        "volume", and "sound" (format, channels, sampleSize, sampleRate, balance) or "video"
        (codec, width, height, depth), None for other media, and "missing": None, or for a
        file cut short (samples, fromTime, fileSize) of the samples past its end, and "decodeProblem":
        None or why the track's frames cannot be decoded here."""
        host = self._host
        raw = host._lib.qzh_movie_tracks_json(host._handle, self._handle) if host._handle else None
        return host._json(raw, host._lib.qzh_error(host._handle).decode(errors="replace")
                          if host._handle else "closed host")

    def import_notes(self):
        """The streams of the file the movie was imported from that did not become tracks, as
        texts "stream N (kind, codec): why"; empty for movies read from QuickTime files."""
        host = self._host
        raw = host._lib.qzh_movie_import_notes_json(host._handle, self._handle) if host._handle else None
        return host._json(raw, host._lib.qzh_error(host._handle).decode(errors="replace")
                          if host._handle else "closed host")
