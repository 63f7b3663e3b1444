#pragma once

#include "platform/ui/ImageView.h"
#include "platform/ui/controllers/ViewController.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// One page of the promotion carousel: a screenshot image filling the page
// above the page dots.
class CarouselPageContentController : public ui::ViewController {
public:
    CarouselPageContentController() = default;

    uint64_t pageIndex() const { return m_pageIndex; }
    void setPageIndex(uint64_t index) { m_pageIndex = index; }
    // The image resource's name; read and written under a lock.
    std::string imgFile() const;
    void setImgFile(std::string name);

    // Null before the view is loaded.
    std::shared_ptr<ui::ImageView> ivScreenImage() const { return m_ivScreenImage.lock(); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // Room kept free below the image for the carousel's page dots.
    static constexpr double DotsHeight = 37;
    static constexpr double Inset = 12;

private:
    void showImage();

    uint64_t m_pageIndex = 0;
    mutable std::mutex m_imgFileLock;
    std::string m_imgFile;
    std::weak_ptr<ui::ImageView> m_ivScreenImage;
};
