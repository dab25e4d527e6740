/* The plug-in interface: the records through which a plug-in describes its classes to the host,
 * the host string layout, the picture description and the entry-point signatures.
 *
 * Both sides compile this header. The records are laid out for the host's 32-bit interface: on a
 * 32-bit build every record has exactly the documented size and field offsets (checked below);
 * on 64-bit the pointer fields widen and everything else keeps its order. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QZ_INTERFACE_VERSION 9

/* Host references, owned by the host and opaque to the plug-in. */
typedef struct QZObjectRecord *QZObject;
typedef struct QZStringRecord *QZString;

/* Any handler; cast to its real signature before calling. */
typedef void (*QZHandler)(void);

/* In a property's getter or setter: the host reads or writes the value itself in the class's
 * per-instance record at `fieldOffset`, with the width of the property's type. */
#define QZ_STANDARD_ACCESS ((QZHandler)(intptr_t)-1)

/* Host string layout. The plug-in reads `length` and `buffer` directly; the text starts at the
 * second byte of the buffer. A null QZString is the empty string. */
struct QZStringRecord {
    int32_t referenceCount; /* 0 */
    char *buffer;           /* 4: buffer[0] is the host's own; text from buffer[1] */
    int32_t encoding;       /* 8 */
    int32_t length;         /* 12: text length in bytes */
};

typedef struct PropertyDescription {
    int32_t reserved0;        /* 0 */
    const char *propertyName; /* 4 */
    const char *typeName;     /* 8: "Integer", "Double", "Boolean", "String", "Picture" or a class */
    int32_t reserved1;        /* 12 */
    QZHandler getter;         /* 16: handler or QZ_STANDARD_ACCESS */
    QZHandler setter;         /* 20: handler, QZ_STANDARD_ACCESS, or null when read-only */
    int32_t fieldOffset;      /* 24: with QZ_STANDARD_ACCESS, offset inside the class record */
    int32_t reserved2[3];     /* 28-36 */
} PropertyDescription;

typedef struct MethodDescription {
    QZHandler handler;       /* 0 */
    int32_t reserved0;       /* 4 */
    const char *declaration; /* 8: "CommitChanges() As Boolean" */
    int32_t reserved1;       /* 12 */
} MethodDescription;

/* The form handed to hosts older than 5.9: the first three words of MethodDescription. */
typedef struct OldMethodDescription {
    QZHandler handler;       /* 0 */
    int32_t reserved0;       /* 4 */
    const char *declaration; /* 8 */
} OldMethodDescription;

typedef struct ConstantDescription {
    const char *declaration; /* 0: `CodecJPEG = "jpeg"`, `DepthMillions = 24` */
    int32_t reserved[2];     /* 4-8 */
} ConstantDescription;

typedef struct ClassDescription {
    int32_t version;                 /* 0: QZ_INTERFACE_VERSION */
    const char *className;           /* 4: for an extension, the host class extended */
    const char *superclassName;      /* 8: or null */
    int32_t dataSize;                /* 12: size of the class's per-instance record */
    int32_t dataOffset;              /* 16: written by the host */
    void (*constructor)(QZObject);   /* 20 */
    void (*destructor)(QZObject);    /* 24 */
    PropertyDescription *properties; /* 28 */
    int32_t propertyCount;           /* 32 */
    MethodDescription *methods;      /* 36: OldMethodDescription records on hosts before 5.9 */
    int32_t methodCount;             /* 40 */
    int32_t reserved0[4];            /* 44-56 */
    const char *reservedText;        /* 60 */
    int32_t reserved1[2];            /* 64-68 */
    ConstantDescription *constants;  /* 72 */
    int32_t constantCount;           /* 76 */
    int32_t reserved2;               /* 80 */
    int32_t reserved3[4];            /* 84-96 */
} ClassDescription;

/* Filled by lockPictureDescription; the plug-in reserves 24 bytes and reads the first four words. */
enum {
    kPictureKindQuickTimePicture = 1, /* value: PicHandle */
    kPictureKindGWorld = 4,           /* value: GWorldPtr */
    kPictureKindPackedDIB = 5         /* value: packed Windows DIB */
};

typedef struct PictureDescription {
    int32_t kind;        /* 0 */
    void *value;         /* 4 */
    int32_t width;       /* 8 */
    int32_t height;      /* 12 */
    int32_t reserved[2]; /* 16-20 */
} PictureDescription;

/* The resolver: host entry point by exact name, or null. */
typedef QZHandler (*QZResolver)(const char *name);

/* The plug-in's one export. */
typedef void (*HOSKPluginMainProc)(QZResolver resolver);

