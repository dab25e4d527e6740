"""Progress of long layer operations on a movie (Flatten, insertions that copy samples): a Python
callable is told how far it has come and may cancel it."""

import ctypes

# The messages a procedure receives, in this order.
OPEN, UPDATE, CLOSE = 0, 1, 2

_PROCEDURE = ctypes.CFUNCTYPE(ctypes.c_int16, ctypes.c_void_p, ctypes.c_int16, ctypes.c_int16, ctypes.c_int32,
                              ctypes.c_long)
_DEFAULT = ctypes.c_void_p(-1)
# The ctypes thunks of installed procedures, by movie handle: the layer keeps only their address.
_installed = {}


def set_movie_progress(host, movie, procedure):
    """Installs ``procedure(message, operation, fraction)`` on ``movie`` (an EditableMovie).

    ``message`` is OPEN, UPDATE or CLOSE, ``operation`` QuickTime's code of the operation (1 for
    Flatten) and ``fraction`` how much is done, 0 to 1. A true answer cancels the operation, which
    then leaves the movie (and the file Flatten would have replaced) as it was; so does an exception,
    kept in ``procedure.error`` when the callable lets attributes be set. ``"default"`` installs the
    layer's progress bar on the terminal, None removes the procedure.
    """
    layer = ctypes.CDLL(str(host.build_dir / "lib" / "libqtlayer.so"))
    install = layer.SetMovieProgressProc
    install.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_long]
    install.restype = None
    handle = movie.Handle
    if procedure is None:
        install(handle, None, 0)
        _installed.pop(handle, None)
        return
    if procedure == "default":
        install(handle, _DEFAULT, 0)
        _installed.pop(handle, None)
        return

    def call(_movie, message, operation, done, _refcon):
        try:
            return 1 if procedure(message, operation, done / 65536.0) else 0
        except Exception as error:  # noqa: BLE001 - no exception may cross into the layer
            try:
                procedure.error = error
            except AttributeError:
                pass
            return 1

    thunk = _PROCEDURE(call)
    _installed[handle] = thunk
    install(handle, ctypes.cast(thunk, ctypes.c_void_p), 0)
