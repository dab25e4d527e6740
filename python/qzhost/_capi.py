"""ctypes declarations of the host's C API (runtime/include/qzhost/qzhost.h)."""

import ctypes
import os
from pathlib import Path

QZH_NIL, QZH_INTEGER, QZH_DOUBLE, QZH_BOOLEAN, QZH_STRING, QZH_OBJECT = range(6)
QZH_OK, QZH_ERROR, QZH_EXCEPTION = range(3)
QZH_NO_MEMBER, QZH_PROPERTY, QZH_METHOD = range(3)


class QZHostError(RuntimeError):
    """A call the host refused: unknown class or member, arguments that fit no declaration."""


class HostException(Exception):
    """An exception the plug-in raised in the host program; ``class_name`` is its host class and
    ``message`` what is known of the cause (``str()`` shows both)."""

    def __init__(self, class_name, message=None):
        super().__init__(f"{class_name}: {message}" if message else class_name)
        self.class_name = class_name
        self.message = message


class Value(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int32),
        ("by_ref", ctypes.c_int32),
        ("integer", ctypes.c_int32),
        ("number", ctypes.c_double),
        ("bytes", ctypes.c_void_p),
        ("length", ctypes.c_int32),
        ("object", ctypes.c_void_p),
    ]


class Options(ctypes.Structure):
    _fields_ = [
        ("plugin_path", ctypes.c_char_p),
        ("has_version", ctypes.c_int32),
        ("version", ctypes.c_double),
        ("withheld", ctypes.POINTER(ctypes.c_char_p)),
        ("withheld_count", ctypes.c_int32),
        ("gestalt_fails", ctypes.c_int32),
        ("quicktime_version", ctypes.c_int32),
        ("fail_instance_class", ctypes.c_char_p),
    ]


class VrLink(ctypes.Structure):
    """qzh_vr_link: a link hot spot from node from_node to to_node over a rectangle of its picture."""
    _fields_ = [(name, ctypes.c_int32) for name in ("from_node", "to_node", "left", "top", "right", "bottom")]


def build_dir(chosen=None):
    """The build to use: ``chosen``, else $QZ_BUILD_DIR, else the release build beside this package."""
    if chosen:
        return Path(chosen).expanduser().resolve()
    configured = os.environ.get("QZ_BUILD_DIR")
    if configured:
        return Path(configured)
    return Path(__file__).resolve().parents[2] / "build" / "release"


# One loaded host library per build folder.
_libraries = {}


def library(chosen=None):
    """The host library of a build (see build_dir), loaded once."""
    path = build_dir(chosen) / "lib" / "libqzhost.so"
    if path in _libraries:
        return _libraries[path]
    if not path.exists():
        raise QZHostError(f"host library not found at {path}; build first, set QZ_BUILD_DIR or name "
                          "the build folder")
    lib = ctypes.CDLL(str(path))
    p, v = ctypes.c_void_p, ctypes.POINTER(Value)
    signatures = {
        "qzh_options_init": (None, [ctypes.POINTER(Options)]),
        "qzh_host_new": (p, [ctypes.POINTER(Options), ctypes.c_char_p, ctypes.c_size_t]),
        "qzh_host_free": (None, [p]),
        "qzh_registered_json": (p, [p]),
        "qzh_free": (None, [p]),
        "qzh_new": (ctypes.c_int, [p, ctypes.c_char_p, v, ctypes.c_int32, v]),
        "qzh_call": (ctypes.c_int, [p, p, ctypes.c_char_p, v, ctypes.c_int32, v]),
        "qzh_get": (ctypes.c_int, [p, p, ctypes.c_char_p, v]),
        "qzh_set": (ctypes.c_int, [p, p, ctypes.c_char_p, v]),
        "qzh_member_kind": (ctypes.c_int, [p, p, ctypes.c_char_p]),
        "qzh_value_clear": (None, [v]),
        "qzh_retain": (None, [p]),
        "qzh_release": (None, [p]),
        "qzh_class_name": (ctypes.c_char_p, [p]),
        "qzh_reference_count": (ctypes.c_int32, [p]),
        "qzh_error": (ctypes.c_char_p, [p]),
        "qzh_exception_class": (ctypes.c_char_p, [p]),
        "qzh_picture_open": (p, [p, ctypes.c_char_p]),
        "qzh_decode_image_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32),
                                                 ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(p)]),
        "qzh_picture_from_rgb": (p, [p, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p]),
        "qzh_picture_rgb": (ctypes.c_int, [p, p, ctypes.POINTER(ctypes.c_int32),
                                           ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(p)]),
        "qzh_picture_save_png": (ctypes.c_int, [p, p, ctypes.c_char_p]),
        "qzh_picture_kind": (ctypes.c_int32, [p]),
        "qzh_picture_as_kind": (p, [p, p, ctypes.c_int32]),
        "qzh_movie_change_count": (ctypes.c_int32, [p]),
        "qzh_plugin_interface_version": (ctypes.c_int32, [p]),
        "qzh_object_count": (ctypes.c_int32, [p]),
        "qzh_make_vr_panorama": (ctypes.c_int, [p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int32,
                                                ctypes.POINTER(VrLink), ctypes.c_int32]),
        "qzh_make_vr_object": (ctypes.c_int, [p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p), ctypes.c_int32,
                                              ctypes.c_int32, ctypes.c_int32]),
        "qzh_class_members_json": (p, [p, ctypes.c_char_p]),
        "qzh_movie_tracks_json": (p, [p, p]),
        "qzh_movie_import_notes_json": (p, [p, p]),
        "qzh_installed_codecs_json": (p, [p]),
        "qzh_movie_file_problem": (p, [p, ctypes.c_char_p]),
        "qzh_movie_insert_media": (ctypes.c_int, [p, p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32,
                                                  ctypes.c_int32, ctypes.c_double]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    _libraries[path] = lib
    return lib
