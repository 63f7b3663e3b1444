/*
 * Declares the controller classes by name, so that headers which only point or refer to them need
 * not include their full definitions.
 */
#pragma once

namespace ui {
class AlertAction;
class AlertController;
class AppWindow;
class Application;
class ApplicationDelegate;
class BarButtonItem;
class EditingController;
class NavigationBar;
class NavigationController;
class NavigationItem;
class PageControl;
class PageCurl;
class PageViewController;
class PopoverPresentationController;
class PresentationController;
class Storyboard;
class Toolbar;
class TransitionCoordinator;
class UnsavedChanges;
class ViewController;
} // namespace ui
