// The sync library's parts without a server: configuration text, reading
// vdirsyncer's output, the status file, the account, conflicts, the lock and
// the child runner.

#include "SyncOptions.h"
#include "SyncTestSupport.h"

#include "platform/sync/IcsText.h"
#include "platform/sync/RunLock.h"
#include "platform/sync/SyncAccount.h"
#include "platform/sync/SyncConflicts.h"
#include "platform/sync/SyncMemory.h"
#include "platform/sync/SyncPaths.h"
#include "platform/sync/SyncStatus.h"
#include "platform/sync/VdirsyncerConfig.h"
#include "platform/sync/VdirsyncerOutput.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <sstream>
#include <thread>

namespace {

using namespace qmsync;
using namespace synctest;

// Base for tests that need files. dir is empty until SetUp has run, so a derived fixture must call
// TempFolder::SetUp() before it builds any path. The folder is removed after failures too.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override { dir = makeTempFolder("qm-sync-unit"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// Reads a configuration the way vdirsyncer does (configparser + json.loads)
// and prints it back as JSON.
nlohmann::json readAsVdirsyncer(const fs::path& conf) {
    // Each value in the file is JSON, hence the json.loads on every one. RawConfigParser does not
    // expand %(name)s, and the path is passed as an argument, so nothing has to be quoted inside
    // the script.
    ChildProcess p;
    p.argv = {"/usr/bin/python3", "-c",
              "import configparser, json, sys\n"
              "c = configparser.RawConfigParser()\n"
              "c.read(sys.argv[1], encoding='utf-8')\n"
              "print(json.dumps({s: {k: json.loads(v) for k, v in c.items(s)} for s in c.sections()}))\n",
              conf.string()};
    auto r = p.run();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With exceptions turned off, bad output gives a discarded value that is not an object, which
    // the caller's assertion catches.
    return nlohmann::json::parse(r.out, nullptr, false);
}

// Goes straight to the writer with values that checkUrl would refuse, so the writer has to hold by
// itself. Written raw, the line breaks would open a section "pair evil" or a second "general" with
// another status_path.
TEST_F(TempFolder, TheConfigurationKeepsHostileValuesAsValues) {
    SyncAccount account;
    account.url = "https://dav.example.org/cal\"]\n[pair evil]\nx = 1/";
    account.user = "a\"lice\n[general]\nstatus_path = \"/tmp\"; ü";
    // Looks like configparser's interpolation and has to survive as plain text.
    account.store = "/home/u/My Calendars/%(x)s";
    // The command is kept as a list, so the last argument stays one word and its semicolon means
    // nothing.
    account.passwordCommand = std::vector<std::string>{"pass", "show", "dav; rm -rf ~"};
    auto text = VdirsyncerConfig::text(account, dir / "status", {"/opt/q s/quillmark-sync", "record-conflict"});
    ASSERT_TRUE(VdirsyncerConfig::write(dir / "vdirsyncer.conf", text));
    auto j = readAsVdirsyncer(dir / "vdirsyncer.conf");
    ASSERT_TRUE(j.is_object());
    // The full list of sections is compared, so one opened by a value would show up as an extra
    // name.
    std::set<std::string> sections;
    for (auto& [k, v] : j.items())
        sections.insert(k);
    EXPECT_EQ(sections, (std::set<std::string>{"general", "pair quillmark", "pair quillmark_meta",
                                               "storage quillmark_local", "storage quillmark_server"}));
    EXPECT_EQ(j["storage quillmark_server"]["url"], account.url);
    EXPECT_EQ(j["storage quillmark_server"]["username"], account.user);
    // The leading "command" names vdirsyncer's way of fetching a value; the words after it are the
    // program and its arguments.
    EXPECT_EQ(j["storage quillmark_server"]["password.fetch"],
              nlohmann::json::array({"command", "pass", "show", "dav; rm -rf ~"}));
    EXPECT_EQ(j["storage quillmark_local"]["path"], account.store);
    // The folder is given without a slash at its end, and the writer adds it.
    EXPECT_EQ(j["general"]["status_path"], (dir / "status").string() + "/");
    // With "from b" alone, vdirsyncer takes the list of calendars from the pair's second storage.
    // A folder found only in the first is not created on the other side.
    EXPECT_EQ(j["pair quillmark"]["collections"], nlohmann::json::array({"from b"}));
    EXPECT_EQ(j["pair quillmark"]["conflict_resolution"],
              nlohmann::json::array({"command", "/opt/q s/quillmark-sync", "record-conflict"}));
    // This pair settles differences by itself in favour of its second storage. Only the other pair
    // calls the conflict command.
    EXPECT_EQ(j["pair quillmark_meta"]["conflict_resolution"], "b wins");
}

// host() drops the scheme and path but keeps the port. As it is part of the lookup, two servers on
// one machine can have different passwords. The command is used because passwordCommand was not
// set.
TEST(SyncAccountTest, DefaultPasswordComesFromTheSecretService) {
    SyncAccount account;
    account.url = "https://cloud.example.org:8443/remote.php/dav";
    account.user = "ann";
    EXPECT_EQ(account.host(), "cloud.example.org:8443");
    EXPECT_EQ(account.effectivePasswordCommand(),
              (std::vector<std::string>{"secret-tool", "lookup", "service", "quillmark-sync", "user", "ann", "server",
                                        "cloud.example.org:8443"}));
}

// checkUrl returns an empty text for a good address and the reason for a bad one, so "empty" is
// compared with "ok".
TEST(SyncAccountTest, AddressesAreCheckedBeforeAnythingRuns) {
    struct Case {
        const char* url;
        bool ok;
    };
    // The refused ones cover another scheme, no scheme, no host, a port above 65535, a port with
    // letters, a name and password before the host, and blanks or line breaks. An @ in the path is
    // fine, as in the third address, and the scheme may be in capitals.
    for (const auto& c : std::initializer_list<Case>{
             {"https://cloud.example.org/remote.php/dav", true},
             {"http://127.0.0.1:5232/", true},
             {"HTTPS://caldav.fastmail.com/dav/calendars/user/me@fastmail.com/", true},
             {"https://[::1]:5232/", true},
             {"ftp://example.org/", false},
             {"example.org/dav", false},
             {"https://", false},
             {"https://:443/", false},
             {"https://host:99999/", false},
             {"https://host:12ab/", false},
             {"https://me:pw@host/dav", false},
             {"https://host/a b", false},
             {"https://host/\n[pair x]", false},
             {"", false},
         }) {
        EXPECT_EQ(SyncAccount::checkUrl(c.url).empty(), c.ok) << c.url;
    }
    // Well formed but over 5000 characters long, so there is a limit on length as well.
    EXPECT_FALSE(SyncAccount::checkUrl("https://h/" + std::string(5000, 'a')).empty());
}

// Quotes and backslashes group words as in a shell, but nothing is expanded: $HOME, the semicolon
// and the backticks come through as ordinary characters.
TEST(SyncAccountTest, PasswordCommandsSplitLikeWordsWithoutExpansion) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SyncAccount::splitCommand("pass show  dav/nextcloud"), (V{"pass", "show", "dav/nextcloud"}));
    // Inside double quotes a backslash keeps the next quote, so the last word is a "b" with its
    // quotes.
    EXPECT_EQ(SyncAccount::splitCommand("cat '/my files/pw' \"a \\\"b\\\"\""), (V{"cat", "/my files/pw", "a \"b\""}));
    EXPECT_EQ(SyncAccount::splitCommand("echo $HOME;rm `x`"), (V{"echo", "$HOME;rm", "`x`"}));
    // An escaped blank joins two parts into one word, and an empty pair of quotes counts as an
    // empty word instead of vanishing.
    EXPECT_EQ(SyncAccount::splitCommand("a\\ b ''"), (V{"a b", ""}));
    // A quote that is never closed gives no result at all, not a guess at the words.
    EXPECT_FALSE(SyncAccount::splitCommand("cat 'open"));
}

