#pragma once

#include "platform/ui/Geometry.h"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace ui {

class Image;

// The edge of the turning leaf that lies on the spine.
enum class CurlHinge { Left, Right, Top, Bottom };

// Draws one frame of a page being turned, in software, from cached page images.
//
// The leaf is worked on in its own space: the spine at u = 0, the free edge at
// u = W, v across. The fold is a straight line; the part of the leaf beyond it
// is wrapped around a cylinder of radius r lying on the fold. A point d beyond
// the fold lands r*sin(d/r) from it; past a quarter turn the back of the paper
// faces the viewer, and past half a turn the leaf lies flat on top, heading
// back towards the spine. Every pixel of the frame is worked out from where it
// lies across the fold: which layer of paper is on top there and where on its
// page that paper point comes from.
class PageCurl {
public:
    // A page image and where it lies in the target when flat.
    struct Sheet {
        std::shared_ptr<const Image> image;
        Rect rect;
    };

    // The fold in leaf space: points with u*cos(angle) + v*sin(angle) == offset.
    struct Fold {
        double offset = 0;
        double angle = 0;
        double radius = 0;
        // How far the grabbed point lies beyond the fold, along the paper.
        double grabDepth = 0;
    };

    PageCurl(Rect leafRect, CurlHinge hinge);

    Rect leafRect() const { return m_leaf; }
    CurlHinge hinge() const { return m_hinge; }

    // What the leaf shows on top, what its reverse shows, what lies beneath it.
    // Without a back image the reverse is the front seen through the paper:
    // mirrored and lightened. Each image is read through once here, to know whether it
    // is opaque (then it is copied rather than blended).
    void setFront(Sheet sheet);
    void setBack(Sheet sheet);
    void setUnder(Sheet sheet);
    // Everything drawn (the shadow of the lifted leaf may fall beyond the leaf, on the facing page).
    void setBounds(Rect bounds) { m_bounds = bounds; }

    // The paper point first touched (`grab`) is now under the finger. Both in target coordinates.
    void setTouch(Point grab, Point finger);
    // Curls so that the grabbed point has travelled `progress` (0 flat ... 1 turned over) of
    // the way to its mirror image across the spine, straight across.
    void setProgress(Point grab, double progress);

    // 0 while the leaf lies flat, 1 once it lies turned over on the other side.
    double progress() const { return m_progress; }
    const Fold& fold() const { return m_fold; }
    // Leaf-space position of a target point.
    Point toLeaf(Point target) const;
    Point fromLeaf(Point leaf) const;
    double leafLength() const; // W: spine to free edge
    double leafBreadth() const; // H: along the spine

    // Draws the frame into `cr`, whose user space is the target's (points).
    void draw(cairo_t* cr) const;
    // Whether the last frame was worked out straight in the target's pixels (an image
    // target seen upright); otherwise it went through an image of its own.
    bool lastDrawnInPlace() const { return m_inPlace; }

    // Where a point `depth` beyond the fold lands (signed distance from the fold) for radius r.
    static double projectedDistance(double depth, double radius);

private:
    struct Frame;
    void solveFold(Point grabLeaf, Point fingerLeaf);
    cairo_matrix_t leafToTarget() const;
    // Renders the curled leaf into 32-bit premultiplied pixels whose centres map to user space
    // through `pixelToUser`, over the pixel rectangle [x0, x1) x [y0, y1).
    void rasterize(const cairo_matrix_t& pixelToUser, uint32_t* data, int stride, int x0, int y0, int x1, int y1) const;
    bool drawInPlace(cairo_t* cr) const;
    void drawThroughImage(cairo_t* cr) const;

    Rect m_leaf;
    CurlHinge m_hinge;
    Sheet m_front, m_back, m_under;
    // Whether each sheet's image covers every pixel it has: such paper is copied, not blended.
    bool m_frontOpaque = false, m_backOpaque = false, m_underOpaque = false;
    Rect m_bounds;
    Fold m_fold;
    double m_progress = 0;
    bool m_curled = false;
    mutable bool m_inPlace = false;
    // Where a frame is worked out for a target that cannot be written directly; kept between frames.
    mutable std::shared_ptr<cairo_surface_t> m_scratch;
};

} // namespace ui
