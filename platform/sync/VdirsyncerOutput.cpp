/*
 * Turns the log text of a vdirsyncer run into counts, collection names and errors. parse() goes
 * through the text once, line by line: transfer, sync and discovery lines are used up first, and
 * what remains matters only if it starts with "error: " or "critical: ". Such a message is
 * examined for the kind of trouble and then for the collection it belongs to, so a single line can
 * set both. Two flags carry over between lines: whether the server's list is being read and
 * whether a collection error has been seen.
 */
#include "platform/sync/VdirsyncerOutput.h"

#include "platform/sync/VdirsyncerConfig.h"

#include <algorithm>

namespace qmsync {

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool contains(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// "quillmark/work: message" -> ("work", "message") for the given pair.
bool splitCollection(std::string_view text, const std::string& pair, std::string& collection, std::string& rest) {
    // The slash keeps pair quillmark from matching quillmark_meta/work.
    std::string prefix = pair + "/";
    if (!startsWith(text, prefix))
        return false;
    auto colon = text.find(": ", prefix.size());
    auto name = text.substr(prefix.size(), colon == std::string_view::npos ? std::string_view::npos
                                                                           : colon - prefix.size());
    // A space means prose instead of a name, as in "quillmark/work is locked". collection and rest
    // are written only past this point, so a false return leaves them unchanged.
    if (name.empty() || contains(name, " "))
        return false;
    collection = std::string(name);
    rest = colon == std::string_view::npos ? std::string() : std::string(text.substr(colon + 2));
    return true;
}

} // namespace

std::string VdirsyncerOutput::plain(const std::string& message) {
    if (contains(message, "One item changed on both sides"))
        return "an item was changed on both sides";
    if (contains(message, "multiple items with the same UID"))
        return "two items share one UID; vdirsyncer skipped this calendar";
    if (contains(message, "was completely emptied"))
        return "every item of this calendar was deleted on one side; nothing was deleted on the other";
    if (contains(message, "Unable to find or create collection"))
        return "the calendar is missing on one side";
    std::string m = message;
    if (m.size() > 300)
        m = m.substr(0, 300) + "...";
    return m;
}

VdirsyncerOutput VdirsyncerOutput::parse(std::string_view text, const std::string& pair,
                                         const std::string& conflictMarker) {
    VdirsyncerOutput out;
    const std::string server = VdirsyncerConfig::ServerStorage;
    const std::string local = VdirsyncerConfig::LocalStorage;
    bool inServerList = false;
    bool afterCollectionError = false; // vdirsyncer's long messages go on over several error lines
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        // Transfers: "Copying (uploading) item X to quillmark_server/work",
        // "Copying (updating) item X to ...", "Deleting item X from ...".
        if (startsWith(line, "Copying (uploading) item ") || startsWith(line, "Copying (updating) item ") ||
            startsWith(line, "Deleting item ")) {
            // Searches from the right because an item's own name may contain the same word: in
            // "item a to b to quillmark_server/work" the last " to " starts the target.
            auto at = line.rfind(startsWith(line, "Deleting") ? " from " : " to ");
            if (at != std::string_view::npos) {
                // 6 and 4 are the lengths of " from " and " to ". A deletion counts for the side
                // it is made on, so a removal from the server adds to up.
                auto target = line.substr(at + (startsWith(line, "Deleting") ? 6 : 4));
                if (startsWith(target, server))
                    ++out.up;
                else if (startsWith(target, local))
                    ++out.down;
            }
            continue;
        }
        if (startsWith(line, "Syncing " + pair + "/")) {
            out.synced.insert(std::string(line.substr(8 + pair.size() + 1)));
            continue;
        }
        // Discovery lists each side's collections under "<storage>:".
        if (line == server + ":") {
            inServerList = true;
            continue;
        }
        if (inServerList && startsWith(line, "  - \"")) {
            // Index 5 is the first character after the opening quote. With no closing quote the
            // name comes out empty and is not kept.
            auto close = line.find('"', 5);
            std::string name(line.substr(5, close == std::string_view::npos ? 0 : close - 5));
            // Each pair lists the server's collections: keep every name once.
            if (!name.empty() && std::find(out.discovered.begin(), out.discovered.end(), name) == out.discovered.end())
                out.discovered.push_back(name);
            continue;
        }
        // A line that gets this far ends the server's list, so entries under the local storage's
        // heading are not taken for server collections.
        inServerList = false;

        std::string_view message;
        if (startsWith(line, "error: "))
            message = line.substr(7);
        else if (startsWith(line, "critical: "))
            message = line.substr(10);
        else
            continue;
        if (startsWith(message, "Use `-vdebug`") || message.empty())
            continue;

        // The order decides when a message fits several cases: a certificate failure can also say
        // that the host cannot be connected to, so it is tested first. The first three branches
        // overwrite an earlier trouble; the two after them fill it only while it is None.
        if (contains(message, "CERTIFICATE_VERIFY_FAILED") || contains(message, "certificate verify failed")) {
            out.trouble = Trouble::Certificate;
        } else if (contains(message, "Cannot connect to host")) {
            out.trouble = (contains(message, "Name or service not known") ||
                           contains(message, "Temporary failure in name resolution") ||
                           contains(message, "No address associated"))
                              ? Trouble::UnknownHost
                              : Trouble::Unreachable;
        } else if (contains(message, "401") && contains(message, "Unauthorized")) {
            out.trouble = Trouble::Unauthorized;
        } else if (contains(message, "Failed to execute command") ||
                   (contains(message, "returned non-zero exit status") && !contains(message, conflictMarker)) ||
                   contains(message, "Empty value for password")) {
            // A non-zero exit whose message holds conflictMarker is kept out of this branch, since
            // it comes from the conflict command and not from the password command.
            if (out.trouble == Trouble::None)
                out.trouble = Trouble::PasswordCommand;
        } else if (contains(message, "404,") || contains(message, "405,") || contains(message, "501,") ||
                   contains(message, "Unsupported method") || contains(message, "doesn't understand") ||
                   contains(message, "Invalid URL")) {
            if (out.trouble == Trouble::None)
                out.trouble = Trouble::NotCalDav;
        }
        if (contains(message, "please run `vdirsyncer discover") ||
            contains(message, "before synchronization"))
            out.needsDiscovery = true;

        std::string collection, rest;
        std::string msg(message);
        const std::string unknown = "Unknown error occurred for ";
        // This form puts a fixed phrase before the collection: "Unknown error occurred for
        // quillmark/work: text" gives work and text. With the marker in that text, the failed
        // command was the conflict command, so the collection is recorded as conflicted and not as
        // an error.
        if (startsWith(msg, unknown) &&
            splitCollection(std::string_view(msg).substr(unknown.size()), pair, collection, rest)) {
            if (contains(rest, conflictMarker))
                out.conflicted.insert(collection);
            else
                out.errors[collection].push_back(plain(rest));
            // Nothing resets this flag during the parse. From here on, error lines that name no
            // collection count as continuations and stay out of general, though the trouble tests
            // above still see them.
            afterCollectionError = true;
        } else if (splitCollection(msg, pair, collection, rest)) {
            if (contains(rest, "One item changed on both sides"))
                out.conflicted.insert(collection);
            else
                out.errors[collection].push_back(plain(rest));
            afterCollectionError = true;
        } else if (!afterCollectionError) {
            out.general.push_back(plain(msg));
        }
    }
    // Other is the fallback for general errors; errors tied to a collection leave trouble at None
    // unless a test above matched.
    if (out.trouble == Trouble::None && !out.general.empty())
        out.trouble = Trouble::Other;
    return out;
}

} // namespace qmsync
