#pragma once

#include "platform/store/EventStore.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/TableView.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Button;
class Label;
}

// The sheet a calendar file opens in: each item with its title, day and time,
// whether it is new or updates one already in a calendar, the calendars new
// events and tasks go to, Add and Cancel. Reading and writing run off the main
// thread behind a progress bar; afterwards the sheet says what was added and,
// in words, what failed and why.
class ImportSheetViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
public:
    // The entry point: shows the sheet for the calendar file at `path` over the
    // front screen of the key window. False when there is no window to show it in.
    static bool openFile(const std::string& path);

    ImportSheetViewController(std::string path, std::shared_ptr<store::EventStore> store);

    enum class Phase { Reading, Ready, Writing, Done, Refused };
    Phase phase() const { return m_phase; }
    const std::optional<store::CalendarFile>& file() const { return m_file; }
    // What the message area says.
    std::string messageText() const;
    store::CalendarPtr eventCalendar() const { return m_eventCalendar; }
    store::CalendarPtr taskList() const { return m_taskList; }
    // The next calendar offered for events / tasks (a tap on its button).
    void nextEventCalendar();
    void nextTaskList();
    void add();
    void cancel();
    ui::Button* addButton() const { return m_add.get(); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    int64_t numberOfRowsInSection(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override;

    // The line under an item's title: its day and time, and new or updated.
    std::string detailFor(size_t index) const;

private:
    void startReading();
    void fileRead(std::optional<store::CalendarFile> file, store::CalendarFile::Failure failure, std::string error);
    void written(std::vector<store::EventStore::ImportResult> results);
    void setProgress(double share);
    void update();

    std::string m_path;
    std::shared_ptr<store::EventStore> m_store;
    Phase m_phase = Phase::Reading;
    std::optional<store::CalendarFile> m_file;
    std::string m_refusal;
    std::vector<store::CalendarPtr> m_holders; // per item: the calendar that has its UID
    std::vector<store::CalendarPtr> m_eventCalendars, m_taskLists;
    store::CalendarPtr m_eventCalendar, m_taskList;
    std::vector<store::EventStore::ImportResult> m_results;
    double m_progress = 0;
    std::shared_ptr<ui::Label> m_title, m_summary, m_message;
    std::shared_ptr<ui::View> m_bar;
    std::shared_ptr<ui::Button> m_events, m_tasks, m_add, m_cancel;
    std::shared_ptr<ui::TableView> m_table;
};