TEST_F(TempFolder, AccountFilesThatAreBrokenAreRefusedInOneLine) {
    // The third field is the password command, left unset here.
    SyncAccount account{"https://h/dav", "u", std::nullopt, "/data/cal"};
    ASSERT_TRUE(account.save(dir / "account.json"));
    auto back = SyncAccount::load(dir / "account.json");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url, "https://h/dav");
    EXPECT_FALSE(back->passwordCommand);
    // An unset command leaves the key out of the file; it is not written as null.
    EXPECT_EQ(nlohmann::json::parse(readFile(dir / "account.json")).count("password_command"), 0u);
    // In order: nothing, cut-off JSON, a list instead of an object, a number as the address, a
    // relative store path, a refused scheme, and a command with a number in it.
    for (const char* bad : {"", "{", "[]", "{\"url\": 1}", "{\"url\":\"https://h\",\"user\":\"u\",\"store\":\"rel\"}",
                            "{\"url\":\"ftp://h\",\"user\":\"u\",\"store\":\"/s\"}",
                            "{\"url\":\"https://h\",\"user\":\"u\",\"store\":\"/s\",\"password_command\":[1]}"}) {
        writeFile(dir / "bad.json", bad);
        // New for each input, so that a message from the one before cannot satisfy the check that
        // something was said.
        std::string error;
        EXPECT_FALSE(SyncAccount::load(dir / "bad.json", &error)) << bad;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_FALSE(error.empty());
    }
}

