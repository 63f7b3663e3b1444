#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/StoreTypes.h"
#include "platform/ui/controls/TableViewController.h"

#include <string>
#include <vector>

// The files of the calendar folders that the store leaves out: one section
// for each reason (too big, an export with several items, not a calendar
// file, unreadable), a row for each file with its calendar. It follows the
// store: a file fixed or removed leaves the list.
class SkippedFilesViewController : public ui::TableViewController {
public:
    SkippedFilesViewController();

    // What the list shows now: (reason, files), in the order of the sections.
    struct Section {
        store::SkippedFile::Reason reason;
        std::vector<store::SkippedFile> files;
    };
    const std::vector<Section>& sections() const { return m_sections; }
    // Reads the store's list again.
    void reload();

    // The reason in words, as a section's heading says it.
    static std::string reasonText(store::SkippedFile::Reason reason);

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(ui::TableView&) override;
    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::string titleForHeaderInSection(ui::TableView&, int64_t section) override;
    std::string titleForFooterInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&,
                                                             ui::IndexPath indexPath) override;
    // An export (several items in one file) opens the import sheet for its items.
    bool shouldHighlightRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

private:
    std::vector<Section> m_sections;
    foundation::ObserverToken m_storeObserver;
};
