#pragma once

#include "platform/eventui/EventEditViewController.h"
#include "platform/store/Event.h"
#include "platform/store/EventStore.h"
#include "platform/ui/controls/TableViewController.h"

namespace eventui {

class EventViewController;

// Numbered as on the phone platform.
enum class EventViewAction : int32_t { Done = 0, Responded = 1, Deleted = 2 };

class EventViewDelegate {
public:
    virtual ~EventViewDelegate() = default;
    virtual void didCompleteWithAction(EventViewController& controller, EventViewAction action) = 0;
};

// Shows one event: title, location, time range or all-day, repetition in words,
// calendar with its colour, alerts, notes and link. Done reports Done. With editing allowed, Edit opens the event
// editor on it and the Delete row removes the event and reports Deleted; for an occurrence
// of a series both ask whether for this event only or for the future ones too.
// Both go through WriteOutcome: what does not land keeps its screen with an alert.
class EventViewController : public ui::TableViewController, public EventEditViewDelegate {
public:
    EventViewController();

    std::shared_ptr<store::Event> event() const { return m_event; }
    void setEvent(std::shared_ptr<store::Event> event);
    // The store the event belongs to (deleting and editing go through it).
    std::shared_ptr<store::EventStore> eventStore() const { return m_store; }
    void setEventStore(std::shared_ptr<store::EventStore> store) { m_store = std::move(store); }
    bool allowsEditing() const { return m_allowsEditing; }
    void setAllowsEditing(bool allows);
    std::shared_ptr<EventViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<EventViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // The lines shown, section by section (first line of each row).
    std::vector<std::vector<std::string>> displayedRows() const { return m_sections; }

    void done();
    // Opens the editor (presented in a navigation controller); returns it.
    std::shared_ptr<EventEditViewController> edit();
    // The Delete row: asks first, then removes through the store.
    void deleteEvent();

    void viewDidLoad() override;
    int64_t numberOfSectionsInTableView(ui::TableView&) override;
    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    bool shouldHighlightRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

    // The editor's answers.
    void didCompleteWithAction(EventEditViewController& editor, EventEditViewAction action) override;
    store::CalendarPtr defaultCalendarForNewEvents(EventEditViewController&) override;

private:
    void rebuild();
    double notesHeight(double width) const;
    // This occurrence alone, or it and the later ones of its series.
    void removeNow(store::Span span);
    void updateButtons();
    // After the user let a change go: the event as the disk has it (or the viewer closes when it is gone).
    void showStored();

    std::shared_ptr<store::Event> m_event;
    std::shared_ptr<store::EventStore> m_store;
    std::weak_ptr<EventViewDelegate> m_delegate;
    bool m_allowsEditing = false;
    std::vector<std::vector<std::string>> m_sections;
    size_t m_deleteSection = SIZE_MAX;
    size_t m_alertSection = SIZE_MAX;
    size_t m_notesSection = SIZE_MAX;
    // Lines of the title section shown in the secondary colour (location, repetition).
    std::vector<bool> m_secondaryHeadLine;
    // A save failed and the editor is still up: m_event holds values that are not on disk.
    bool m_unsaved = false;
};

} // namespace eventui
