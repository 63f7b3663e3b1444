#pragma once

#include "app/welcome/CarouselPageContentController.h"
#include "app/welcome/InfoViewDelegate.h"
#include "app/welcome/LocalizedButton.h"
#include "app/welcome/LocalizedLabel.h"
#include "platform/ui/controllers/PageViewController.h"
#include "platform/ui/controllers/ViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The promotion screen for another app: a title, a carousel of six
// screenshots with page dots, a button that opens the promoted app's store
// page and a second one that closes the screen. It stores nothing itself; its
// presenter records that it was seen when told through the delegate.
class AdViewController : public ui::ViewController, public ui::PageViewControllerDataSource {
public:
    AdViewController() = default;

    std::shared_ptr<InfoViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<InfoViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // The base names of the carousel's images in page order (empty before the view loads).
    const std::vector<std::string>& arrPageImages() const { return m_arrPageImages; }
    // The carousel (null before the view loads).
    const std::shared_ptr<ui::PageViewController>& PageViewController() const { return m_pageViewController; }
    std::shared_ptr<ui::View> carouselView() const { return m_carouselView.lock(); }
    std::shared_ptr<LocalizedLabel> titleLabel() const { return m_titleLabel.lock(); }
    std::shared_ptr<LocalizedLabel> messageLabel() const { return m_messageLabel.lock(); }
    std::shared_ptr<LocalizedButton> okButton() const { return m_okButton.lock(); }
    std::shared_ptr<LocalizedButton> cancelButton() const { return m_cancelButton.lock(); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // Done in the navigation bar: tells the delegate.
    void doneAction();
    // The main button: opens the promoted app's store page when the desktop can; the screen stays.
    void buttonPressedOk(ui::Control& sender);
    // The second button: tells the delegate.
    void buttonPressedCancel(ui::Control& sender);

    // The carousel page at a position, or null past the last one.
    std::shared_ptr<CarouselPageContentController> viewControllerAtIndex(uint64_t index);
    std::shared_ptr<ui::ViewController> viewControllerBeforeViewController(ui::PageViewController& pvc,
                                                                           ui::ViewController& vc) override;
    std::shared_ptr<ui::ViewController> viewControllerAfterViewController(ui::PageViewController& pvc,
                                                                          ui::ViewController& vc) override;
    int presentationCountForPageViewController(ui::PageViewController& pvc) override;
    int presentationIndexForPageViewController(ui::PageViewController& pvc) override;

    // "<base> <device>[ NL] rounded": the image for this device and the user's first language.
    std::string getDeviceSpecificName(const std::string& baseName) const;
    // A phone with a notch: version 11 or later and a bottom safe-area inset in the app's window.
    bool phoneHasNotch() const;
    // Both texts exist and the first contains the second, letter case ignored.
    static bool text_Contains(std::optional<std::string_view> text, std::optional<std::string_view> part);

    // The promoted app's store address (a build setting).
    static std::string promotedAppURL();
    // The six base names, in page order.
    static const std::vector<std::string>& pageImageBaseNames();

private:
    static std::optional<std::string> firstPreferredLanguage();
    static bool prefersDutch();
    double topObstruction();

    std::weak_ptr<InfoViewDelegate> m_delegate;
    std::vector<std::string> m_arrPageImages;
    std::shared_ptr<ui::PageViewController> m_pageViewController;
    std::weak_ptr<ui::View> m_carouselView;
    std::weak_ptr<LocalizedLabel> m_titleLabel;
    std::weak_ptr<LocalizedLabel> m_messageLabel;
    std::weak_ptr<LocalizedButton> m_okButton;
    std::weak_ptr<LocalizedButton> m_cancelButton;
};
