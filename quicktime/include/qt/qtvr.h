/* QuickTime VR: panoramas and object movies made of nodes with hot spots, read from QTVR 2.x movie
 * files (a 'qtvr' track with the VR world and one node information sample per node, 'pano' and
 * 'obje' tracks with their image and hot-spot tracks). A QTVR instance holds the view of one movie
 * controller showing such a movie: the current node, its pan, tilt and field of view within their
 * constraints, and the interaction speeds. Angles are 32-bit floats in the instance's angular
 * units (degrees until QTVRSetAngularUnits says otherwise). A reference that is no live instance
 * gives paramErr (or the neutral result) and changes nothing. */
#pragma once

#include "qt/atomcontainer.h"
#include "qt/movies.h"
#include "qt/types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kQTVRQTVRType = 0x71747672 /* 'qtvr' */ };
enum { kQTVRPanoramaType = 0x70616E6F /* 'pano' */, kQTVRObjectType = 0x6F626A65 /* 'obje' */ };
enum { kQTVRDegrees = 0, kQTVRRadians = 1 };
typedef uint32_t QTVRAngularUnits;
/* Imaging modes of QTVRUpdate. */
enum { kQTVRStatic = 1, kQTVRMotion = 2, kQTVRCurrentMode = 0 };
/* Constraint kinds. */
enum { kQTVRPan = 0, kQTVRTilt = 1, kQTVRFieldOfView = 2 };
/* Interaction properties: speeds from 1 (slow) to 10. */
enum { kQTVRInteractionPanTiltSpeed = 3, kQTVRInteractionZoomSpeed = 4 };
/* Node IDs QTVRGoToNodeID takes besides real ones. */
enum { kQTVRCurrentNode = 0, kQTVRPreviousNode = (int32_t)0x80000000, kQTVRDefaultNode = (int32_t)0x80000001 };
/* Result codes. */
enum { constraintReachedErr = -30555, notAQTVRMovieErr = -30540, kQTVRUnknownHotSpotErr = -30541 };
/* Hot-spot types. */
enum { kQTVRHotSpotLinkType = 0x6C696E6B /* 'link' */, kQTVRHotSpotURLType = 0x75726C20 /* 'url ' */ };

/* The index-th (from 1) track of the movie whose media is QTVR ('qtvr'); null when there is none. */
QT_API Track QTVRGetQTVRTrack(Movie theMovie, int32_t index);
/* The instance of a QTVR track shown by a movie controller: one per controller, made on first
 * request and kept while the controller shows the track (a controller that shows another movie
 * gets a new one). Drawing goes into the controller's frame and the controller's drags and keys
 * steer the view. A null controller gives an instance of the track's own, drawn only by
 * QTVRLayerRenderView. notAQTVRMovieErr when the track is no readable QTVR track. */
QT_API OSErr QTVRGetQTVRInstance(QTVRInstance *qtvr, Track qtvrTrack, MovieController mc);

QT_API OSErr QTVRSetAngularUnits(QTVRInstance qtvr, QTVRAngularUnits units);
QT_API QTVRAngularUnits QTVRGetAngularUnits(QTVRInstance qtvr);

/* The view. Setters bring the value inside the constraints (pan wraps round a full panorama);
 * the new view shows at the next QTVRUpdate. */
QT_API float QTVRGetPanAngle(QTVRInstance qtvr);
QT_API OSErr QTVRSetPanAngle(QTVRInstance qtvr, float panAngle);
QT_API float QTVRGetTiltAngle(QTVRInstance qtvr);
QT_API OSErr QTVRSetTiltAngle(QTVRInstance qtvr, float tiltAngle);
/* The vertical field of view. */
QT_API float QTVRGetFieldOfView(QTVRInstance qtvr);
QT_API OSErr QTVRSetFieldOfView(QTVRInstance qtvr, float fieldOfView);

/* The current node's limits of a kind: the author's ('pcon', 'tcon', 'fcon') or else the picture's,
 * until QTVRSetConstraints replaces them; a new node starts from its own. Setting clamps the view
 * at once; a minimum above the maximum gives paramErr. */
QT_API OSErr QTVRGetConstraints(QTVRInstance qtvr, uint16_t kind, float *minValue, float *maxValue);
QT_API OSErr QTVRSetConstraints(QTVRInstance qtvr, uint16_t kind, float minValue, float maxValue);

/* Speeds: the property's 32-bit value is written to *value; the setter takes the value itself in
 * place of the pointer. Speeds outside 1..10 give paramErr. */
QT_API OSErr QTVRGetInteractionProperty(QTVRInstance qtvr, uint32_t property, void *value);
QT_API OSErr QTVRSetInteractionProperty(QTVRInstance qtvr, uint32_t property, void *value);

QT_API uint32_t QTVRGetCurrentNodeID(QTVRInstance qtvr);
/* Goes to a node, shown with its default view; kQTVRCurrentNode, kQTVRPreviousNode and
 * kQTVRDefaultNode name the node shown, the one shown before it and the world's default node. */
QT_API OSErr QTVRGoToNodeID(QTVRInstance qtvr, uint32_t nodeID);
/* kQTVRPanoramaType or kQTVRObjectType; 0 for a node that does not exist (kQTVRCurrentNode: the
 * current one). */
QT_API OSType QTVRGetNodeType(QTVRInstance qtvr, uint32_t nodeID);
/* Copies of the node's information container and of the VR world, which the caller disposes with
 * QTDisposeAtomContainer. */
QT_API OSErr QTVRGetNodeInfo(QTVRInstance qtvr, uint32_t nodeID, QTAtomContainer *nodeInfo);
QT_API OSErr QTVRGetVRWorld(QTVRInstance qtvr, QTAtomContainer *vrWorld);

/* Triggers a hot spot of the current node as a click would: a link goes to its node and shows the
 * link's view (the fields its flags mark valid). nodeInfo and selectedAtom may be null and 0.
 * kQTVRUnknownHotSpotErr for an ID the node has no hot spot for. */
QT_API OSErr QTVRTriggerHotSpot(QTVRInstance qtvr, uint32_t hotSpotID, QTAtomContainer nodeInfo, QTAtom selectedAtom);
/* The hot spot under a point of the view, in pixels of a view of the QTVR track's size (its window),
 * 0 for none. */
QT_API OSErr QTVRPtToHotSpotID(QTVRInstance qtvr, Point pt, uint32_t *hotSpotID);

/* Draws the current view into what the controller shows. */
QT_API OSErr QTVRUpdate(QTVRInstance qtvr, int32_t imagingMode);

/* Layer extensions. The current view drawn into a graphics world (its whole bounds), hot-spot names
 * over their hot spots when showNames is set. */
QT_API OSErr QTVRLayerRenderView(QTVRInstance qtvr, GWorldPtr destination, Boolean showNames);

#ifdef __cplusplus
}
#endif
