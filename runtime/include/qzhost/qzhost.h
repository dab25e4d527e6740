/* C API of the host: load a plug-in, create objects by class name, call their members.
 * Bindings (the Python front end, the command line) use only this header. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QZH_API __attribute__((visibility("default")))

typedef struct qzh_host qzh_host;
typedef struct qzh_object qzh_object;

typedef enum qzh_kind {
    QZH_NIL = 0,
    QZH_INTEGER = 1,
    QZH_DOUBLE = 2,
    QZH_BOOLEAN = 3,
    QZH_STRING = 4,
    QZH_OBJECT = 5
} qzh_kind;

/* Results of the calls below. */
typedef enum qzh_status {
    QZH_OK = 0,
    QZH_ERROR = 1,    /* no such class or member, arguments that fit no declaration: see qzh_error */
    QZH_EXCEPTION = 2 /* the plug-in raised a host exception: see qzh_exception_class */
} qzh_status;

/* A host value crossing the C API.
 * In arguments, strings and objects are borrowed. In results, `bytes` is owned by the value and
 * `object` is a new reference: release both with qzh_value_clear. A ByRef argument (by_ref = 1)
 * gets the value its variable holds after a call that gave QZH_OK, owned as a result (for a
 * parameter that is not ByRef, a copy of its input). */
typedef struct qzh_value {
    int32_t kind; /* qzh_kind */
    int32_t by_ref;
    int32_t integer; /* Integer; Boolean as 0 or 1 */
    double number;   /* Double */
    char *bytes;     /* String: `length` bytes, followed by a NUL that is not counted */
    int32_t length;
    qzh_object *object;
} qzh_value;

typedef struct qzh_options {
    const char *plugin_path;     /* null: no plug-in (host classes only) */
    int32_t has_version;         /* 0: HOSKGetQZVersion is not provided */
    double version;              /* what HOSKGetQZVersion answers */
    const char *const *withheld; /* entry point names the resolver does not know */
    int32_t withheld_count;
    int32_t gestalt_fails;           /* Gestalt('qtim') fails */
    int32_t quicktime_version;       /* Gestalt('qtim') answer; 0: the layer's own */
    const char *fail_instance_class; /* PluginNewInstance gives nil for this class ("*": every class) */
} qzh_options;

/* Fills *options with a current host: version 2008.0, nothing withheld, the layer's QuickTime. */
QZH_API void qzh_options_init(qzh_options *options);

/* Loads the plug-in (a private copy, so that each host has its own plug-in statics) and runs its
 * entry point. Null on failure, with a message in `error`. */
QZH_API qzh_host *qzh_host_new(const qzh_options *options, char *error, size_t error_size);
QZH_API void qzh_host_free(qzh_host *host);

/* What the plug-in registered, in order, as JSON: a list of
 * {"kind": "class"|"extension"|"method", "name", "superclass", "dataSize", "dataOffset",
 *  "methodRecordSize", "hasConstructor", "hasDestructor", "reservedText" (string or null),
 *  "properties": [{"name","type","getter","setter","fieldOffset"}] with getter/setter one of
 *  "handler", "standard", "none", "methods": [declarations], "constants": [declarations]}.
 * For a global method: {"kind": "method", "declaration", "methodRecordSize"}.
 * Free with qzh_free. */
QZH_API char *qzh_registered_json(qzh_host *host);
QZH_API void qzh_free(void *memory);

/* A new instance of a plug-in or host class: constructors run, then a method named like the class
 * is called with the arguments when the class has one. The result holds the new object. */
QZH_API int qzh_new(qzh_host *host, const char *class_name, qzh_value *args, int32_t arg_count, qzh_value *result);
/* Calls a method (self null: a global method), choosing the overload by the arguments. */
QZH_API int qzh_call(qzh_host *host, qzh_object *self, const char *method, qzh_value *args, int32_t arg_count,
                     qzh_value *result);
QZH_API int qzh_get(qzh_host *host, qzh_object *self, const char *property, qzh_value *result);
QZH_API int qzh_set(qzh_host *host, qzh_object *self, const char *property, const qzh_value *value);

/* What a member name (ignoring case) stands for in the object's class, so that a binding can tell
 * a misspelt name from a property whose reading failed. */
typedef enum qzh_member {
    QZH_NO_MEMBER = 0,
    QZH_PROPERTY = 1, /* a property or a constant: read with qzh_get */
    QZH_METHOD = 2    /* call with qzh_call */
} qzh_member;
/* A qzh_member; -1 when `self` is no live object of the host (see qzh_error). A name that is both
 * a property and a method is a property, as for qzh_get. */
QZH_API int qzh_member_kind(qzh_host *host, qzh_object *self, const char *name);

QZH_API void qzh_value_clear(qzh_value *value);
QZH_API void qzh_retain(qzh_object *object);
QZH_API void qzh_release(qzh_object *object);
QZH_API const char *qzh_class_name(qzh_object *object);
/* The host's reference count of the object, for tests. */
QZH_API int32_t qzh_reference_count(qzh_object *object);

/* The message of the last QZH_ERROR (or of the last picture call that gave null), and the class
 * name of the last QZH_EXCEPTION. */
QZH_API const char *qzh_error(qzh_host *host);
QZH_API const char *qzh_exception_class(qzh_host *host);

/* Host pictures. Pixels cross as 8-bit R, G, B rows, top row first, without padding. */
QZH_API qzh_object *qzh_picture_open(qzh_host *host, const char *path); /* PNG, JPEG, BMP */
/* The pixels of a PNG, JPEG or BMP file as qzh_picture_open reads them, without a host: several
 * threads may decode files at once, ahead of qzh_picture_from_rgb. QZH_OK or QZH_ERROR. */