// Up counts what changes on the server: two copies to quillmark_server/work and one deletion from
// quillmark_server/home make 3. Down counts the two copies to quillmark_local.
TEST(VdirsyncerOutputTest, CountsTransfersAndSortsErrorsByCalendar) {
    const char* log = "Syncing quillmark/work\n"
                      "Syncing quillmark/tasks\n"
                      "Syncing quillmark/home\n"
                      "Copying (uploading) item a1 to quillmark_server/work\n"
                      "Copying (updating) item a2 to quillmark_server/work\n"
                      "Deleting item a3 from quillmark_server/home\n"
                      "Copying (uploading) item b1 to quillmark_local/work\n"
                      "Copying (updating) item b2 to quillmark_local/tasks\n"
                      "error: Unknown error occurred for quillmark/work: Command '['/usr/bin/quillmark-sync', "
                      "'record-conflict', '/tmp/vdirsyncer-conflict.x/quillmark_local/work', '/tmp/x']' returned "
                      "non-zero exit status 75.\n"
                      "error: Use `-vdebug` to see the full traceback.\n"
                      "error: Unknown error occurred for quillmark/tasks: ('\"1;2\"', '\"3;4\"')\n"
                      "error: quillmark/home: Storage \"quillmark_local/home\" contains multiple items with the "
                      "same UID or even content. Vdirsyncer will now abort the synchronization of this collection\n"
                      "error: The offending hrefs are:\n"
                      "error: 'x.ics'\n";
    // The last argument is the conflict command's name. The error about work contains it, so that
    // calendar counts as having a conflict and not an error.
    auto o = VdirsyncerOutput::parse(log, "quillmark", "record-conflict");
    EXPECT_EQ(o.up, 3);
    EXPECT_EQ(o.down, 2);
    EXPECT_EQ(o.synced, (std::set<std::string>{"work", "tasks", "home"}));
    EXPECT_EQ(o.conflicted, (std::set<std::string>{"work"}));
    // Only tasks and home are left, as work's failed command was the conflict handler reporting
    // back.
    ASSERT_EQ(o.errors.size(), 2u);
    EXPECT_EQ(o.errors["tasks"].size(), 1u);
    // vdirsyncer's long sentence is replaced by a shorter one of our own.
    EXPECT_NE(o.errors["home"].at(0).find("share one UID"), std::string::npos);
    // The hint about -vdebug and the lines listing the hrefs only add to an error already placed,
    // so they must not appear as general errors.
    EXPECT_TRUE(o.general.empty());
    // Errors that belong to single calendars say nothing against the server or the account as a
    // whole.
    EXPECT_EQ(o.trouble, VdirsyncerOutput::Trouble::None);
}

// Several failures begin with the same words. "Cannot connect to host" may be a refused
// connection, an unknown name or a bad certificate, and only the text in brackets decides. A
// failed command that is not the conflict command is the password command, and both 404 and 501
// mean that the address is no calendar server.
TEST(VdirsyncerOutputTest, TellsTheCommonFailuresApart) {
    using T = VdirsyncerOutput::Trouble;
    struct Case {
        const char* line;
        T trouble;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"error: Unknown error occurred: Cannot connect to host 127.0.0.1:1 ssl:default [Connect call failed]",
              T::Unreachable},
             {"error: Unknown error occurred: Cannot connect to host nosuch.invalid:443 ssl:default [Name or service "
              "not known]",
              T::UnknownHost},
             {"error: Unknown error occurred: 401, message='Unauthorized', url=URL('http://h/')", T::Unauthorized},
             {"error: Unknown error occurred: Command '['secret-tool', 'lookup']' returned non-zero exit status 1.",
              T::PasswordCommand},
             {"critical: Failed to execute command: nosuch\n[Errno 2] No such file", T::PasswordCommand},
             {"error: Unknown error occurred: 404, message='Not Found', url=URL('https://h/x')", T::NotCalDav},
             {"error: Unknown error occurred: 501, message=\"Unsupported method ('PROPFIND')\", url=URL('http://h/')",
              T::NotCalDav},
             {"error: Unknown error occurred: Cannot connect to host h:443 ssl:True [SSLCertVerificationError: "
              "(1, '[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed')]",
              T::Certificate},
             {"critical: Something else entirely", T::Other},
             {"Syncing quillmark/work", T::None},
         }) {
        EXPECT_EQ(VdirsyncerOutput::parse(c.line, "quillmark", "record-conflict").trouble, c.trouble) << c.line;
    }
    auto stale = VdirsyncerOutput::parse("critical: Detected change in config file, please run `vdirsyncer "
                                         "discover quillmark`.",
                                         "quillmark", "record-conflict");
    // This message asks for a discovery run and is no failure of the server, so it is reported by
    // a flag of its own.
    EXPECT_TRUE(stale.needsDiscovery);
    auto found = VdirsyncerOutput::parse("quillmark_local:\nquillmark_server:\n  - \"work\" (\"Work\")\n"
                                         "  - \"tasks\"\nquillmark_local:\n  - \"mine\"\nquillmark_server:\n"
                                         "  - \"work\" (\"Work\")\n",
                                         "quillmark", "record-conflict");
    // Only names listed under quillmark_server count, so "mine" is left out. "work" appears twice
    // in the output but once in the result, and the order is that of first appearance.
    EXPECT_EQ(found.discovered, (std::vector<std::string>{"work", "tasks"}));
}