/* Host entry points, as the plug-in calls them. */
typedef void (*PluginRegisterClassProc)(ClassDescription *description);
typedef void (*PluginRegisterClassExtensionProc)(ClassDescription *description);
typedef void (*PluginRegisterMethodProc)(MethodDescription *description);
typedef void (*RegisterPluginVersionProc)(int32_t version);
typedef double (*HOSKGetQZVersionProc)(void);
typedef int32_t (*HOSKenterMoviesProc)(void);
typedef QZObject (*PluginNewInstanceProc)(const char *className);
typedef void (*HOSKLockObjectProc)(QZObject object);
typedef void (*HOSKUnlockObjectProc)(QZObject object);
typedef const char *(*StringGetCStringProc)(QZString string);
typedef QZString (*HOSKBuildStringProc)(const char *bytes, int32_t length);
typedef void (*HOSKUnlockStringProc)(QZString string);
typedef QZString (*HOSKpathFromFolderItemProc)(QZObject folderItem);
typedef int32_t (*HOSKGetFontEncodingProc)(const char *fontName);
typedef QZString (*HOSKConvertStringProc)(QZString string, int32_t encoding);
typedef void *(*getMovieMovieProc)(QZObject movie);                   /* QuickTime Movie */
typedef void (*HOSKSetMovieMovieProc)(QZObject movie, void *qtMovie); /* QuickTime Movie */
typedef void *(*getMoviePlayerControllerProc)(QZObject player);       /* MovieController */
typedef void (*lockPictureDescriptionProc)(QZObject picture, PictureDescription *description);
typedef void (*unlockPictureDescriptionProc)(QZObject picture);
typedef QZObject (*HOSKBuildPictureFromGWorldProc)(void *gworld, uint8_t flag);
typedef QZObject (*HOSKBuildPictureFromDIBProc)(void *dib, uint8_t flag);
typedef void (*RuntimeRaiseExceptionProc)(QZObject exception);

#if defined(__cplusplus)
#define QZ_STATIC_ASSERT static_assert
#else
#define QZ_STATIC_ASSERT _Static_assert
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
QZ_STATIC_ASSERT(offsetof(struct QZStringRecord, buffer) == 4, "string buffer");
QZ_STATIC_ASSERT(offsetof(struct QZStringRecord, length) == 12, "string length");
QZ_STATIC_ASSERT(sizeof(PropertyDescription) == 40, "PropertyDescription size");
QZ_STATIC_ASSERT(offsetof(PropertyDescription, getter) == 16, "getter");
QZ_STATIC_ASSERT(offsetof(PropertyDescription, setter) == 20, "setter");
QZ_STATIC_ASSERT(offsetof(PropertyDescription, fieldOffset) == 24, "fieldOffset");
QZ_STATIC_ASSERT(sizeof(MethodDescription) == 16, "MethodDescription size");
QZ_STATIC_ASSERT(offsetof(MethodDescription, declaration) == 8, "declaration");
QZ_STATIC_ASSERT(sizeof(OldMethodDescription) == 12, "OldMethodDescription size");
QZ_STATIC_ASSERT(sizeof(ConstantDescription) == 12, "ConstantDescription size");
QZ_STATIC_ASSERT(sizeof(ClassDescription) == 100, "ClassDescription size");
QZ_STATIC_ASSERT(offsetof(ClassDescription, dataSize) == 12, "dataSize");
QZ_STATIC_ASSERT(offsetof(ClassDescription, dataOffset) == 16, "dataOffset");
QZ_STATIC_ASSERT(offsetof(ClassDescription, constructor) == 20, "constructor");
QZ_STATIC_ASSERT(offsetof(ClassDescription, properties) == 28, "properties");
QZ_STATIC_ASSERT(offsetof(ClassDescription, methods) == 36, "methods");
QZ_STATIC_ASSERT(offsetof(ClassDescription, methodCount) == 40, "methodCount");
QZ_STATIC_ASSERT(offsetof(ClassDescription, reservedText) == 60, "reservedText");
QZ_STATIC_ASSERT(offsetof(ClassDescription, constants) == 72, "constants");
QZ_STATIC_ASSERT(offsetof(ClassDescription, constantCount) == 76, "constantCount");
QZ_STATIC_ASSERT(sizeof(PictureDescription) == 24, "PictureDescription size");
QZ_STATIC_ASSERT(offsetof(PictureDescription, width) == 8, "picture width");
QZ_STATIC_ASSERT(offsetof(PictureDescription, height) == 12, "picture height");
#endif

#ifdef __cplusplus
}
#endif
