// URLs handed to the planner: the scheme parser, the well-formed check and
// the instance socket's accepted-URL check.

#include "FuzzSupport.h"

#include "app/shell/InstanceChannel.h"
#include "platform/ui/controllers/Application.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string scheme = ui::Application::schemeOfURL(url);
    if (!scheme.empty()) {
        fuzz::expect(url.compare(0, scheme.size(), scheme) == 0 && url.size() > scheme.size() &&
                         url[scheme.size()] == ':',
                     "a scheme that is not the URL's start", url);
        fuzz::expect(std::isalpha(static_cast<unsigned char>(scheme[0])) != 0, "a scheme not starting with a letter");
    }
    const bool wellFormed = ui::Application::isWellFormedURL(url);
    fuzz::expect(!wellFormed || !scheme.empty(), "a well-formed URL without a scheme", url);
    if (InstanceChannel::isAcceptedURL(url)) {
        // Schemes in any case (desktop handlers lower them); a local file to import.
        const bool ours = ui::Application::schemeEquals(scheme, "QuillmarkNew") ||
                          ui::Application::schemeEquals(scheme, "QuillmarkToday") ||
                          ui::Application::schemeEquals(scheme, "QuillmarkEvent") ||
                          ui::Application::schemeEquals(scheme, "file");
        fuzz::expect(ours, "accepted a foreign scheme", url);
        for (unsigned char c : url) {
            fuzz::expect(c >= 0x20 && c != 0x7f, "accepted a control character", url);
        }
    }
    return 0;
}
