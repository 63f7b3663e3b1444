/*
 * Lists the files the store left out, grouped by reason, and lets the user import those that hold
 * several items. reload copies the store's list into m_sections, and the table's counts, headers,
 * footers and file names come from that copy, so they agree until the next reload. The constructor
 * fills it first, and from viewDidLoad on each change in the store fills it again. A calendar's
 * name and colour are looked up when its row is built.
 */
#include "app/calendars/SkippedFilesViewController.h"

#include "app/import/ImportSheetViewController.h"
#include "core/EventStoreSingleton.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controllers/NavigationItem.h"

namespace {

using Reason = store::SkippedFile::Reason;

// Exports first: they are the ones a user can do something about at once.
constexpr Reason kOrder[] = {Reason::SeveralItems, Reason::TooBig, Reason::NotCalendar, Reason::Unreadable};

// The identifier stands in when the store does not know the calendar or its title is empty.
std::string calendarTitle(const store::EventStore& s, const std::string& id) {
    auto calendar = s.calendarWithIdentifier(id);
    return calendar && !calendar->title().empty() ? calendar->title() : id;
}

} // namespace

SkippedFilesViewController::SkippedFilesViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {
    setTitle(foundation::localizedString("SKIPPED_TITLE"));
    reload();
}

std::string SkippedFilesViewController::reasonText(Reason reason) {
    switch (reason) {
    case Reason::TooBig:
        return foundation::localizedString("SKIPPED_TOO_BIG");
    case Reason::SeveralItems:
        return foundation::localizedString("SKIPPED_SEVERAL_ITEMS");
    case Reason::NotCalendar:
        return foundation::localizedString("SKIPPED_NOT_CALENDAR");
    case Reason::Unreadable:
        return foundation::localizedString("SKIPPED_UNREADABLE");
    }
    // Reached only by a value outside the cases above. The switch has no default, so compilers can
    // warn about a newly added reason.
    return foundation::localizedString("SKIPPED_NOT_CALENDAR");
}

void SkippedFilesViewController::reload() {
    m_sections.clear();
    const auto& s = EventStoreSingleton::sharedInstance()->sharedEventStore();
    std::vector<store::SkippedFile> files = s ? s->skippedFiles() : std::vector<store::SkippedFile>{};
    // Goes by kOrder, not by the order of the files: two TooBig files and one SeveralItems file
    // give a section of one, then a section of two. Reasons without files get no section, and a
    // reason missing from kOrder would not be shown.
    for (Reason reason : kOrder) {
        Section section{reason, {}};
        for (const auto& f : files)
            if (f.reason == reason)
                section.files.push_back(f);
        if (!section.files.empty())
            m_sections.push_back(std::move(section));
    }
    // The constructor calls reload too, so the table is touched only once it exists. The sections
    // must be complete by now, as the table reads them again.
    if (isViewLoaded())
        tableView()->reloadData();
}

void SkippedFilesViewController::viewDidLoad() {
    navigationItem()->setTitle(foundation::localizedString("SKIPPED_TITLE"));
    // Weak, so the observer does not keep a closed screen alive. shared_from_this needs an owning
    // shared_ptr, which does not exist during the constructor, so observing starts here.
    auto weak = std::weak_ptr<SkippedFilesViewController>(
        std::static_pointer_cast<SkippedFilesViewController>(shared_from_this()));
    m_storeObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        store::EventStore::kChangedNotification, nullptr, [weak](const foundation::Notification&) {
            if (auto self = weak.lock())
                self->reload();
        });
}

int64_t SkippedFilesViewController::numberOfSectionsInTableView(ui::TableView&) {
    // With nothing to list one section remains, without rows, to carry the footer that says so.
    return std::max<int64_t>(1, int64_t(m_sections.size()));
}

int64_t SkippedFilesViewController::numberOfRowsInSection(ui::TableView&, int64_t section) {
    // The cast turns a negative section into a huge number, so one comparison covers both ends.
    return size_t(section) < m_sections.size() ? int64_t(m_sections[size_t(section)].files.size()) : 0;
}

std::string SkippedFilesViewController::titleForHeaderInSection(ui::TableView&, int64_t section) {
    return size_t(section) < m_sections.size() ? reasonText(m_sections[size_t(section)].reason)
                                               : std::string();
}

std::string SkippedFilesViewController::titleForFooterInSection(ui::TableView&, int64_t section) {
    // Comes before the indexing below, since the lone placeholder section has no entry in
    // m_sections.
    if (m_sections.empty())
        return foundation::localizedString("SKIPPED_NONE");
    // A footer holds two lines: the export's hint where it belongs, the general word under the last.
    if (m_sections[size_t(section)].reason == Reason::SeveralItems)
        return foundation::localizedString("SKIPPED_EXPORT_HINT");
    // SeveralItems comes first in kOrder. With TooBig after it, section 0 has the hint and section
    // 1 this footer; with SeveralItems alone, the hint is the only footer.
    return size_t(section) + 1 == m_sections.size() ? foundation::localizedString("SKIPPED_FOOTER")
                                                    : std::string();
}

std::shared_ptr<ui::TableViewCell> SkippedFilesViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                     ui::IndexPath ip) {
    const auto& file = m_sections[size_t(ip.section)].files[size_t(ip.row)];
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle);
    cell->textLabel()->setText(file.fileName);
    const auto& s = EventStoreSingleton::sharedInstance()->sharedEventStore();
    const std::string calendar = s ? calendarTitle(*s, file.calendarIdentifier) : file.calendarIdentifier;
    cell->detailTextLabel()->setText(calendar);
    if (s) {
        if (auto c = s->calendarWithIdentifier(file.calendarIdentifier))
            cell->setImageColor(c->color());
    }
    // Must agree with shouldHighlightRowAtIndexPath, which decides whether a tap on the row does
    // anything.
    const bool importable = m_sections[size_t(ip.section)].reason == Reason::SeveralItems;
    cell->setSelectionStyle(importable ? ui::TableViewCellSelectionStyle::Default : ui::TableViewCellSelectionStyle::None);
    if (importable)
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

bool SkippedFilesViewController::shouldHighlightRowAtIndexPath(ui::TableView&, ui::IndexPath ip) {
    return ip.section >= 0 && size_t(ip.section) < m_sections.size() &&
           m_sections[size_t(ip.section)].reason == Reason::SeveralItems;
}

void SkippedFilesViewController::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath ip) {
    // The highlight test comes first, as it proves the section valid before its files are indexed.
    if (!shouldHighlightRowAtIndexPath(table, ip) || ip.row < 0 ||
        size_t(ip.row) >= m_sections[size_t(ip.section)].files.size())
        return;
    ImportSheetViewController::openFile(m_sections[size_t(ip.section)].files[size_t(ip.row)].path);
}
