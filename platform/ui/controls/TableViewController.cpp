/*
 * Puts one table inside the controller's view, with the controller as its data source and
 * delegate. loadView builds and wires the table; the appearance and layout callbacks reach it
 * later through a weak pointer, to clear the selection and to keep content below a navigation bar.
 */
#include "platform/ui/controls/TableViewController.h"

#include "platform/ui/controllers/NavigationBar.h"
#include "platform/ui/controllers/NavigationController.h"

#include <algorithm>

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : m_style(style) {}

std::shared_ptr<TableView> TableViewController::tableView() {
    loadViewIfNeeded();
    return m_table.lock();
}

void TableViewController::loadView() {
    // The controller's own view holds the table, so layout and appearance reach the controller.
    ViewController::loadView();
    auto root = view();
    Rect b = root->bounds();
    auto table = std::make_shared<TableView>(Rect{0, 0, b.width(), b.height()}, m_style);
    table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->setBackgroundColor(table->backgroundColor());
    root->addSubview(table);
    m_table = table;
    // shared_from_this needs a shared_ptr that already owns the controller, so the view can't be
    // loaded from a constructor.
    auto self = std::static_pointer_cast<TableViewController>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!m_clearsSelection)
        return;
    // The index paths come as a new vector, so deselecting doesn't disturb the loop.
    if (auto table = m_table.lock())
        for (auto& ip : table->indexPathsForSelectedRows())
            table->deselectRowAtIndexPath(ip, animated);
}

void TableViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    auto table = m_table.lock();
    if (!table)
        return;
    double top = 0;
    auto nav = navigationController();
    if (nav && !nav->isNavigationBarHidden() && view()->window()) {
        auto bar = nav->navigationBar();
        Rect barRect = bar->convertRect(bar->bounds(), nullptr);
        Rect viewRect = view()->convertRect(view()->bounds(), nullptr);
        // The overlap of bar and view: a bar ending at 88 gives 88 for a view starting at 0, and 0
        // for one starting at 88.
        top = std::max(0.0, barRect.maxY() - viewRect.minY());
    }
    EdgeInsets inset = table->contentInset();
    if (inset.top == top)
        return;
    // Must be tested against the old inset; only a list resting at its top is moved along with the
    // new one.
    bool atTop = table->contentOffset().y <= -inset.top + 0.5;
    inset.top = top;
    table->setContentInset(inset);
    if (atTop)
        table->setContentOffset({0, -top});
}

} // namespace ui