QZH_API int qzh_decode_image_file(const char *path, int32_t *width, int32_t *height, uint8_t **rgb /* qzh_free */);
QZH_API qzh_object *qzh_picture_from_rgb(qzh_host *host, int32_t width, int32_t height, const uint8_t *rgb);
QZH_API int qzh_picture_rgb(qzh_host *host, qzh_object *picture, int32_t *width, int32_t *height,
                            uint8_t **rgb /* qzh_free */);
QZH_API int qzh_picture_save_png(qzh_host *host, qzh_object *picture, const char *path);

/* How a picture holds its pixels: 1 QuickTime picture, 4 graphics world, 5 packed DIB; 0: no
 * picture. */
QZH_API int32_t qzh_picture_kind(qzh_object *picture);
/* A new picture with the same pixels held as `kind` (1, 4 or 5); null on failure. */
QZH_API qzh_object *qzh_picture_as_kind(qzh_host *host, qzh_object *picture, int32_t kind);

/* The change count of an object's host Movie part; -1 for an object that is no Movie. */
QZH_API int32_t qzh_movie_change_count(qzh_object *object);
/* The members of a plug-in or host class (ignoring case), so that a binding can list them: JSON, a
 * list with the class's own members first, then those of its superclasses, extension members with
 * the class they extend; each {"name", "kind": "property"|"method"|"constant", "class" (where it
 * is declared), "declaration"}, where a property's declaration is "Name As Type" and "readOnly"
 * tells whether it has a setter, a method's is the text it was registered with and a constant's is
 * "Name = value". Null for an unknown class (see qzh_error). Free with qzh_free. */
QZH_API char *qzh_class_members_json(qzh_host *host, const char *class_name);
/* Why the file at `path` does not open as a movie, in a line for a person (no such file, a folder, no
 * permission, not a movie, damaged and where); null when it opens. Free it with qzh_free. */
QZH_API char *qzh_movie_file_problem(qzh_host *host, const char *path);
/* The tracks of the QuickTime movie a Movie object shows (a host Movie or a plug-in subclass such
 * as EditableMovie), read from the layer, as JSON: a list, in track order, of
 * {"index", "id", "enabled", "mediaType", "timeScale" (the media's), "duration" (media time),
 *  "movieDuration" (the track's, in the movie's time scale), "movieTimeScale", "sampleCount", "volume" (8.8),
 *  "sound": null or {"format", "channels", "sampleSize" (bits per channel), "sampleRate" (Hz),
 *                    "balance" (-128 left to 128 right)},
 *  "video": null or {"codec", "width", "height", "depth"},
 *  "missing": null, or for a data file cut short {"samples" (how many lie past its end), "fromTime"
 *             (media time of the first of them), "fileSize" (where the file ends)},
 *  "decodeProblem": null, or why the track's frames cannot be decoded here}.
 * Four-character codes are four-character strings, one character per byte (U+0000 to U+00FF).
 * Null when `movie` is no Movie of this host or shows no movie (see qzh_error). Free with qzh_free. */
QZH_API char *qzh_movie_tracks_json(qzh_host *host, qzh_object *movie);
/* The streams of the file a Movie object's movie was imported from that did not become tracks, as
 * a JSON list of texts "stream N (kind, codec): why"; empty for movies read from QuickTime files.
 * Null as for qzh_movie_tracks_json. Free with qzh_free. */
QZH_API char *qzh_movie_import_notes_json(qzh_host *host, qzh_object *movie);
/* The codec types the layer compresses with on this machine (its codec list), as JSON: a list of
 * {"type", "name"}, types as four-character strings like the track descriptions'. Null on
 * failure (see qzh_error). Free with qzh_free. */
QZH_API char *qzh_installed_codecs_json(qzh_host *host);
/* Inserts [media_time, media_time + media_duration) of the track_index-th track's media (media
 * time) into that track at track_start (movie time; -1: its end), played at `rate` (1: as recorded;
 * below 1 a stretch is shown longer, so one sample can be held): an edit of the track's edit list.
 * QZH_OK, or QZH_ERROR (see qzh_error). */
QZH_API int qzh_movie_insert_media(qzh_host *host, qzh_object *movie, int32_t track_index, int32_t track_start,
                                   int32_t media_time, int32_t media_duration, double rate);
/* The interface version the plug-in announced with RegisterPluginVersion; 0: none. */
QZH_API int32_t qzh_plugin_interface_version(qzh_host *host);
/* How many objects of the host are alive, for leak checks in tests. */
QZH_API int32_t qzh_object_count(qzh_host *host);

/* QTVR movies written from picture files (PNG, JPEG, BMP); OUT is replaced. A panorama gets one
 * cylindrical node per picture (a full turn, left to right), nodes numbered from 1, with a link hot
 * spot from node from_node to node to_node over that rectangle of from_node's picture (its pixels).
 * An object movie takes columns x rows views in row-major order. QZH_ERROR with qzh_error's message
 * when a picture cannot be read or the layer refuses the movie. */
typedef struct qzh_vr_link {
    int32_t from_node, to_node;
    int32_t left, top, right, bottom;
} qzh_vr_link;
QZH_API int qzh_make_vr_panorama(qzh_host *host, const char *out_path, const char *const *pictures, int32_t count,
                                 const qzh_vr_link *links, int32_t link_count);
QZH_API int qzh_make_vr_object(qzh_host *host, const char *out_path, const char *const *pictures, int32_t count,
                               int32_t columns, int32_t rows);

#ifdef __cplusplus
}
#endif
