/* Movie files: the FolderItem methods that create and open them, writing an EditableMovie back to
 * its file, and the members of the object's lifetime. Handlers follow the host's calling rules. */
#pragma once

#include "qt/files.h"
#include "qz/plugin.h"

namespace qzmovie {

/* The folder item's path, in the encoding of the "System" font, as a file specification; a
 * folder item without a path gives bdNamErr. */
OSErr FolderItemToFSSpec(QZObject folderItem, FSSpec *spec);

QZObject FolderItemCreateMovie(QZObject folderItem) noexcept;
QZObject FolderItemOpenEditableMovie(QZObject folderItem) noexcept;

Boolean EditableMovieCommitChanges(QZObject instance) noexcept;
void DestroyEditableMovie(QZObject instance) noexcept;
Boolean GetEditableMovieSaveOnClose(QZObject instance, int32_t) noexcept;
void SetEditableMovieSaveOnClose(QZObject instance, int32_t, Boolean value) noexcept;
int32_t GetEditableMovieHandle(QZObject instance, int32_t) noexcept;

}  // namespace qzmovie
