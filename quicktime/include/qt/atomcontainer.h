/* QT atom containers: a tree of typed, numbered atoms held in one handle, in the form files and
 * effect descriptions store them (big-endian): a 10-byte header of zeros, then the root atom.
 * Every atom has a 20-byte header: size (header included), type, atom ID, 2 reserved bytes, child
 * count (16-bit), 4 reserved bytes; a leaf atom's data follows its header, a parent's children do.
 *
 * A QTAtom is the byte offset of an atom's header in the container; kParentAtomIsContainer (0)
 * names the root. Offsets after an inserted atom move, as they do in QuickTime. Every call checks
 * the whole container first: a handle that is not a live handle holding a well-formed container
 * gives invalidAtomContainerErr (or 0 from the finders), never a read outside it. */
#pragma once

#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QTAtom;
typedef uint32_t QTAtomType;
typedef int32_t QTAtomID;

enum { kParentAtomIsContainer = 0 };

/* Result codes of the atom container calls. */
enum {
    cannotFindAtomErr = -2101,
    notLeafAtomErr = -2102,
    atomIndexInvalidErr = -2104,
    duplicateAtomTypeAndIDErr = -2105,
    invalidAtomErr = -2106,
    invalidAtomContainerErr = -2107,
    invalidAtomTypeErr = -2108
};

/* A new, empty container (30 bytes: the header and a childless root). */
QT_API OSErr QTNewAtomContainer(QTAtomContainer *atomData);
QT_API OSErr QTDisposeAtomContainer(QTAtomContainer atomData);

/* Adds a leaf atom under parentAtom holding a copy of dataSize bytes (zeros when data is null).
 * id 0 picks the lowest ID that type does not use under the parent yet; an ID in use gives
 * duplicateAtomTypeAndIDErr. index counts from 1 among the parent's children of that type: the new
 * atom goes before the index-th one, or after the parent's last child for 0 or count + 1; any other
 * index gives atomIndexInvalidErr. A parent that holds data cannot take children (invalidAtomErr).
 * newAtom (when not null) receives the new atom's offset. */
QT_API OSErr QTInsertChild(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id,
                           int16_t index, int32_t dataSize, const void *data, QTAtom *newAtom);

/* A new container holding a copy of the atom and its children under its root; atom 0 copies the
 * whole container. */
QT_API OSErr QTCopyAtom(QTAtomContainer container, QTAtom atom, QTAtomContainer *targetContainer);

/* The index-th (from 1) child of that type, its ID in *id when not null; 0 when there is none. */
QT_API QTAtom QTFindChildByIndex(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, int16_t index,
                                 QTAtomID *id);
/* The child of that type and ID, its index among that type in *index when not null; 0 when none. */
QT_API QTAtom QTFindChildByID(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id,
                              int16_t *index);
/* Children of that type; childType 0 counts them all. 0 for an invalid container or parent. */
QT_API int16_t QTCountChildrenOfType(QTAtomContainer container, QTAtom parentAtom, QTAtomType childType);

QT_API OSErr QTGetAtomTypeAndID(QTAtomContainer container, QTAtom atom, QTAtomType *atomType, QTAtomID *id);
/* A leaf atom's data where it lies in the handle: valid until the container changes or moves, so
 * lock the handle while using it. notLeafAtomErr for an atom with children. */
QT_API OSErr QTGetAtomDataPtr(QTAtomContainer container, QTAtom atom, int32_t *dataSize, Ptr *atomData);
/* Copies a leaf atom's data into targetPtr, which holds matchingDataSize bytes. The data must be
 * exactly that long, or no longer when sizeOrLessOK; otherwise paramErr and nothing is copied.
 * actualSize (when not null) receives the data's length. */
QT_API OSErr QTCopyAtomDataToPtr(QTAtomContainer container, QTAtom atom, Boolean sizeOrLessOK, int32_t matchingDataSize,
                                 void *targetPtr, int32_t *actualSize);

#ifdef __cplusplus
}
#endif
