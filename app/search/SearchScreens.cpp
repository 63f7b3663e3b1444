/*
 * Ties the name "SearchView" to a factory that makes a fresh SearchTableViewController.
 */
#include "app/search/SearchScreens.h"

#include "app/search/SearchTableViewController.h"

void registerSearchScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController("SearchView", [] { return std::make_shared<SearchTableViewController>(); });
}