// Covers writing and reading back, the names used in the file, the sentence made for people, and
// what happens with damaged files.
TEST_F(TempFolder, StatusFilesRoundTripAndBadOnesAreIgnored) {
    SyncStatus s;
    s.result = SyncStatus::Result::Conflicts;
    s.started = "2026-12-14T10:00:00Z";
    s.finished = "2026-12-14T10:00:05Z";
    s.message = "1 item was changed here and on the server; both versions are kept.";
    s.up = 3;
    s.down = 1200;
    s.errors = {{"work", "the calendar is missing on one side"}};
    // The title holds the byte 0xff, which is not valid UTF-8. The JSON library throws on such
    // text by default, so save() has to deal with it for the status to be written at all.
    s.conflicts = {{"00ff", "work", "u1", "Tit\xff le", "/s/local.ics", "/s/server.ics"}};
    ASSERT_TRUE(s.save(dir / "status.json"));
    auto back = SyncStatus::load(dir / "status.json");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->result, SyncStatus::Result::Conflicts);
    EXPECT_EQ(back->down, 1200);
    ASSERT_EQ(back->conflicts.size(), 1u);
    EXPECT_EQ(back->conflicts[0].serverFile, "/s/server.ics");
    EXPECT_EQ(back->errors.at(0).calendar, "work");
    // Reads the file without load(), because a key renamed in both save() and load() would still
    // pass the round trip.
    auto j = nlohmann::json::parse(readFile(dir / "status.json"));
    EXPECT_EQ(j["result"], "conflicts");
    EXPECT_EQ(j["conflicts"][0]["local_file"], "/s/local.ics");
    // Counts of one in the singular, others in the plural.
    s.up = 1;
    // With up at 1 and down at 1200, only " items down" is looked for, which leaves the way the
    // large number is written open.
    const std::string words = s.describe();
    EXPECT_NE(words.find("; 1 item up, "), std::string::npos) << words;
    EXPECT_NE(words.find(" items down; 1 item was changed on both sides"), std::string::npos) << words;

    // A run still going has no end yet, and then the key "finished" is left out instead of being
    // written as an empty text.
    s.result = SyncStatus::Result::Running;
    s.finished.clear();
    ASSERT_TRUE(s.save(dir / "status.json"));
    EXPECT_EQ(nlohmann::json::parse(readFile(dir / "status.json")).count("finished"), 0u);

    // A file without a result that is known, or that is no complete JSON object, gives no status
    // at all.
    for (const char* bad : {"", "{}", "{\"result\": \"great\"}", "[1]", "{\"result\":"}) {
        writeFile(dir / "bad.json", bad);
        EXPECT_FALSE(SyncStatus::load(dir / "bad.json")) << bad;
    }
    // With a valid result the file is used, and the bad details are dropped one by one: the
    // negative count becomes 0, the error that is a plain number goes while the one with a message
    // stays, and a conflict without an id is left out.
    writeFile(dir / "odd.json", "{\"result\":\"ok\",\"up\":-5,\"down\":\"x\",\"errors\":[1,{\"message\":\"m\"}],"
                                "\"conflicts\":[{\"title\":\"no id\"}]}");
    auto odd = SyncStatus::load(dir / "odd.json");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->up, 0);
    EXPECT_EQ(odd->errors.size(), 1u);
    EXPECT_TRUE(odd->conflicts.empty());
}

// The first UID is folded over two lines and the second is in small letters with a parameter; both
// are UIDs and must be replaced. X-UID is another property and stays.
TEST(IcsTextTest, ANewUidReplacesEveryUidAndNothingElse) {
    std::string text = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:very-long-\r\n uid-folded\r\nSUMMARY:A\\, b\\nc\r\n"
                       "X-UID:keep\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nuid;X-P=1:very-long-uid-folded\r\n"
                       "RECURRENCE-ID:20261201T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    EXPECT_EQ(IcsText::firstValue(text, "UID"), "very-long-uid-folded");
    // Names match in any case, and the value is made readable: the escaped comma becomes a comma
    // and the escaped line break a blank.
    EXPECT_EQ(IcsText::firstValue(text, "summary"), "A, b c");
    auto changed = IcsText::replaceUid(text, "fresh");
    // The folded line and the parameter are gone, each replaced by a plain UID line. SUMMARY keeps
    // its escapes, as the other lines are copied and not read and written anew.
    EXPECT_EQ(changed, "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:fresh\r\nSUMMARY:A\\, b\\nc\r\nX-UID:keep\r\n"
                       "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:fresh\r\nRECURRENCE-ID:20261201T100000Z\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n");
    EXPECT_NE(IcsText::newUid(), IcsText::newUid());
}

