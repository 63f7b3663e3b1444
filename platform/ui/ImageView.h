#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

// Shows an image placed by the view's content mode (scale to fill by default).
class ImageView : public View {
public:
    ImageView() { setUserInteractionEnabled(false); }
    explicit ImageView(std::shared_ptr<const Image> image);

    const std::shared_ptr<const Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const Image> image);

    Size intrinsicContentSize() const override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    // Drawing an image is a copy once it has been resampled to the view's size.
    bool drawingIsCheap() const override { return true; }
    bool paintsFrameOpaquely() const override;

private:
    std::shared_ptr<const Image> m_image;
};

} // namespace ui
