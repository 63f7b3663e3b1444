#pragma once

#include "platform/ui/Geometry.h"

#include <cairo.h>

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
// back towards the spine. The cylinder is drawn as narrow strips, each one
// affine image draw, shaded by the angle it faces.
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
    // mirrored and lightened.
    void setFront(Sheet sheet) { m_front = std::move(sheet); }
    void setBack(Sheet sheet) { m_back = std::move(sheet); }
    void setUnder(Sheet sheet) { m_under = std::move(sheet); }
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
    // Number of image draws the last frame made (the strips among them).
    int lastDrawCount() const { return m_draws; }

    // Where a point `depth` beyond the fold lands (signed distance from the fold) for radius r.
    static double projectedDistance(double depth, double radius);

private:
    void solveFold(Point grabLeaf, Point fingerLeaf);
    cairo_matrix_t leafToTarget() const;
    // Sets `sheet` as the source, placed as it lies in the target, seen from leaf space
    // through `toLeafSpace`; false when it has no image.
    bool setSheetSource(cairo_t* cr, const Sheet& sheet, const cairo_matrix_t& toLeafSpace) const;
    // The same as a pattern for the current user space (owned by the caller), or null.
    cairo_pattern_t* sheetPattern(cairo_t* cr, const Sheet& sheet, const cairo_matrix_t& toLeafSpace) const;
    // The paper's front, or what its reverse shows.
    cairo_pattern_t* paperPattern(cairo_t* cr, bool backSide, const cairo_matrix_t& toLeafSpace) const;
    // From leaf space to fold space: p beyond the fold, t along it.
    void foldToLeaf(cairo_t* cr) const;
    // From fold space to the paper, whose depths [d0, d1] beyond the fold land on [p0, p1].
    void paperToFold(cairo_t* cr, double d0, double d1, double p0, double p1) const;
    // The leaf's extent along the fold (t in fold space), a point beyond each end.
    std::pair<double, double> foldSpan() const;
    // The part of the paper wrapped round the cylinder, `depth` of it, reaching `reach` from the fold.
    void drawCylinder(cairo_t* cr, const cairo_matrix_t& toLeafSpace, double depth, double reach) const;

    Rect m_leaf;
    CurlHinge m_hinge;
    Sheet m_front, m_back, m_under;
    Rect m_bounds;
    Fold m_fold;
    double m_progress = 0;
    bool m_curled = false;
    mutable int m_draws = 0;
    // Where the cylinder is drawn upright; kept between frames.
    mutable std::shared_ptr<cairo_surface_t> m_scratch;
};

} // namespace ui