// vdirsyncer's conflict command, driven by hand: the store holds this
// computer's version, the two temporary files the two sides'.
class ConflictTest : public TempFolder {
protected:
    // The UID is the same in every version and only the title differs, so whole files can be
    // compared with the text expected.
    std::string version(const std::string& title) {
        return "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u1\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    // The base SetUp comes first because it fills in dir.
    void SetUp() override {
        TempFolder::SetUp();
        // The member was built with an empty path, before the folder was known, and gets its real
        // one here.
        conflicts = SyncConflicts(dir / "conflicts");
        // The temporary files do not say which calendar the item belongs to. The tests still
        // expect "work", so the handler has to find it through this file in the store.
        writeFile(dir / "store" / "work" / "u1.ics", version("Mine"));
        writeFile(dir / "tmp" / "local", version("Mine"));
        writeFile(dir / "tmp" / "server", version("Theirs"));
    }
    // Does what vdirsyncer would: hands over the two temporary files and takes the exit code. The
    // run's name ties a record to the sync that last reported it.
    int handle(const std::string& run) {
        return conflicts.handleFromVdirsyncer(dir / "store", dir / "tmp" / "local", dir / "tmp" / "server", run);
    }
    SyncConflicts conflicts{fs::path()};
};

// While no decision is made, the handler stores copies of both versions, changes neither temporary
// file and returns KeptExitCode.
TEST_F(ConflictTest, BothVersionsAreKeptAndBothSidesLeftAlone) {
    EXPECT_EQ(handle("run1"), SyncConflicts::KeptExitCode);
    EXPECT_EQ(handle("run2"), SyncConflicts::KeptExitCode); // asked again: still one record
    auto open = conflicts.open();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].calendar, "work");
    EXPECT_EQ(open[0].uid, "u1");
    EXPECT_EQ(open[0].title, "Mine");
    EXPECT_EQ(readFile(open[0].localFile), version("Mine"));
    EXPECT_EQ(readFile(open[0].serverFile), version("Theirs"));
    EXPECT_EQ(readFile(dir / "tmp" / "local"), version("Mine"));
    EXPECT_EQ(readFile(dir / "tmp" / "server"), version("Theirs"));

    // A run in which the calendar synced without the item: the conflict ended elsewhere.
    conflicts.dropVanished({"home"}, "run3");
    EXPECT_EQ(conflicts.open().size(), 1u);
    conflicts.dropVanished({"work"}, "run2");
    EXPECT_EQ(conflicts.open().size(), 1u);
    conflicts.dropVanished({"work"}, "run3");
    EXPECT_TRUE(conflicts.open().empty());
}

// A decision is only noted by decide() and carried out the next time vdirsyncer reports the same
// conflict. Until then it holds for the two versions that were stored, so a newer version from the
// server cancels it.
TEST_F(ConflictTest, ADecisionIsAppliedOnlyToTheVersionsTheUserSaw) {
    ASSERT_EQ(handle("run1"), SyncConflicts::KeptExitCode);
    std::string id = conflicts.open().at(0).id;
    std::string error;
    ASSERT_TRUE(conflicts.decide(id, SyncConflicts::Keep::Local, dir / "store", &error)) << error;
    // A conflict that has been decided no longer counts as open, even though it is not carried out
    // yet.
    EXPECT_TRUE(conflicts.open().empty());

    // The server changed once more before the next run: ask again.
    writeFile(dir / "tmp" / "server", version("Theirs, later"));
    // The server's text no longer matches the stored one, so the decision is not applied and the
    // conflict opens again, now with the later version.
    EXPECT_EQ(handle("run2"), SyncConflicts::KeptExitCode);
    ASSERT_EQ(conflicts.open().size(), 1u);
    EXPECT_EQ(readFile(conflicts.open()[0].serverFile), version("Theirs, later"));

    // The same id works again, as the record was renewed and not replaced by another.
    ASSERT_TRUE(conflicts.decide(id, SyncConflicts::Keep::Local, dir / "store", &error));
    // Exit code 0 tells vdirsyncer that the conflict is settled. It needs both temporary files to
    // be equal by then, so the local version is written over the server's.
    EXPECT_EQ(handle("run3"), 0);
    EXPECT_EQ(readFile(dir / "tmp" / "server"), version("Mine")); // vdirsyncer uploads this
    // all() is asked here because open() would also be empty for a decision still waiting to be
    // carried out.
    EXPECT_TRUE(conflicts.all().empty());
}

// The item itself becomes the server's version on both sides, while this computer's version lives
// on under a new UID. With the old UID the two would clash again.
TEST_F(ConflictTest, KeepingBothSavesThisComputersVersionAsANewItem) {
    ASSERT_EQ(handle("run1"), SyncConflicts::KeptExitCode);
    std::string id = conflicts.open().at(0).id;
    std::string error;
    ASSERT_TRUE(conflicts.decide(id, SyncConflicts::Keep::Both, dir / "store", &error)) << error;
    EXPECT_EQ(handle("run2"), 0);
    EXPECT_EQ(readFile(dir / "tmp" / "local"), version("Theirs"));
    // Counts the files in the store whose UID is no longer u1; there must be exactly one, named
    // after its own UID.
    int copies = 0;
    for (auto& e : fs::directory_iterator(dir / "store" / "work")) {
        auto text = readFile(e.path());
        if (IcsText::firstValue(text, "UID") != "u1") {
            ++copies;
            EXPECT_EQ(IcsText::firstValue(text, "SUMMARY"), "Mine");
            EXPECT_EQ(e.path().filename().string(), IcsText::firstValue(text, "UID") + ".ics");
        }
    }
    EXPECT_EQ(copies, 1);
    // The id is used up once its decision has been carried out.
    EXPECT_FALSE(conflicts.decide(id, SyncConflicts::Keep::Local, dir / "store", &error));
    // An id is typed by the user, so one that looks like a path must be refused like any unknown
    // id.
    EXPECT_FALSE(conflicts.decide("../../etc", SyncConflicts::Keep::Local, dir / "store", &error));
}

