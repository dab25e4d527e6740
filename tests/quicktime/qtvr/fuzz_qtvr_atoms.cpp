// QTVR containers from outside: the VR world, node information, panorama and object samples read
// from whatever bytes a movie holds, then written and read again unchanged.
#include <cstdint>
#include <cstdlib>

#include "qtvr/view_math.h"
#include "qtvr/vr_atoms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qtqtvr;
    VrAtom root;
    if (!ParseContainer(data, size, root))
        return 0;
    VrWorld world;
    NodeInfo node;
    PanoSample pano;
    ObjectSample object;
    ReadVrWorld(root, world);
    ReadNodeInfo(root, node);
    if (ReadPanoSample(root, pano)) {
        // Whatever limits the bytes claim, a view kept inside them must still be drawable.
        Cylinder cylinder{pano.minPan, pano.maxPan, pano.minTilt, pano.maxTilt, 8, 4, false};
        Image picture, view;
        picture.Resize(8, 4);
        view.Resize(6, 4);
        const ViewAngles angles = ClampPanoramaView(
            cylinder, {pano.minPan, pano.maxPan, pano.minTilt, pano.maxTilt, pano.minFieldOfView, pano.maxFieldOfView},
            {pano.defaultPan, pano.defaultTilt, pano.defaultFieldOfView}, 6, 4);
        const uint8_t black[3] = {0, 0, 0};
        RenderCylinder(picture, cylinder, angles, view, black);
    }
    if (ReadObjectSample(root, object)) {
        const ObjectCell cell = ChooseObjectCell(object, object.defaultPan, object.defaultTilt);
        if (cell.row >= object.rows || cell.column >= object.columns)
            std::abort();
    }
    const Bytes written = WriteContainer(root, 12);
    VrAtom again;
    if (!ParseContainer(written.data(), written.size(), again) || WriteContainer(again, 12) != written)
        std::abort();
    return 0;
}
