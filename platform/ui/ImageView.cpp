#include "platform/ui/ImageView.h"

namespace ui {

ImageView::ImageView(std::shared_ptr<const Image> image) : ImageView() {
    m_image = std::move(image);
    if (m_image)
        setFrame({0, 0, m_image->size().width, m_image->size().height});
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
    if (image == m_image)
        return;
    m_image = std::move(image);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
    if (!m_image)
        return {NoIntrinsicMetric, NoIntrinsicMetric};
    return m_image->size();
}

bool ImageView::paintsFrameOpaquely() const {
    // Stretched over the frame, an opaque picture leaves no pixel of it unpainted:
    // images are drawn with their edge pixels extended.
    return m_image && contentMode() == ContentMode::ScaleToFill && m_image->isOpaque();
}

void ImageView::drawRect(GraphicsContext& ctx, const Rect&) {
    if (!m_image)
        return;
    ctx.drawImage(*m_image, rectForContentMode(contentMode(), m_image->size(), bounds()));
}

} // namespace ui
