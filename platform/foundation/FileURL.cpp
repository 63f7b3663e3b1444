/*
 * Converts between absolute paths and file URLs, byte by byte and without regard to text encoding.
 * fromPath escapes every byte outside a fixed set; toPath strips the scheme and an empty or
 * localhost host, then decodes up to a query or fragment. A path that starts with a slash and
 * holds no NUL comes back unchanged from the round trip.
 */
#include "platform/foundation/FileURL.h"

namespace foundation {

namespace {

// The slash passes so that separators survive; "%", "?" and "#" must stay out of this set because
// toPath gives them a meaning of their own.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/' || c == '+' || c == ',' || c == '=' || c == '@' || c == ':' || c == '!' ||
           c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == ';';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string FileURL::fromPath(const std::string& absolutePath) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out = "file://";
    // As unsigned char, a byte above 0x7F stays positive, so the shift below gives an index from 0
    // to 15.
    for (unsigned char c : absolutePath) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

bool FileURL::isFileURL(const std::string& url) {
    if (url.size() < 5)
        return false;
    std::string scheme = url.substr(0, 5);
    for (char& c : scheme)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme == "file:";
}

std::optional<std::string> FileURL::toPath(const std::string& url) {
    if (!isFileURL(url))
        return std::nullopt;
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        rest = rest.substr(2);
        size_t slash = rest.find('/');
        if (slash == std::string::npos)
            return std::nullopt;
        const std::string host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return std::nullopt; // another machine's file
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
            int lo = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
            // Refuses a cut-off escape such as "%4", a non-hex digit, and "%00", since a NUL would
            // end the path early in C calls.
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
                return std::nullopt;
            path += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            path += rest[i];
        }
    }
    return path;
}

} // namespace foundation