TEST_F(TempFolder, OneRunAtATime) {
    // The second argument says whether to wait; with false, a lock already held is an answer and
    // not a delay.
    auto first = RunLock::acquire(dir / "sync.lock", false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(RunLock::isHeld(dir / "sync.lock"));
    std::string error;
    // The lock is refused within the same process too. An flock lock belongs to the open file, so
    // a second opening clashes with the first; a lock owned by the process would let it through.
    EXPECT_FALSE(RunLock::acquire(dir / "sync.lock", false, &error));
    EXPECT_EQ(error, "another sync is running");
    // A second process waits until the first lets go.
    ChildProcess waiter;
    // flock gives up with a failure after five seconds, so exit code 0 shows that reset() let go
    // of the lock. It also shows that other programs can use the same lock file.
    waiter.argv = {"flock", "-w", "5", (dir / "sync.lock").string(), "true"};
    first.reset();
    EXPECT_EQ(waiter.run().exitCode, 0);
    EXPECT_FALSE(RunLock::isHeld(dir / "sync.lock"));
}

TEST(ChildProcessTest, ArgumentsReachTheProgramUntouchedAndFailuresAreTold) {
    ChildProcess p;
    // printf repeats its format for each argument and ends each with a bar, so the output shows
    // where the arguments were divided and that no shell touched them.
    p.argv = {"printf", "%s|", "a b", "$HOME", "; echo no", "`id`"};
    auto r = p.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "a b|$HOME|; echo no|`id`|");

    ChildProcess cat;
    cat.argv = {"cat"};
    // Far more than a pipe holds. cat writes while it is still being fed, so the runner has to
    // read and write in turn; writing all the input first would leave both sides waiting.
    cat.input = std::string(300000, 'x');
    EXPECT_EQ(cat.run().out.size(), 300000u);

    ChildProcess env;
    env.argv = {"sh", "-c", "echo \"$QM_A-${QM_GONE:-unset}\""};
    // An empty optional removes a variable the parent has: QM_GONE is set in this process just
    // below, yet the child has to see it as unset.
    env.environment = {{"QM_A", "set"}, {"QM_GONE", std::nullopt}};
    ::setenv("QM_GONE", "present", 1);
    EXPECT_EQ(env.run().out, "set-unset\n");
    ::unsetenv("QM_GONE");

    ChildProcess missing;
    missing.argv = {"qm-no-such-program"};
    auto m = missing.run();
    // A program that cannot be started is told apart from one that ran and failed: started is
    // false and spawnError holds the system's error.
    EXPECT_FALSE(m.started);
    EXPECT_EQ(m.spawnError, ENOENT);
    EXPECT_FALSE(ChildProcess::find("qm-no-such-program"));
    EXPECT_TRUE(ChildProcess::find("sh"));

    ChildProcess slow;
    slow.argv = {"sleep", "30"};
    // Well under the 30 seconds of the sleep, so only the runner can end it. The exit code is then
    // -1, as the program never gave one.
    slow.timeoutSeconds = 0.3;
    auto t = slow.run();
    EXPECT_TRUE(t.timedOut);
    EXPECT_EQ(t.exitCode, -1);
}

TEST(SyncOptionsTest, CommandsAndTheirOptions) {
    // The program's name goes in before the pointers are taken, as inserting later would move the
    // strings they point to. The strings end with this call, so the options returned must hold
    // their own copies.
    auto parse = [](std::vector<std::string> args, std::string& error) {
        args.insert(args.begin(), "quillmark-sync");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        return SyncOptions::parse(static_cast<int>(argv.size()), argv.data(), error);
    };
    std::string error;
    auto setup = parse({"setup", "https://h/", "--user", "u", "--password-command", "pass x", "--store", "/s"}, error);
    ASSERT_TRUE(setup) << error;
    EXPECT_EQ(setup->command, SyncOptions::Command::Setup);
    // Still one text here; it is not split into words at this stage.
    EXPECT_EQ(setup->passwordCommand.value_or(""), "pass x");
    EXPECT_EQ(parse({"resolve", "ab12", "--keep", "both"}, error)->keep, "both");
    EXPECT_EQ(parse({"--version"}, error)->command, SyncOptions::Command::Version);
    // Shows which options belong where: --user is for setup and --store is not for status. The
    // others are a missing command, address, user or --keep, a value that --keep does not know, an
    // extra word, an option without its value, and an unknown command or option.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
             {},
             {"setup", "https://h/"},
             {"setup", "--user", "u"},
             {"now", "--user", "u"},
             {"status", "--store", "/s"},
             {"resolve", "ab"},
             {"resolve", "ab", "--keep", "mine"},
             {"now", "extra"},
             {"now", "--store"},
             {"sync"},
             {"now", "--verbose"},
         }) {
        error.clear();
        EXPECT_FALSE(parse(bad, error)) << (bad.empty() ? "" : bad[0]);
        EXPECT_FALSE(error.empty());
    }
}

