"""Python front end of the qzqt host: load the plug-in, make objects of its classes, call them.

Start a host and make a movie of one video track from generated pictures::

    import qzhost

    with qzhost.Host() as host:                  # or qzhost.Host(build_dir="build/release")
        movie = host.FolderItem("out.mov").CreateMovie()
        with movie.NewVideoTrack(64, 48, frameRate=15.0) as track:
            track.CompressionType = qzhost.codec_type("jpg")      # "jpeg"
            for shade in range(0, 250, 25):
                track.AppendPicture(host.Picture.new(64, 48, bytes([shade, 80, 160]) * 64 * 48))
        movie.CommitChanges()                    # the track's release put its frames in

Objects of plug-in and host classes are made by class name (``host.FolderItem(path)``); their
properties are read and written as attributes and their methods called as attributes; ``dir()``
lists an object's members; a method's docstring is its declaration (every overload), its signature
that of the first, and it takes keyword arguments by the declared names. A path (str or
os.PathLike) goes wherever a FolderItem is declared. Objects are released when the last Python
reference goes or at the end of a ``with`` block; ``CommitChanges`` warns while a video track with
appended frames is still alive, since its frames enter the movie only at its release. Indices start
at 1 and what does not exist comes back as None. ``picture.Graphics`` draws shapes, pictures and
text (colours 0xRRGGBB); ``Movie.insert_media`` adds edits, so that one sample can be held.
``host.Picture.open(path)`` and ``host.Picture.new(width, height, rgb)`` make pictures,
``picture.save(path)`` writes one.
``qzhost.set_movie_progress(host, movie, callable)`` follows (and may cancel) long operations such as
``Flatten``.
Four-character codes with bytes above 127 go through ``fourcc`` (``fourcc("\u00a9nam")``), codec
names through ``codec_type`` (``codec_type("h264")`` is ``"avc1"``). A plug-in's host exception is
raised as ``HostException`` with its host class name and what the front end knows of the cause.

The build comes from ``Host(build_dir=...)``, else $QZ_BUILD_DIR, else build/release of this
checkout.
"""

from ._capi import HostException, QZHostError
from ._host import (CODEC_ALIASES, PICTURE_KINDS, Host, HostObject, Movie, Picture, PictureKind, Ref, codec_type,
                    fourcc, parse_declaration)
from ._progress import set_movie_progress

__all__ = ["Host", "HostObject", "Picture", "Movie", "PictureKind", "Ref", "fourcc", "codec_type", "CODEC_ALIASES",
           "parse_declaration", "HostException", "QZHostError", "PICTURE_KINDS", "set_movie_progress"]
