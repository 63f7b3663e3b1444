/*
 * Shows one named image scaled to fit its page. The name may arrive before or after the view
 * loads: setImgFile stores it and refreshes a loaded view, while viewDidLoad shows whatever is
 * stored by then.
 */
#include "app/welcome/CarouselPageContentController.h"

#include "platform/ui/Image.h"

#include <algorithm>

std::string CarouselPageContentController::imgFile() const {
    std::lock_guard lock(m_imgFileLock);
    return m_imgFile;
}

void CarouselPageContentController::setImgFile(std::string name) {
    {
        // The inner block releases the lock before showImage, which locks the same non-recursive
        // mutex again through imgFile and would otherwise deadlock.
        std::lock_guard lock(m_imgFileLock);
        m_imgFile = std::move(name);
    }
    if (isViewLoaded())
        showImage();
}

void CarouselPageContentController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto imageView = std::make_shared<ui::ImageView>();
    imageView->setContentMode(ui::ContentMode::ScaleAspectFit);
    view()->addSubview(imageView);
    m_ivScreenImage = imageView;
    showImage();
}

void CarouselPageContentController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    if (auto imageView = ivScreenImage()) {
        ui::Rect b = view()->bounds();
        // A page of 300 by 400 gives an image area of 276 by 351.
        imageView->setFrame({b.x() + Inset, b.y() + Inset, std::max(0.0, b.width() - 2 * Inset),
                             std::max(0.0, b.height() - Inset - DotsHeight)});
    }
}

void CarouselPageContentController::showImage() {
    // A missing resource leaves the page empty.
    if (auto imageView = ivScreenImage())
        imageView->setImage(ui::Image::imageNamed(imgFile()));
}
