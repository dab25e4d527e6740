"""Python front end of the qzqt host.

A host program is a few lines::

    import qzhost
    host = qzhost.Host()
    for entry in host.registered():
        print(entry["kind"], entry.get("name") or entry["declaration"])

Objects of plug-in and host classes are made by class name (``host.FolderItem(path)``), their
properties read and written as attributes and their methods called as attributes, host methods
included: ``host.FolderItem(path).OpenAsMovie()`` gives a read-only host Movie (or None). A
plug-in's host exception is raised as ``HostException`` with its host class name.
"""

from ._capi import HostException, QZHostError
from ._host import PICTURE_KINDS, Host, HostObject, Ref

__all__ = ["Host", "HostObject", "Ref", "HostException", "QZHostError", "PICTURE_KINDS"]