// quillmark-sync with a stand-in for vdirsyncer on the PATH.
class FakeVdirsyncerTest : public TempFolder {
protected:
    // The script is linked under the name vdirsyncer, so the program finds it by the ordinary
    // search along PATH.
    void SetUp() override {
        TempFolder::SetUp();
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "fake");
        fs::create_symlink(QM_SYNC_TEST_DIR "/fake_vdirsyncer.py", dir / "bin" / "vdirsyncer");
    }
    ChildProcess program(const std::vector<std::string>& args, const std::string& mode) {
        ChildProcess p;
        p.argv = {QM_SYNC_PROGRAM};
        p.argv.insert(p.argv.end(), args.begin(), args.end());
        // PATH may be unset, and making a string from a null pointer is not allowed, hence the
        // usual folders instead.
        const char* path = std::getenv("PATH");
        p.environment = {{"XDG_CONFIG_HOME", (dir / "config").string()},
                         {"XDG_STATE_HOME", (dir / "state").string()},
                         {"XDG_RUNTIME_DIR", std::nullopt},
                         {"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                         {"FAKE_VDIRSYNCER_MODE", mode},
                         {"FAKE_VDIRSYNCER_STATE", (dir / "fake").string()},
                         {"FAKE_VDIRSYNCER_STORE", (dir / "store").string()},
                         {"FAKE_VDIRSYNCER_LOG", (dir / "fake" / "log").string()}};
        p.timeoutSeconds = 60;
        return p;
    }
    ChildProcess::Result run(const std::vector<std::string>& args, const std::string& mode) {
        return program(args, mode).run();
    }
    void setUpAccount(const std::string& mode) {
        auto r = run({"setup", "https://dav.example.org/", "--user", "u", "--password-command", "echo x", "--store",
                      (dir / "store").string()},
                     mode);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
    }
    // Without a readable file this gives a default status, and the checks on its values then fail
    // instead of throwing.
    SyncStatus status() { return SyncStatus::load(dir / "state" / "quillmark" / "sync-status.json").value_or(SyncStatus{}); }
};

TEST_F(FakeVdirsyncerTest, ACalendarFailingOnceIsRetriedQuietly) {
    setUpAccount("etag-once");
    // The first try fails for one calendar and is repeated within the same run, so the user sees
    // neither an error nor a bad exit code.
    auto r = run({"now"}, "etag-once");
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    auto s = status();
    EXPECT_EQ(s.result, SyncStatus::Result::Ok);
    EXPECT_TRUE(s.errors.empty());
    // The counts of the two tries are added up; taking only the last try's would lose the upload.
    EXPECT_EQ(s.up, 1);   // the first try's upload
    EXPECT_EQ(s.down, 1); // the second try's download
    // One sync from setup, the try that failed and the one that worked.
    EXPECT_EQ(readFile(dir / "fake" / "syncs"), "3");
}

TEST_F(FakeVdirsyncerTest, ACalendarThatKeepsFailingIsNamed) {
    setUpAccount("ok");
    auto r = run({"now"}, "always-fails");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Calendar work did not sync"), std::string::npos) << describe(r);
    auto s = status();
    EXPECT_EQ(s.result, SyncStatus::Result::Failed);
    ASSERT_EQ(s.errors.size(), 1u);
    EXPECT_EQ(s.errors[0].calendar, "work");
    EXPECT_EQ(readFile(dir / "fake" / "syncs"), "4"); // setup's, then three tries
    // The status command works as it should but still ends with 1, since its exit code reports how
    // the last sync went.
    auto words = run({"status"}, "ok");
    EXPECT_EQ(words.exitCode, 1);
    EXPECT_NE(words.out.find("calendar work:"), std::string::npos) << words.out;
}

// Two runs are started together, and both must succeed: the second waits for the lock instead of
// giving up.
TEST_F(FakeVdirsyncerTest, RunsWaitForEachOtherAndSayTheyAreRunning) {
    setUpAccount("ok");
    std::vector<std::thread> runs;
    std::atomic<int> done{0};
    for (int i = 0; i < 2; ++i) {
        runs.emplace_back([&] {
            if (run({"now"}, "slow").exitCode == 0)
                ++done;
        });
    }
    bool sawRunning = false;
    // Looks up to 100 times with 20 ms between, about two seconds. The file may not be readable at
    // a given moment, hence the check of s first.
    for (int i = 0; i < 100 && !sawRunning; ++i) {
        auto s = SyncStatus::load(dir / "state" / "quillmark" / "sync-status.json");
        sawRunning = s && s->result == SyncStatus::Result::Running && s->finished.empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Joined before any check, as a thread still running when it is destroyed would end the whole
    // test program.
    for (auto& t : runs)
        t.join();
    EXPECT_TRUE(sawRunning);
    // A run stopped before its end leaves "running" behind; the free lock tells.
    SyncStatus stopped;
    stopped.started = "2026-12-14T10:00:00Z";
    ASSERT_TRUE(stopped.save(dir / "state" / "quillmark" / "sync-status.json"));
    auto words = run({"status"}, "ok");
    EXPECT_NE(words.out.find("was stopped before it ended"), std::string::npos) << words.out;
    EXPECT_EQ(done, 2);
    // The log holds pairs of times, begin and end. If the runs overlapped, the second begin would
    // be earlier than the first end.
    std::istringstream log(readFile(dir / "fake" / "log"));
    double b1, e1, b2, e2;
    ASSERT_TRUE(log >> b1 >> e1 >> b2 >> e2);
    EXPECT_GE(b2, e1); // the second began after the first ended
}

// Maps each file's place below top to its text, so two states of a folder can be compared with one
// ==. Folders themselves are not listed, and a missing top gives an empty map.
std::map<std::string, std::string> filesUnder(const fs::path& top) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file())
            out[fs::relative(it->path(), top).string()] = readFile(it->path());
    }
    return out;
}

