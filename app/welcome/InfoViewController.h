#pragma once

#include "app/welcome/InfoViewDelegate.h"
#include "platform/ui/Label.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/ScrollView.h"

#include <memory>
#include <string>

// A scrolling page with a title (in the navigation bar), a heading and a long
// text: the welcome, the release notes and the help. Its opener sets the texts
// and the delegate, and dismisses it when told that the user is done.
class InfoViewController : public ui::ViewController {
public:
    InfoViewController() = default;

    const std::string& titleToDisplay() const { return m_titleToDisplay; }
    void setTitleToDisplay(std::string text);
    const std::string& headingToDisplay() const { return m_headingToDisplay; }
    void setHeadingToDisplay(std::string text);
    const std::string& textToDisplay() const { return m_textToDisplay; }
    void setTextToDisplay(std::string text);

    std::shared_ptr<InfoViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<InfoViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // Null before the view is loaded.
    std::shared_ptr<ui::Label> headingLabel() const { return m_headingLabel.lock(); }
    std::shared_ptr<ui::Label> textLabel() const { return m_textLabel.lock(); }
    std::shared_ptr<ui::ScrollView> scrollview() const { return m_scrollview.lock(); }

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;

    // Done in the navigation bar: tells the delegate.
    void doneAction();
    // The widest a line of the text may be: the preferred content width (tablet)
    // or the main screen's width (phone), less the margins on both sides.
    void setPreferredMaxLayoutWidthOfLabel();

    static constexpr double Margin = 20;
    static constexpr double HeadingGap = 12;

private:
    double mainScreenWidth() const;
    double topObstruction() const;

    std::string m_titleToDisplay;
    std::string m_headingToDisplay;
    std::string m_textToDisplay;
    std::weak_ptr<InfoViewDelegate> m_delegate;
    std::weak_ptr<ui::Label> m_headingLabel;
    std::weak_ptr<ui::Label> m_textLabel;
    std::weak_ptr<ui::ScrollView> m_scrollview;
};
