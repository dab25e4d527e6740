"""Python front end of the qzqt host.

A host program is a few lines::

    import qzhost
    host = qzhost.Host()
    for entry in host.registered():
        print(entry["kind"], entry.get("name") or entry["declaration"])

Objects of plug-in and host classes are made by class name (``host.FolderItem(path)``), their
properties read and written as attributes and their methods called as attributes.
"""

from ._capi import HostException, QZHostError
from ._host import Host, HostObject, Ref

__all__ = ["Host", "HostObject", "Ref", "HostException", "QZHostError"]
