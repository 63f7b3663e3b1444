/*
 * Runs the import command on a file with one good event and one without a start, catching its
 * output in memory streams. The same file is then imported again into the store that already holds
 * the good event.
 */
#include "app/import/ImportCommand.h"

#include "../AppTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct Output {
    // data and size must come before stream, whose initialiser hands their addresses to
    // open_memstream.
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = ::open_memstream(&data, &size);
    std::string text() {
        // The buffer and size are only up to date after a flush.
        std::fflush(stream);
        return std::string(data, size);
    }
    ~Output() {
        // Close first: fclose may still write to the buffer, which the caller then has to free.
        std::fclose(stream);
        std::free(data);
    }
};

TEST(ImportCommandTest, PrintsOneLinePerItemAndFailsWhenAPartIsLeftOut) {
    qmtest::PlannerWorld world(foundation::Date::fromSecondsSince1970(1797411600));
    world.grantAccess();
    const fs::path file = world.root().parent_path() / "mixed.ics";
    std::ofstream(file, std::ios::binary)
        << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
           "BEGIN:VEVENT\r\nUID:ok\r\nDTSTART:20261216T110000Z\r\nSUMMARY:Bell\a and \x1b[31mred\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:nostart\r\nSUMMARY:No start\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    auto store = world.openStore();
    Output out, err;
    EXPECT_EQ(ImportCommand::run(*store, file.string(), std::nullopt, out.stream, err.stream), 1);
    // The good item is in; the terminal gets no control characters from the file.
    EXPECT_EQ(out.text(), "added: Bell? and ?[31mred (2026-12-16 12:00) in home\n");
    EXPECT_NE(err.text().find("skipped: event \"No start\" (UID nostart): an event without a start"), std::string::npos)
        << err.text();
    EXPECT_TRUE(fs::exists(world.root() / "home" / "ok.ics"));

    Output again, againErr;
    // The event is already there, so nothing changes, but the part without a start still makes the
    // result 1.
    EXPECT_EQ(ImportCommand::run(*store, file.string(), std::string("Home"), again.stream, againErr.stream), 1);
    EXPECT_EQ(again.text(), "unchanged: Bell? and ?[31mred (2026-12-16 12:00) in home\n");
}

} // namespace