// The new server passes the first check and is gone afterwards, so the failure comes when the old
// account's memory has already been set aside. Everything has to be brought back from there.
TEST_F(FakeVdirsyncerTest, ASetupWhoseServerGoesAwayAfterTheCheckPutsEverythingBack) {
    setUpAccount("ok");
    // A conflict of the old account, which has to be there again after the failed setup.
    writeFile(dir / "state" / "quillmark" / "sync-conflicts" / "c1" / "record.json", "{}\n");
    fs::remove(dir / "fake" / "discovers");
    auto before = filesUnder(dir);
    auto r = run({"setup", "https://other.example.org/", "--user", "u", "--password-command", "echo x", "--store",
                  (dir / "store").string()},
                 "gone-after-check");
    EXPECT_EQ(r.exitCode, 1) << describe(r);
    // Proves that the failure came late enough: the program had already announced the fresh start
    // before it had to go back.
    EXPECT_NE(r.out.find("sync memory starts afresh"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("Cannot reach the server at other.example.org"), std::string::npos) << describe(r);
    auto after = filesUnder(dir);
    after.erase("fake/discovers");
    EXPECT_EQ(after, before);
}

// A setup stopped half-way: before the new server answered it is undone,
// after it stays.
TEST_F(TempFolder, AnInterruptedSetupIsUndoneUnlessTheNewServerAnswered) {
    // SyncPaths reads the environment of this process, so the variables have to point into the
    // test's folder. The destructor puts the old values back even when an assertion leaves the
    // test early. An empty text stands for "was not set", which the XDG rules treat alike.
    struct Xdg {
        std::string config, state;
        Xdg(const fs::path& d) {
            if (const char* c = std::getenv("XDG_CONFIG_HOME"))
                config = c;
            if (const char* st = std::getenv("XDG_STATE_HOME"))
                state = st;
            ::setenv("XDG_CONFIG_HOME", (d / "config").c_str(), 1);
            ::setenv("XDG_STATE_HOME", (d / "state").c_str(), 1);
        }
        ~Xdg() {
            config.empty() ? ::unsetenv("XDG_CONFIG_HOME") : ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            state.empty() ? ::unsetenv("XDG_STATE_HOME") : ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        }
    } xdg(dir);
    // The same steps twice; the only difference is whether the new server's stamp was written
    // before the stop.
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered);
        fs::remove_all(dir / "config");
        fs::remove_all(dir / "state");
        // The texts are not real accounts or records. Only the moving and restoring of files is
        // tested, so any text that can be recognised will do.
        writeFile(SyncPaths::accountFile(), "old account\n");
        writeFile(SyncPaths::vdirsyncerStatusFolder() / "quillmark-discovered", "old\n");
        writeFile(SyncPaths::conflictsFolder() / "c1" / "record.json", "old conflict\n");
        writeFile(SyncPaths::collectionsFile(), "old kinds\n");
        // Taken before anything is set aside. There is no status file yet, so the one written
        // below has to be gone again after an undo.
        auto before = filesUnder(dir);
        std::string error;
        ASSERT_TRUE(SyncMemory::setAside(true, &error)) << error;
        // The old memory and conflicts are out of the way before the new account is written, so
        // the new server never meets them.
        EXPECT_FALSE(fs::exists(SyncPaths::vdirsyncerStatusFolder()));
        EXPECT_FALSE(fs::exists(SyncPaths::conflictsFolder()));
        writeFile(SyncPaths::accountFile(), "new account\n");
        writeFile(SyncPaths::statusFile(), "running\n");
        // This stamp is the sign that the new server answered. With it the recovery keeps the new
        // account; without it the old one comes back.
        if (answered)
            writeFile(SyncPaths::vdirsyncerStatusFolder() / "quillmark-discovered", "new\n");
        SyncMemory::recoverInterrupted();
        // Either way the folder with the old files is gone, so a second recovery would find
        // nothing to undo.
        EXPECT_FALSE(fs::exists(SyncMemory::previousFolder()));
        if (answered) {
            EXPECT_EQ(readFile(SyncPaths::accountFile()), "new account\n");
            EXPECT_EQ(readFile(SyncPaths::vdirsyncerStatusFolder() / "quillmark-discovered"), "new\n");
            // The old conflicts belong to the old account and must not turn up under the new one.
            EXPECT_FALSE(fs::exists(SyncPaths::conflictsFolder()));
        } else {
            EXPECT_EQ(filesUnder(dir), before);
        }
    }
}

// Both folders named here do not exist. The answer to "status" goes to the normal output, with the
// same exit code 3 that "now" gives.
TEST_F(TempFolder, TheProgramSaysWhenSyncIsNotSetUp) {
    ChildProcess p;
    p.argv = {QM_SYNC_PROGRAM, "status"};
    p.environment = {{"XDG_CONFIG_HOME", (dir / "c").string()}, {"XDG_STATE_HOME", (dir / "s").string()}};
    auto r = p.run();
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("not set up"), std::string::npos);
    // The same object is run again with the same empty folders: the help has to work, and end with
    // 0, without an account.
    p.argv = {QM_SYNC_PROGRAM, "--help"};
    r = p.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("resolve ID --keep"), std::string::npos);
}

} // namespace
