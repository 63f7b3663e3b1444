#pragma once

#include <optional>
#include <string>

namespace foundation {

// "file://" URLs of local files, as file managers and launchers hand them over.
struct FileURL {
    // The URL of an absolute path, percent-encoded (spaces, non-ASCII, "%", "#", "?").
    static std::string fromPath(const std::string& absolutePath);
    // The path of a local "file:" URL ("file:///p", "file://localhost/p"); nothing for
    // another host, a relative path, a bad escape or an encoded NUL or slash-less form.
    static std::optional<std::string> toPath(const std::string& url);
    static bool isFileURL(const std::string& url);
};

} // namespace foundation
