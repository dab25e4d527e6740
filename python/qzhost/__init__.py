"""Python front end of the qzqt host: load the plug-in, make objects of its classes, call them.

Start a host and make a movie of one video track from generated pictures::

    import qzhost

    with qzhost.Host() as host:                  # or qzhost.Host(build_dir="build/release")
        movie = host.FolderItem("out.mov").CreateMovie()
        track = movie.NewVideoTrack(64, 48, 15.0)
        track.CompressionType = "jpeg"
        for shade in range(0, 250, 25):
            track.AppendPicture(host.Picture.new(64, 48, bytes([shade, 80, 160]) * 64 * 48))
        del track                                # releasing the track puts its frames in
        movie.CommitChanges()

Objects of plug-in and host classes are made by class name (``host.FolderItem(path)``); their
properties are read and written as attributes and their methods called as attributes; ``dir()``
lists an object's members and a method's docstring is its declaration. Objects are released when
the last Python reference goes or at the end of a ``with`` block. ``host.Picture.open(path)`` and
``host.Picture.new(width, height, rgb)`` make pictures, ``picture.save(path)`` writes one.
``qzhost.set_movie_progress(host, movie, callable)`` follows (and may cancel) long operations such as
``Flatten``. Four-character codes with bytes above 127 go through ``fourcc`` (``fourcc("\u00a9nam")``). A
plug-in's host exception is raised as ``HostException`` with its host class name.

The build comes from ``Host(build_dir=...)``, else $QZ_BUILD_DIR, else build/release of this
checkout.
"""

from ._capi import HostException, QZHostError
from ._host import PICTURE_KINDS, Host, HostObject, Movie, Picture, PictureKind, Ref, fourcc
from ._progress import set_movie_progress

__all__ = ["Host", "HostObject", "Picture", "Movie", "PictureKind", "Ref", "fourcc", "HostException",
           "QZHostError", "PICTURE_KINDS", "set_movie_progress"]
